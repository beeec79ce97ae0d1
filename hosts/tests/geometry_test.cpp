// The geometry of windows without a run: the narrowest point between three
// atoms, a ring's window, and a cap's disc.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "hosts/capped.h"
#include "hosts/outside.h"
#include "hosts/parallel.h"
#include "hosts/windows.h"

namespace {

using hosts::Ball;
using hosts::Point;

// The grids' work shared out: every index done by exactly one range,
// whatever the number of threads (more threads than indices included).
TEST(ParallelRanges, EachIndexOnce) {
    const long long sizes[] = {0, 1, 2, 7, 1000};
    const int threads[] = {1, 2, 3, 8, 64};
    for (long long n : sizes)
        for (int t : threads) {
            SCOPED_TRACE("n " + std::to_string(n) + ", threads " + std::to_string(t));
            std::vector<int> done(static_cast<size_t>(n), 0);
            std::mutex guard;
            hosts::parallelRanges(n, [&](long long first, long long end) {
                ASSERT_LE(first, end);
                std::lock_guard<std::mutex> lock(guard);
                for (long long i = first; i < end; ++i) ++done[static_cast<size_t>(i)];
            }, t);
            for (long long i = 0; i < n; ++i) EXPECT_EQ(done[static_cast<size_t>(i)], 1) << "index " << i;
        }
}

TEST(EqualClearancePoint, EqualAndUnequalRadii) {
    struct Case {
        const char* name;
        Ball a, b, c;
        double t;  // expected distance to each surface
    };
    const double s3 = std::sqrt(3.0);
    const Case cases[] = {
        // An equilateral triangle of side 2 √3: circumradius 2.
        {"equal", {{2, 0, 0}, 1.0}, {{-1, s3, 0}, 1.0}, {{-1, -s3, 0}, 1.0}, 1.0},
        // Unequal radii: the point lies nearer the small ball.
        {"unequal", {{3, 0, 0}, 1.5}, {{-3, 0, 0}, 0.5}, {{0, 4, 0}, 1.0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Point at;
        double t = 0;
        ASSERT_TRUE(hosts::equalClearancePoint(c.a, c.b, c.c, at, t));
        for (const Ball* b : {&c.a, &c.b, &c.c}) EXPECT_NEAR(hosts::distance(at, b->centre) - b->radius, t, 1e-9);
        EXPECT_NEAR(at[2], 0.0, 1e-12);  // in the plane of the centres
        if (c.t > 0) {
            EXPECT_NEAR(t, c.t, 1e-12);
        }
    }
    Point at;
    double t;
    EXPECT_FALSE(hosts::equalClearancePoint({{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{2, 0, 0}, 1}, at, t));  // collinear
}

// A ring of n balls of radius r on a circle of radius R in the z = 0 plane,
// between two closed halves: the window is the ring's middle, R − r across
// the half-width, its rim the n balls and its cap the ring's plane.
std::vector<Ball> ring(int n, double ringRadius, double r, double z = 0) {
    std::vector<Ball> balls;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        balls.push_back({{ringRadius * std::cos(a), ringRadius * std::sin(a), z}, r});
    }
    return balls;
}

TEST(FindWindows, TwoChambersJoinedByARing) {
    // Two spherical shells of touching balls, cut where they meet by an
    // 8-ring: two chambers and a window between them.
    std::vector<Ball> balls = ring(8, 3.4, 1.32);
    for (double zc : {-4.5, 4.5}) {
        for (int i = 0; i < 400; ++i) {
            // A Fibonacci sphere of radius 5.5 around (0, 0, zc), left open near the ring.
            const double y = 1 - 2.0 * (i + 0.5) / 400, rr = std::sqrt(1 - y * y), phi = i * 2.399963229728653;
            const Point p{5.5 * rr * std::cos(phi), 5.5 * rr * std::sin(phi), zc + 5.5 * y};
            if (std::fabs(p[2]) < 1.4 && std::hypot(p[0], p[1]) < 5.2) continue;
            if ((zc < 0 && p[2] > 0.7) || (zc > 0 && p[2] < -0.7)) continue;
            balls.push_back({p, 1.32});
        }
    }
    const hosts::BallIndex index(balls);
    const hosts::WindowSearch s = hosts::findWindows(index, 0.0, {{0, 0, -4.5}});
    ASSERT_TRUE(s.seeded);
    ASSERT_FALSE(s.joinsOutside);
    ASSERT_FALSE(s.windows.empty());
    const hosts::Window& w = s.windows.front();
    EXPECT_NEAR(w.diameter, 2 * (3.4 - 1.32), 1e-6);
    EXPECT_NEAR(hosts::distance(w.centre, {0, 0, 0}), 0.0, 1e-6);
    EXPECT_NEAR(std::fabs(w.normal[2]), 1.0, 1e-6);
    EXPECT_EQ(w.rim.size(), 8u);
    EXPECT_NEAR(w.capRadius, 3.4, 1e-6);
    // A segment through the ring's middle crosses the cap; one beside the ring does not.
    EXPECT_TRUE(hosts::crossesCap(w, {0.5, 0, -0.1}, {0.5, 0, 0.1}));
    EXPECT_FALSE(hosts::crossesCap(w, {4.0, 0, -0.1}, {4.0, 0, 0.1}));
    EXPECT_FALSE(hosts::crossesCap(w, {0.5, 0, 0.1}, {0.5, 0, 0.3}));
}

}  // namespace

namespace {

TEST(Outside, CoversWhatABallFromFarAwayReaches) {
    // One ball of radius 1.5 and a large probe of radius 2: the probe's
    // centres keep 3.5 from the ball's centre, so it covers every point
    // farther than 1.5 from it (up to the grid's spacing), and the ball's
    // inside only there.
    const hosts::BallIndex one({{{0, 0, 0}, 1.5}});
    const hosts::Outside outside(one, 2.0, 0.05, {0, 0, 0});
    ASSERT_TRUE(outside.foundOutside());
    struct Case {
        hosts::Point p;
        bool covered;
    };
    const Case cases[] = {
        {{0, 0, 0}, false},   {{1.3, 0, 0}, false}, {{0, 1.7, 0}, true},
        {{0, 0, -2.5}, true}, {{30, 0, 0}, true},   {{1.0, 1.0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p[0] + c.p[1] + c.p[2]);
        EXPECT_EQ(outside.covers(c.p), c.covered);
    }
    // A closed shell keeps the probe out of its middle, however wide the middle.
    std::vector<Ball> shell;
    for (int i = 0; i < 600; ++i) {
        const double y = 1 - 2.0 * (i + 0.5) / 600, s = std::sqrt(1 - y * y), phi = i * 2.399963229728653;
        shell.push_back({{6 * s * std::cos(phi), 6 * s * std::sin(phi), 6 * y}, 1.0});
    }
    const hosts::BallIndex closed(shell);
    const hosts::Outside around(closed, 2.0, 0.2, {0, 0, 0});
    EXPECT_FALSE(around.covers({0, 0, 0}));
    EXPECT_FALSE(around.covers({0, 0, 4.5}));
    EXPECT_TRUE(around.covers({0, 0, 7.5}));
}

// A capped region put back on its view's planes: each region run lands on
// its own plane at the plane's own line and point numbers (planes whose
// boxes start at different corners), planes it misses become empty, and
// each plane's area is its points × step².
TEST(RegionView, RunsBackOnTheirPlanes) {
    report::CountedView view;
    view.step = 0.5;
    for (int k = 0; k < 3; ++k) {
        report::CountedPlane p;
        p.index = k;
        p.lineOffset = k;       // plane k's line 0 is view line k
        p.pointOffset = 2 * k;  // ... and its point 0 view point 2k
        p.runs = {{0, 0, 5}, {1, 1, 3}};
        p.area = 123.0;
        view.planes.push_back(p);
    }
    const std::vector<hosts::RegionRun> region = {{0, 0, 1, 2}, {0, 1, 2, 1}, {2, 3, 5, 2}};
    const report::CountedView out = hosts::regionView(view, region);
    ASSERT_EQ(out.planes.size(), 3u);
    struct Expect {
        std::vector<report::FreeRun> runs;
        double area;
    };
    const Expect expect[] = {{{{0, 1, 2}, {1, 2, 1}}, 3 * 0.25}, {{}, 0.0}, {{{1, 1, 2}}, 2 * 0.25}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("plane " + std::to_string(k));
        const report::CountedPlane& p = out.planes[static_cast<size_t>(k)];
        ASSERT_EQ(p.runs.size(), expect[k].runs.size());
        for (size_t r = 0; r < p.runs.size(); ++r) {
            EXPECT_EQ(p.runs[r].line, expect[k].runs[r].line);
            EXPECT_EQ(p.runs[r].firstPoint, expect[k].runs[r].firstPoint);
            EXPECT_EQ(p.runs[r].count, expect[k].runs[r].count);
        }
        EXPECT_EQ(p.area, expect[k].area);
        EXPECT_EQ(p.lineOffset, k);
    }
}

}  // namespace

