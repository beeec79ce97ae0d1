// The grids under the windows and the large probe's outside against plain
// models of what they compute: every point's clearance by the per-point
// search, the outside by a point-by-point flood from the box's faces and a
// search of the reached centres around each point, and the capped fill
// within it by a point-by-point flood over the free points it leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/balls.h"
#include "hosts/capped.h"
#include "hosts/outside.h"

namespace {

using hosts::Ball;
using hosts::Point;

// A fixed sequence of numbers in [0, 1): the same hosts on every machine.
struct Numbers {
    std::uint64_t state = 12345;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

std::vector<Ball> cluster(int count, double size, double smallest, double largest) {
    Numbers r;
    std::vector<Ball> balls;
    for (int i = 0; i < count; ++i) {
        const Point c{size * r.next(), size * r.next(), size * r.next()};
        balls.push_back({c, smallest + (largest - smallest) * r.next()});
    }
    return balls;
}

// Balls on a sphere of `radius`, none above |z| = cut: two round holes at the poles.
std::vector<Ball> shellWithHoles(double radius, double cut, double ball) {
    std::vector<Ball> balls;
    const int n = 1500;
    for (int i = 0; i < n; ++i) {
        const double y = 1 - 2.0 * (i + 0.5) / n, s = std::sqrt(1 - y * y), phi = i * 2.399963229728653;
        const Point p{radius * s * std::cos(phi), radius * s * std::sin(phi), radius * y};
        if (std::fabs(p[2]) > cut) continue;
        bool apart = true;
        for (const Ball& b : balls) apart = apart && hosts::distance(b.centre, p) >= 1.3 * ball;
        if (apart) balls.push_back({p, ball});
    }
    return balls;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each lattice point's clearance is the very double of the per-point
// search, including the points at or beyond the limit (where the search
// stops short of the least), blocks cut by the lattice's end, and lattices
// one point thick.
TEST(LatticeClearances, TheSearchsOwnValues) {
    struct Case {
        const char* name;
        std::vector<Ball> balls;
        Point low;
        double spacing;
        long long n[3];
        double limit;
    };
    const Case cases[] = {
        {"cluster, lattice around it", cluster(60, 10, 0.6, 2.0), {-2, -2, -2}, 0.37, {39, 40, 41}, 12.0},
        {"cluster, lattice far beyond it, low limit", cluster(60, 10, 0.6, 2.0), {-25, -3, -3}, 0.9, {61, 19, 18}, 3.0},
        {"one ball, one plane of points", {{{0, 0, 0}, 1.5}}, {-4, -4, 0.3}, 0.25, {33, 31, 1}, 12.0},
        {"shell with holes", shellWithHoles(5, 4.2, 1.0), {-7, -7, -7}, 0.3, {47, 47, 47}, 12.0},
        {"lattice points on ball centres", {{{0, 0, 0}, 1.0}, {{1.5, 0, 0}, 0.5}}, {-3, -3, -3}, 0.5, {13, 13, 13}, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hosts::BallIndex index(c.balls);
        const long long total = c.n[0] * c.n[1] * c.n[2];
        std::vector<double> got(static_cast<size_t>(total), std::nan(""));
        std::vector<int> calls(static_cast<size_t>(total), 0);
        std::mutex guard;
        index.latticeClearances(c.low, c.spacing, c.n, c.limit, [&](long long idx, double value) {
            std::lock_guard<std::mutex> lock(guard);
            ASSERT_GE(idx, 0);
            ASSERT_LT(idx, total);
            got[static_cast<size_t>(idx)] = value;
            ++calls[static_cast<size_t>(idx)];
        });
        long long differ = 0, beyond = 0;
        for (long long i = 0; i < c.n[0]; ++i)
            for (long long j = 0; j < c.n[1]; ++j)
                for (long long k = 0; k < c.n[2]; ++k) {
                    const long long idx = (i * c.n[1] + j) * c.n[2] + k;
                    const Point p{c.low[0] + static_cast<double>(i) * c.spacing, c.low[1] + static_cast<double>(j) * c.spacing,
                                  c.low[2] + static_cast<double>(k) * c.spacing};
                    const double want = index.clearance(p, c.limit);
                    beyond += !(want < c.limit);
                    if (calls[static_cast<size_t>(idx)] != 1 || !sameBits(got[static_cast<size_t>(idx)], want)) {
                        if (++differ <= 3)
                            ADD_FAILURE() << "point " << i << " " << j << " " << k << ": " << calls[static_cast<size_t>(idx)]
                                          << " calls, " << got[static_cast<size_t>(idx)] << " against " << want;
                    }
                }
        EXPECT_EQ(differ, 0);
        if (std::string(c.name).find("low limit") != std::string::npos) {
            EXPECT_GT(beyond, 0) << "no point reached the limit";
        }
    }
}

// The outside on its own grid against the plain model: a centre is
// allowed where it lies in no ball grown by the probe, reached when allowed
// centres (26 neighbours) join it to a face of the grid, and a point is
// covered when some reached centre lies within the probe's radius.
TEST(Outside, TheFloodAndTransformOfThePlainModel) {
    struct Case {
        const char* name;
        std::vector<Ball> balls;
        double probe, spacing;
        int middle;  // the origin covered (1) or not (0); -1: not told
    };
    const Case cases[] = {
        {"shell with holes the probe passes", shellWithHoles(4, 2.6, 1.0), 1.6, 0.4, 1},
        {"shell with holes too narrow for it", shellWithHoles(4, 3.4, 1.0), 2.0, 0.4, 0},
        {"cluster with pockets and diagonal gaps", cluster(45, 8, 0.8, 1.6), 1.2, 0.35, -1},
        {"denser cluster, small probe", cluster(120, 9, 0.7, 1.5), 0.6, 0.3, -1},
        {"dense cluster, smaller probe", cluster(200, 9, 0.6, 1.2), 0.45, 0.25, -1},
        {"one ball", {{{0, 0, 0}, 1.5}}, 2.0, 0.3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hosts::BallIndex index(c.balls);
        const hosts::Outside outside(index, c.probe, c.spacing, {0.05, -0.1, 0.02});
        const Point low = outside.gridLow();
        const double h = outside.spacing();
        const long long n[3] = {outside.gridSize(0), outside.gridSize(1), outside.gridSize(2)};
        const long long total = n[0] * n[1] * n[2];
        auto at = [&](long long i, long long j, long long k) {
            return Point{low[0] + static_cast<double>(i) * h, low[1] + static_cast<double>(j) * h,
                         low[2] + static_cast<double>(k) * h};
        };
        std::vector<char> allowed(static_cast<size_t>(total), 1), reached(static_cast<size_t>(total), 0);
        for (long long i = 0; i < n[0]; ++i)
            for (long long j = 0; j < n[1]; ++j)
                for (long long k = 0; k < n[2]; ++k)
                    for (const Ball& b : c.balls) {
                        const double reach = b.radius + c.probe;
                        const Point p = at(i, j, k);
                        const double dx = p[0] - b.centre[0], dy = p[1] - b.centre[1], dz = p[2] - b.centre[2];
                        if (dx * dx + dy * dy + dz * dz < reach * reach) allowed[static_cast<size_t>((i * n[1] + j) * n[2] + k)] = 0;
                    }
        std::vector<long long> stack;
        for (long long i = 0; i < n[0]; ++i)
            for (long long j = 0; j < n[1]; ++j)
                for (long long k = 0; k < n[2]; ++k) {
                    const long long idx = (i * n[1] + j) * n[2] + k;
                    const bool face = i == 0 || j == 0 || k == 0 || i == n[0] - 1 || j == n[1] - 1 || k == n[2] - 1;
                    if (face && allowed[static_cast<size_t>(idx)]) reached[static_cast<size_t>(idx)] = 1, stack.push_back(idx);
                }
        while (!stack.empty()) {
            const long long idx = stack.back();
            stack.pop_back();
            const long long k = idx % n[2], j = (idx / n[2]) % n[1], i = idx / (n[1] * n[2]);
            for (long long a = std::max(0LL, i - 1); a <= std::min(n[0] - 1, i + 1); ++a)
                for (long long b = std::max(0LL, j - 1); b <= std::min(n[1] - 1, j + 1); ++b)
                    for (long long d = std::max(0LL, k - 1); d <= std::min(n[2] - 1, k + 1); ++d) {
                        const long long m = (a * n[1] + b) * n[2] + d;
                        if (allowed[static_cast<size_t>(m)] && !reached[static_cast<size_t>(m)]) reached[static_cast<size_t>(m)] = 1, stack.push_back(m);
                    }
        }
        const long long span = static_cast<long long>(std::ceil(c.probe / h)) + 1;
        long long differ = 0, covered = 0;
        for (long long i = 0; i < n[0]; ++i)
            for (long long j = 0; j < n[1]; ++j)
                for (long long k = 0; k < n[2]; ++k) {
                    bool want = false;
                    for (long long a = std::max(0LL, i - span); !want && a <= std::min(n[0] - 1, i + span); ++a)
                        for (long long b = std::max(0LL, j - span); !want && b <= std::min(n[1] - 1, j + span); ++b)
                            for (long long d = std::max(0LL, k - span); !want && d <= std::min(n[2] - 1, k + span); ++d) {
                                const long long d2 = (a - i) * (a - i) + (b - j) * (b - j) + (d - k) * (d - k);
                                want = reached[static_cast<size_t>((a * n[1] + b) * n[2] + d)] &&
                                       static_cast<double>(d2) * h * h <= c.probe * c.probe;
                            }
                    covered += want;
                    if (outside.covers(at(i, j, k)) != want && ++differ <= 3)
                        ADD_FAILURE() << "point " << i << " " << j << " " << k << ": covered should be " << want;
                }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(covered, 0);
        EXPECT_LT(covered, total);
        if (c.middle >= 0) {
            EXPECT_EQ(outside.covers({0, 0, 0}), c.middle == 1) << "the host's middle";
        }
    }
}

// A view of its own over the balls: every plane of the grid but the
// skipped ones counted, each in a box of its own (so that planes have own
// faces inside the view), its free runs those of the points in no ball.
report::CountedView viewOver(const std::vector<Ball>& balls, double step, const Point& origin, int n, int skipped) {
    report::CountedView view;
    view.axisU = 1, view.axisV = 2, view.axisW = 0;  // not the model's own order
    view.step = step;
    view.uOrigin = origin[1], view.vOrigin = origin[2], view.wOrigin = origin[0];
    view.nu = view.nv = view.nw = n;
    view.lastPlane = n - 1;
    for (int k = 0; k < n; ++k) {
        if (k == skipped) continue;
        report::CountedPlane p;
        p.index = k;
        p.lineOffset = k % 3, p.pointOffset = (k / 3) % 2;  // boxes that shrink from one side or the other
        p.lines = n - p.lineOffset - k % 2, p.points = n - p.pointOffset;
        for (int line = 0; line < p.lines; ++line)
            for (int point = 0; point < p.points; ++point) {
                const Point at = hosts::modelPoint(view, p.lineOffset + line, p.pointOffset + point, k);
                bool free = true;
                for (const Ball& b : balls) free = free && hosts::distance(at, b.centre) >= b.radius;
                if (!free) continue;
                if (!p.runs.empty() && p.runs.back().line == line && p.runs.back().firstPoint + p.runs.back().count == point)
                    ++p.runs.back().count;
                else
                    p.runs.push_back({line, point, 1});
            }
        view.planes.push_back(std::move(p));
    }
    return view;
}

// The large probe's fill (by spans of the lines) against a fill of the
// plain model: from the guest's grid point, 26 neighbours in the counted
// planes, over the free points the outside does not cover; closed when no
// point it reaches lies on a face of the view or of its plane's box; the
// outside met at the covered free points next to it, the nearest to the guest kept.
TEST(CappedFill, TheFloodOfThePlainModel) {
    struct Case {
        const char* name;
        std::vector<Ball> balls;
        double largeProbe;  // 0: no outside
        Point near;         // the guest: at the free grid point nearest this that the outside leaves
        int skipped;        // a plane not counted, or -1
        bool closed;
    };
    const Case cases[] = {
        {"shell with holes that the large probe closes", shellWithHoles(4, 3.4, 1.0), 2.0, {0.2, 0.2, 0.2}, -1, true},
        {"the same with a plane not counted", shellWithHoles(4, 3.4, 1.0), 2.0, {0.2, 0.2, 0.2}, 30, true},
        {"shell with holes and no outside: it reaches the faces", shellWithHoles(4, 3.4, 1.0), 0, {0.2, 0.2, 0.2}, -1, false},
        {"cluster with pockets", cluster(45, 8, 0.8, 1.6), 1.2, {4.2, 4.2, 4.2}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double step = 0.2;
        const Point origin{-6, -6, -6};
        const int n = 61;
        report::CountedView view = viewOver(c.balls, step, origin, n, c.skipped);
        const hosts::BallIndex index(c.balls);
        std::unique_ptr<hosts::Outside> outside;
        if (c.largeProbe > 0) outside = std::make_unique<hosts::Outside>(index, c.largeProbe, 2 * step, origin);
        // The plain model, on (i, j, k) of the view.
        auto at = [&](long long i, long long j, long long k) { return (k * n + i) * n + j; };
        std::vector<char> free(static_cast<size_t>(n) * n * n, 0), face(free.size(), 0), counted(static_cast<size_t>(n), 0);
        for (const report::CountedPlane& p : view.planes) {
            counted[static_cast<size_t>(p.index)] = 1;
            for (const report::FreeRun& r : p.runs)
                for (int q = 0; q < r.count; ++q) {
                    const long long i = p.lineOffset + r.line, j = p.pointOffset + r.firstPoint + q;
                    free[static_cast<size_t>(at(i, j, p.index))] = 1;
                    face[static_cast<size_t>(at(i, j, p.index))] =
                        r.line == 0 || r.line == p.lines - 1 || r.firstPoint + q == 0 || r.firstPoint + q == p.points - 1;
                }
        }
        auto covered = [&](long long i, long long j, long long k) { return outside && outside->covers(hosts::modelPoint(view, i, j, k)); };
        // The guest at the grid point nearest the case's that is free and not covered.
        long long gi = -1, gj = -1, gk = -1;
        double best = 1e300;
        for (long long k = 0; k < n; ++k)
            for (long long i = 0; i < n; ++i)
                for (long long j = 0; j < n; ++j) {
                    const double d = hosts::distance(hosts::modelPoint(view, i, j, k), c.near);
                    if (d < best && free[static_cast<size_t>(at(i, j, k))] && !covered(i, j, k)) best = d, gi = i, gj = j, gk = k;
                }
        ASSERT_GE(gi, 0);
        const Point guest = hosts::modelPoint(view, gi, gj, gk);
        std::vector<report::CountedAtom> atoms(1);
        atoms[0].guest = true, atoms[0].radius = 0.01;
        for (int a = 0; a < 3; ++a) atoms[0].xyz[a] = guest[a];
        const hosts::CappedView fill = hosts::capView(view, atoms, {}, outside.get(), nullptr, nullptr);
        std::vector<char> reached(free.size(), 0);
        std::vector<long long> stack{at(gi, gj, gk)};
        reached[static_cast<size_t>(stack[0])] = 1;
        long long points = 0;
        bool closed = true, outsideMet = false;
        double nearest = 0;
        while (!stack.empty()) {
            const long long m = stack.back();
            stack.pop_back();
            ++points;
            const long long j = m % n, i = (m / n) % n, k = m / (n * n);
            if (k == 0 || k == n - 1 || i == 0 || i == n - 1 || j == 0 || j == n - 1 || face[static_cast<size_t>(m)]) closed = false;
            for (long long c3 = k - 1; c3 <= k + 1; ++c3)
                for (long long a = i - 1; a <= i + 1; ++a)
                    for (long long b = j - 1; b <= j + 1; ++b) {
                        if (c3 < 0 || c3 >= n || a < 0 || a >= n || b < 0 || b >= n || !counted[static_cast<size_t>(c3)]) continue;
                        const long long o = at(a, b, c3);
                        if (reached[static_cast<size_t>(o)] || !free[static_cast<size_t>(o)]) continue;
                        if (covered(a, b, c3)) {
                            const double d = hosts::distance(hosts::modelPoint(view, a, b, c3), guest);
                            if (!outsideMet || d < nearest) nearest = d;
                            outsideMet = true;
                            continue;
                        }
                        reached[static_cast<size_t>(o)] = 1;
                        stack.push_back(o);
                    }
        }
        EXPECT_EQ(closed, c.closed) << "the case itself";
        EXPECT_EQ(fill.closed, closed);
        EXPECT_EQ(fill.points, points);
        EXPECT_EQ(fill.outsideMet, outsideMet);
        EXPECT_TRUE(sameBits(fill.nearestOutside, nearest)) << fill.nearestOutside << " against " << nearest;
        long long inRegion = 0, differ = 0;
        for (const hosts::RegionRun& r : fill.region)
            for (int q = 0; q < r.count; ++q) {
                ++inRegion;
                differ += !reached[static_cast<size_t>(at(r.i, r.j + q, r.k))];
            }
        EXPECT_EQ(inRegion, points);
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
