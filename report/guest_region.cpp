// Flood fill over runs of free points: each run is a node; two runs are
// neighbours when they lie on neighbouring grid lines (of one plane, of
// neighbouring planes, or both: the 26 neighbours of a point) and their v
// indices meet or differ by one, or when they touch end to end on one line.
// Diagonal neighbours count: the tip of a spike of the region thinner than
// the grid (where three atoms of a window meet) is a point whose six
// neighbours all lie inside atoms, yet it belongs to the region.
#include "report/guest_region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace report {

namespace {

struct Node {
    int k, i, first, last;  // plane, line, points first..last on the view grid
    bool onFace;     // on a face of the final range box
    bool onOwnFace;  // on a face of its plane's box
    double w;
};

}  // namespace

GuestRegion floodFromGuests(const CountedView& view, const std::vector<CountedAtom>& atoms, int lastPlane) {
    GuestRegion region;
    std::vector<Node> nodes;
    for (const CountedPlane& p : view.planes)
        for (const FreeRun& r : p.runs) {
            if (r.count <= 0) continue;
            Node n{p.index, p.lineOffset + r.line, p.pointOffset + r.firstPoint,
                   p.pointOffset + r.firstPoint + r.count - 1, false, false, p.w};
            n.onOwnFace = r.line == 0 || r.line == p.lines - 1 || r.firstPoint == 0 || r.firstPoint + r.count == p.points;
            n.onFace = p.index == 0 || p.index >= lastPlane || n.i == 0 || n.i == view.nu - 1 || n.first == 0 ||
                       n.last == view.nv - 1;
            nodes.push_back(n);
        }
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
        return a.k != b.k ? a.k < b.k : a.i != b.i ? a.i < b.i : a.first < b.first;
    });
    // Where the runs of line (k, i) begin and end in `nodes`.
    auto lineRange = [&](int k, int i) {
        auto lower = std::lower_bound(nodes.begin(), nodes.end(), std::make_pair(k, i), [](const Node& n, std::pair<int, int> key) {
            return n.k != key.first ? n.k < key.first : n.i < key.second;
        });
        auto upper = lower;
        while (upper != nodes.end() && upper->k == k && upper->i == i) ++upper;
        return std::make_pair(lower - nodes.begin(), upper - nodes.begin());
    };

    // Seeds: for each guest, the free point nearest to its centre, if within its radius + 2 steps.
    const double h = view.step;
    std::vector<char> reached(nodes.size(), 0);
    std::vector<size_t> queue;
    for (const CountedAtom& g : atoms) {
        if (!g.guest) continue;
        double gu = g.xyz[view.axisU], gv = g.xyz[view.axisV], gw = g.xyz[view.axisW];
        double best = std::numeric_limits<double>::infinity();
        size_t bestNode = 0;
        for (size_t n = 0; n < nodes.size(); ++n) {
            double w = view.wOrigin + nodes[n].k * h, u = view.uOrigin + nodes[n].i * h;
            double j = std::round((gv - view.vOrigin) / h);
            j = std::max<double>(nodes[n].first, std::min<double>(nodes[n].last, j));
            double v = view.vOrigin + j * h;
            double d2 = (u - gu) * (u - gu) + (v - gv) * (v - gv) + (w - gw) * (w - gw);
            if (d2 < best) best = d2, bestNode = n;
        }
        double reach = std::max(g.radius, h) + 2 * h;
        if (best <= reach * reach && !reached[bestNode]) {
            reached[bestNode] = 1;
            queue.push_back(bestNode);
        }
    }
    region.seeded = !queue.empty();
    while (!queue.empty()) {
        size_t n = queue.back();
        queue.pop_back();
        const Node& a = nodes[n];
        region.guestPoints += a.last - a.first + 1;
        region.touchesFaces = region.touchesFaces || a.onFace;
        if (a.onOwnFace && !a.onFace &&
            std::find(region.cutPlanes.begin(), region.cutPlanes.end(), a.w) == region.cutPlanes.end())
            region.cutPlanes.push_back(a.w);
        for (int dk = -1; dk <= 1; ++dk)
            for (int di = -1; di <= 1; ++di) {
                auto range = lineRange(a.k + dk, a.i + di);
                for (auto m = range.first; m < range.second; ++m) {
                    const Node& b = nodes[m];
                    bool meets = dk || di ? b.first <= a.last + 1 && a.first <= b.last + 1
                                          : b.first == a.last + 1 || a.first == b.last + 1;
                    if (meets && !reached[m]) {
                        reached[m] = 1;
                        queue.push_back(m);
                    }
                }
            }
    }
    for (size_t n = 0; n < nodes.size(); ++n)
        if (!reached[n]) region.otherPoints += nodes[n].last - nodes[n].first + 1;
    std::sort(region.cutPlanes.begin(), region.cutPlanes.end());
    return region;
}

}  // namespace report

namespace report {

ExtendedRegion extendBeyondRange(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles,
                                 int margin) {
    ExtendedRegion result;
    if (view.planes.empty()) return result;
    const double h = view.step;
    const long long nu = view.nu + 2 * margin, nv = view.nv + 2 * margin, nw = view.nw + 2 * margin;
    if (nu * nv * nw > 200'000'000LL) return result;  // too large to check: not proven closed
    // The clipping sphere, from two planes' clip circles: r² = R² − (w − c)².
    bool clipped = false;
    double clipU = 0, clipV = 0, clipC = 0, clipR2 = 0;
    for (size_t p = 0; p + 1 < view.planes.size() && !clipped; ++p) {
        const CountedPlane& a = view.planes[p];
        const CountedPlane& b = view.planes.back();
        if (a.clipR2 > 0 && b.clipR2 > 0 && b.w != a.w) {
            clipped = true;
            clipU = a.clipU, clipV = a.clipV;
            clipC = 0.5 * (a.w + b.w) - (a.clipR2 - b.clipR2) / (2 * (b.w - a.w));
            clipR2 = a.clipR2 + (a.w - clipC) * (a.w - clipC);
        }
    }
    // Where the run counted: per plane index, its box on the view grid.
    std::vector<int> countedPlane(view.nw, -1);
    for (size_t p = 0; p < view.planes.size(); ++p) countedPlane[view.planes[p].index] = static_cast<int>(p);
    auto insideRange = [&](long long i, long long j, long long k) {
        if (k < 0 || k >= view.nw || countedPlane[k] < 0) return false;
        const CountedPlane& p = view.planes[countedPlane[k]];
        return i >= p.lineOffset && i < p.lineOffset + p.lines && j >= p.pointOffset && j < p.pointOffset + p.points;
    };
    // Each plane's circles, sliced from the spheres; a point is decided when
    // the flood fill first asks (0 not yet, 1 free, 2 blocked), so only the
    // region and its rim are ever tested.
    struct Circle {
        double u, v, r2;
    };
    std::vector<std::vector<Circle>> circles(nw);
    std::vector<double> clipHere(nw, 0.0);
    for (long long k = 0; k < nw; ++k) {
        const double w = view.wOrigin + (k - margin) * h;
        for (const CountedAtom& a : atoms) {
            if (a.guest && !guestCircles) continue;
            double d = w - a.xyz[view.axisW];
            double r2 = a.radius * a.radius - d * d;
            if (r2 > 0) circles[k].push_back({a.xyz[view.axisU], a.xyz[view.axisV], r2});
        }
        if (clipped) clipHere[k] = clipR2 - (w - clipC) * (w - clipC);
    }
    std::vector<char> state(nu * nv * nw, 0);
    auto at = [&](long long i, long long j, long long k) { return (k * nu + i) * nv + j; };
    auto isFree = [&](long long i, long long j, long long k) {
        char& known = state[at(i, j, k)];
        if (known == 0) {
            const double u = view.uOrigin + (i - margin) * h, v = view.vOrigin + (j - margin) * h;
            bool ok = !clipped || (clipHere[k] > 0 && (u - clipU) * (u - clipU) + (v - clipV) * (v - clipV) <= clipHere[k]);
            for (size_t c = 0; ok && c < circles[k].size(); ++c) {
                const Circle& e = circles[k][c];
                ok = (u - e.u) * (u - e.u) + (v - e.v) * (v - e.v) >= e.r2;
            }
            known = ok ? 1 : 2;
        }
        return known == 1;
    };
    // Seeds: the free point nearest to each guest, within its radius + 2 steps.
    std::vector<long long> stack;
    std::vector<char> reached(state.size(), 0);
    for (const CountedAtom& g : atoms) {
        if (!g.guest) continue;
        long long ci = std::llround((g.xyz[view.axisU] - view.uOrigin) / h) + margin;
        long long cj = std::llround((g.xyz[view.axisV] - view.vOrigin) / h) + margin;
        long long ck = std::llround((g.xyz[view.axisW] - view.wOrigin) / h) + margin;
        double reach = std::max(g.radius, h) + 2 * h;
        long long span = static_cast<long long>(reach / h) + 1;
        double best = reach * reach;
        long long bestPoint = -1;
        for (long long k = std::max(0LL, ck - span); k <= std::min(nw - 1, ck + span); ++k)
            for (long long i = std::max(0LL, ci - span); i <= std::min(nu - 1, ci + span); ++i)
                for (long long j = std::max(0LL, cj - span); j <= std::min(nv - 1, cj + span); ++j) {
                    if (!isFree(i, j, k)) continue;
                    double du = view.uOrigin + (i - margin) * h - g.xyz[view.axisU];
                    double dv = view.vOrigin + (j - margin) * h - g.xyz[view.axisV];
                    double dw = view.wOrigin + (k - margin) * h - g.xyz[view.axisW];
                    double d2 = du * du + dv * dv + dw * dw;
                    if (d2 <= best) best = d2, bestPoint = at(i, j, k);
                }
        if (bestPoint >= 0 && !reached[bestPoint]) reached[bestPoint] = 1, stack.push_back(bestPoint);
    }
    if (stack.empty()) return result;
    result.closed = true;
    while (!stack.empty()) {
        long long p = stack.back();
        stack.pop_back();
        long long j = p % nv, i = (p / nv) % nu, k = p / (nu * nv);
        ++result.points;
        if (!insideRange(i - margin, j - margin, k - margin)) ++result.beyondRange;
        if (i == 0 || j == 0 || k == 0 || i == nu - 1 || j == nv - 1 || k == nw - 1) {
            result.closed = false;  // open: the rest of the region does not matter
            return result;
        }
        const long long neighbours[6][3] = {{i - 1, j, k}, {i + 1, j, k}, {i, j - 1, k}, {i, j + 1, k}, {i, j, k - 1}, {i, j, k + 1}};
        for (const auto& n : neighbours) {
            if (n[0] < 0 || n[1] < 0 || n[2] < 0 || n[0] >= nu || n[1] >= nv || n[2] >= nw) continue;
            long long q = at(n[0], n[1], n[2]);
            if (!reached[q] && isFree(n[0], n[1], n[2])) reached[q] = 1, stack.push_back(q);
        }
    }
    return result;
}

}  // namespace report
