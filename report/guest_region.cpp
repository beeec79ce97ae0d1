// Flood fill over runs of free points: each run is a node; two runs are
// neighbours when they lie on neighbouring grid lines of one plane, or on
// the same grid line of neighbouring planes, and share a v index, or when
// they touch end to end on one line.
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
        const int neighbours[5][3] = {{a.k, a.i - 1, 1}, {a.k, a.i + 1, 1}, {a.k - 1, a.i, 1}, {a.k + 1, a.i, 1}, {a.k, a.i, 0}};
        for (const auto& nb : neighbours) {
            auto range = lineRange(nb[0], nb[1]);
            for (auto m = range.first; m < range.second; ++m) {
                const Node& b = nodes[m];
                bool meets = nb[2] ? b.first <= a.last && a.first <= b.last : b.first == a.last + 1 || a.first == b.last + 1;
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
