// The grids under the windows and the large probe's outside against plain
// models of what they compute: every point's clearance by the per-point
// search, and the outside by a point-by-point flood from the box's faces
// and a search of the reached centres around each point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/balls.h"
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

}  // namespace
