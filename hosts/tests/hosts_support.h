// What the end-to-end tests of open hosts share: ovira-prep run in a fresh
// folder, its prep.json read, and a flood fill of their own (a grid of
// another step and origin, six neighbours, each point decided from the
// atoms) bounded by the windows' caps that prep.json lists and, where
// asked, by passages too narrow to pass.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/support.h"

namespace hoststest {

using Json = nlohmann::json;
using P = std::array<double, 3>;

struct Prepped {
    testing_support::RunResult ran;
    Json prep;  // prep.json, when written
};

inline Prepped prepRun(const testing_support::ScratchDir& dir, std::vector<std::string> args) {
    Prepped p;
    args.push_back("-o");
    args.push_back("run");
    testing_support::RunOptions o;
    o.args = args;
    p.ran = testing_support::runBinary(PREP_BINARY, dir.path(), o);
    if (dir.exists("run/prep.json")) p.prep = Json::parse(dir.read("run/prep.json"));
    return p;
}

struct Cap {
    P centre, normal;
    double radius;
};

inline double dist(const P& a, const P& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct Fill {
    bool closed = false;
    double volume = 0;
};

// Points within `half` of `start` on a grid of `step` (shifted off the
// start by a third of a step), free outside every ball (strictly), joined
// by their six neighbours along segments that miss every ball, never
// across a cap's disc. With a `wallFloor`, a passage whose clearance stays
// under it is a wall: the fill first joins only the points at least that
// clear of every ball, then adds the free points under it within
// `skinSteps` steps of those, through such points only (the skin along
// the walls; what it misses is the far end of the grooves between atoms,
// and what it adds in excess is the skin beyond each closed passage, as
// far; both shrink and grow with skinSteps, and unbounded it would creep
// through the passages again).
inline Fill floodBetweenCaps(const std::vector<std::array<double, 4>>& balls, const P& start, const std::vector<Cap>& caps,
                             double step, double half, double wallFloor = 0, int skinSteps = 0) {
    const int n = static_cast<int>(2 * half / step) + 1;
    const P low{start[0] - half + step / 3, start[1] - half + step / 3, start[2] - half + step / 3};
    auto at = [&](int i, int j, int k) { return P{low[0] + i * step, low[1] + j * step, low[2] + k * step}; };
    // Balls by cells of 3 Å so that a point looks only at the balls near it.
    const double cell = 3.0;
    const int cells = static_cast<int>(2 * half / cell) + 3;
    std::vector<std::vector<int>> byCell(static_cast<size_t>(cells * cells * cells));
    auto cellOf = [&](const P& p, int a) { return static_cast<int>(std::floor((p[a] - low[a]) / cell)) + 1; };
    for (size_t b = 0; b < balls.size(); ++b) {
        P c{balls[b][0], balls[b][1], balls[b][2]};
        int ci = cellOf(c, 0), cj = cellOf(c, 1), ck = cellOf(c, 2);
        if (ci < 0 || cj < 0 || ck < 0 || ci >= cells || cj >= cells || ck >= cells) continue;
        byCell[static_cast<size_t>((ci * cells + cj) * cells + ck)].push_back(static_cast<int>(b));
    }
    // Calls f(ball) for the balls in the cells around p; stops when f says so.
    auto anyNear = [&](const P& p, auto&& f) {
        int ci = cellOf(p, 0), cj = cellOf(p, 1), ck = cellOf(p, 2);
        for (int a = ci - 1; a <= ci + 1; ++a)
            for (int b = cj - 1; b <= cj + 1; ++b)
                for (int c = ck - 1; c <= ck + 1; ++c) {
                    if (a < 0 || b < 0 || c < 0 || a >= cells || b >= cells || c >= cells) continue;
                    for (int m : byCell[static_cast<size_t>((a * cells + b) * cells + c)])
                        if (f(balls[static_cast<size_t>(m)])) return true;
                }
        return false;
    };
    // At least `clear` from every ball's surface (strictly outside for 0).
    auto isFree = [&](const P& p, double clear) {
        return !anyNear(p, [&](const std::array<double, 4>& b) { return dist(p, {b[0], b[1], b[2]}) < b[3] + clear; });
    };
    // A step between two free points can still pass through a ball where two
    // overlap by less than the step (oxygens 2.63 Å apart at radius 1.32):
    // the segment itself must miss every ball near it.
    auto stepFree = [&](const P& p, const P& q) {
        const P d{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        return !anyNear(p, [&](const std::array<double, 4>& b) {
            const P e{b[0] - p[0], b[1] - p[1], b[2] - p[2]};
            const double f = std::max(0.0, std::min(1.0, (e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) / length2));
            return dist(e, {f * d[0], f * d[1], f * d[2]}) < b[3];
        });
    };
    auto crosses = [&](const P& p, const P& q) {
        for (const Cap& c : caps) {
            double sp = 0, sq = 0;
            for (int a = 0; a < 3; ++a) sp += (p[a] - c.centre[a]) * c.normal[a], sq += (q[a] - c.centre[a]) * c.normal[a];
            if ((sp < 0) == (sq < 0)) continue;
            const double f = sp / (sp - sq);
            P x{p[0] + f * (q[0] - p[0]), p[1] + f * (q[1] - p[1]), p[2] + f * (q[2] - p[2])};
            if (dist(x, c.centre) <= c.radius) return true;
        }
        return false;
    };
    std::vector<char> seen(static_cast<size_t>(n) * n * n, 0);
    auto id = [&](int i, int j, int k) { return (static_cast<size_t>(i) * n + j) * n + k; };
    int si = static_cast<int>(std::lround((start[0] - low[0]) / step)), sj = static_cast<int>(std::lround((start[1] - low[1]) / step)),
        sk = static_cast<int>(std::lround((start[2] - low[2]) / step));
    Fill fill;
    if (!isFree(at(si, sj, sk), wallFloor)) return fill;
    const int moves[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // One flood: from `stack` over the points `admit` takes, each at most `depth` steps from where it began.
    long long points = 0;
    fill.closed = true;
    auto flood = [&](std::vector<std::array<int, 4>> stack, auto&& admit, int depth) {
        while (!stack.empty()) {
            auto [i, j, k, d] = stack.back();
            stack.pop_back();
            ++points;
            if (i == 0 || j == 0 || k == 0 || i == n - 1 || j == n - 1 || k == n - 1) {
                fill.closed = false;
                return;
            }
            if (d >= depth) continue;
            for (const auto& m : moves) {
                int a = i + m[0], b = j + m[1], c = k + m[2];
                if (seen[id(a, b, c)]) continue;
                P q = at(a, b, c);
                if (!admit(q) || !stepFree(at(i, j, k), q) || crosses(at(i, j, k), q)) continue;
                seen[id(a, b, c)] = 1;
                stack.push_back({a, b, c, d + 1});
            }
        }
    };
    seen[id(si, sj, sk)] = 1;
    flood({{si, sj, sk, 0}}, [&](const P& q) { return isFree(q, wallFloor); }, n * n * n);
    if (!fill.closed) return fill;
    if (wallFloor > 0) {
        // The skin: from every point joined so far, into the free points under the floor.
        std::vector<std::array<int, 4>> skin;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    if (seen[id(i, j, k)]) skin.push_back({i, j, k, 0});
        points -= static_cast<long long>(skin.size());  // counted again as the skin's flood starts from them
        flood(std::move(skin), [&](const P& q) { return isFree(q, 0) && !isFree(q, wallFloor); }, skinSteps);
    }
    fill.volume = static_cast<double>(points) * step * step * step;
    return fill;
}

// The host atoms of prep.json as balls (x, y, z, radius with the probe).
inline std::vector<std::array<double, 4>> hostBalls(const Json& prep) {
    std::vector<std::array<double, 4>> balls;
    for (const Json& a : prep["atoms"])
        if (a["role"] != "guest" && a["radius"].get<double>() > 0)
            balls.push_back({a["position"][0].get<double>(), a["position"][1].get<double>(), a["position"][2].get<double>(),
                             a["radius"].get<double>()});
    return balls;
}

// The caps of an attempt's windows, and of its crevices (listed apart) with `crevices`.
inline std::vector<Cap> capsOf(const Json& attempt, bool crevices = false) {
    std::vector<Cap> caps;
    for (const char* list : {"windows", "crevices"}) {
        if (!attempt.contains(list) || (!crevices && std::string(list) == "crevices")) continue;
        for (const Json& w : attempt[list])
            caps.push_back({{w["centre"][0].get<double>(), w["centre"][1].get<double>(), w["centre"][2].get<double>()},
                            {w["normal"][0].get<double>(), w["normal"][1].get<double>(), w["normal"][2].get<double>()},
                            w["cap_radius"].get<double>()});
    }
    return caps;
}

}  // namespace hoststest
