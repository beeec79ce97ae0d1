// What the end-to-end tests of open hosts share: ovira-prep run in a fresh
// folder, its prep.json read, and a flood fill of their own (a grid of
// another step and origin, six neighbours, each point decided from the
// atoms) bounded by the windows' caps that prep.json lists.
#pragma once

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
// by their six neighbours, never across a cap's disc.
inline Fill floodBetweenCaps(const std::vector<std::array<double, 4>>& balls, const P& start, const std::vector<Cap>& caps,
                             double step, double half) {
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
    auto isFree = [&](const P& p) {
        int ci = cellOf(p, 0), cj = cellOf(p, 1), ck = cellOf(p, 2);
        for (int a = ci - 1; a <= ci + 1; ++a)
            for (int b = cj - 1; b <= cj + 1; ++b)
                for (int c = ck - 1; c <= ck + 1; ++c) {
                    if (a < 0 || b < 0 || c < 0 || a >= cells || b >= cells || c >= cells) continue;
                    for (int m : byCell[static_cast<size_t>((a * cells + b) * cells + c)]) {
                        P q{balls[static_cast<size_t>(m)][0], balls[static_cast<size_t>(m)][1], balls[static_cast<size_t>(m)][2]};
                        if (dist(p, q) < balls[static_cast<size_t>(m)][3]) return false;
                    }
                }
        return true;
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
    if (!isFree(at(si, sj, sk))) return fill;
    std::vector<std::array<int, 3>> stack{{si, sj, sk}};
    seen[id(si, sj, sk)] = 1;
    long long points = 0;
    fill.closed = true;
    const int moves[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    while (!stack.empty()) {
        auto [i, j, k] = stack.back();
        stack.pop_back();
        ++points;
        if (i == 0 || j == 0 || k == 0 || i == n - 1 || j == n - 1 || k == n - 1) {
            fill.closed = false;
            return fill;
        }
        for (const auto& m : moves) {
            int a = i + m[0], b = j + m[1], c = k + m[2];
            if (seen[id(a, b, c)]) continue;
            P q = at(a, b, c);
            if (!isFree(q) || crosses(at(i, j, k), q)) continue;
            seen[id(a, b, c)] = 1;
            stack.push_back({a, b, c});
        }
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

inline std::vector<Cap> capsOf(const Json& attempt) {
    std::vector<Cap> caps;
    for (const Json& w : attempt["windows"])
        caps.push_back({{w["centre"][0].get<double>(), w["centre"][1].get<double>(), w["centre"][2].get<double>()},
                        {w["normal"][0].get<double>(), w["normal"][1].get<double>(), w["normal"][2].get<double>()},
                        w["cap_radius"].get<double>()});
    return caps;
}

}  // namespace hoststest
