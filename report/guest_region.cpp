// Flood fill over runs of free points: each run is a node; two runs are
// neighbours when they lie on neighbouring grid lines (of one plane, of
// neighbouring planes, or both: the 26 neighbours of a point) and their v
// indices meet or differ by one, or when they touch end to end on one line.
// Diagonal neighbours count: the tip of a spike of the region thinner than
// the grid (where three atoms of a window meet) is a point whose six
// neighbours all lie inside atoms, yet it belongs to the region.
//
// A plane's runs are sorted by line and point (report/counted_points.h), so
// the runs of a neighbouring line are found by binary search: nothing is
// built over the whole box, and the fill costs what the region holds.
#include "report/guest_region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <queue>
#include <unordered_map>
#include <utility>

namespace report {

namespace {

// A run of a plane seen on the view grid.
struct Node {
    int k, i, first, last;  // plane, line, points first..last on the view grid
};

class RunFill {
public:
    explicit RunFill(const CountedView& view) : view_(view) {
        start_.reserve(view.planes.size() + 1);
        size_t total = 0;
        for (const CountedPlane& p : view.planes) {
            start_.push_back(total);
            total += p.runs.size();
        }
        start_.push_back(total);
        planeAt_.assign(static_cast<size_t>(std::max(view.nw, 0)), -1);
        for (size_t p = 0; p < view.planes.size(); ++p) {
            int k = view.planes[p].index;
            if (k >= 0 && k < view.nw) planeAt_[static_cast<size_t>(k)] = static_cast<int>(p);
        }
        reached_.assign(total, 0);
    }

    size_t id(int plane, int run) const { return start_[static_cast<size_t>(plane)] + static_cast<size_t>(run); }
    int planeOf(size_t id) const {
        return static_cast<int>(std::upper_bound(start_.begin(), start_.end(), id) - start_.begin()) - 1;
    }
    const FreeRun& run(size_t id, int plane) const {
        return view_.planes[static_cast<size_t>(plane)].runs[id - start_[static_cast<size_t>(plane)]];
    }
    Node node(size_t id, int plane) const {
        const CountedPlane& p = view_.planes[static_cast<size_t>(plane)];
        const FreeRun& r = run(id, plane);
        int first = p.pointOffset + r.firstPoint;
        return {p.index, p.lineOffset + r.line, first, first + r.count - 1};
    }
    bool onFace(const Node& n) const {
        return n.k == 0 || n.k >= view_.lastPlane || n.i == 0 || n.i == view_.nu - 1 || n.first == 0 ||
               n.last == view_.nv - 1;
    }
    bool onOwnFace(size_t id, int plane) const {
        const CountedPlane& p = view_.planes[static_cast<size_t>(plane)];
        const FreeRun& r = run(id, plane);
        return r.line == 0 || r.line == p.lines - 1 || r.firstPoint == 0 || r.firstPoint + r.count == p.points;
    }
    // Steps to the nearest face of the range: the fill that looks for a face goes there first.
    int faceDistance(const Node& n) const {
        return std::max(0, std::min({n.k, view_.lastPlane - n.k, n.i, view_.nu - 1 - n.i, n.first, view_.nv - 1 - n.last}));
    }
    int planeAtIndex(int k) const { return k >= 0 && k < view_.nw ? planeAt_[static_cast<size_t>(k)] : -1; }

    // The runs of view grid line i in plane `plane`: [begin, end) as run numbers.
    std::pair<int, int> lineRuns(int plane, int i) const {
        const CountedPlane& p = view_.planes[static_cast<size_t>(plane)];
        int line = i - p.lineOffset;
        if (line < 0 || line >= p.lines) return {0, 0};
        auto lower = std::lower_bound(p.runs.begin(), p.runs.end(), line, [](const FreeRun& r, int l) { return r.line < l; });
        auto upper = std::upper_bound(lower, p.runs.end(), line, [](int l, const FreeRun& r) { return l < r.line; });
        return {static_cast<int>(lower - p.runs.begin()), static_cast<int>(upper - p.runs.begin())};
    }

    // Calls visit(id, plane) for every neighbour of node `id`.
    template <class Visit>
    void forNeighbours(size_t id, int plane, Visit&& visit) const {
        const Node a = node(id, plane);
        const int self = static_cast<int>(id - start_[static_cast<size_t>(plane)]);
        for (int dk = -1; dk <= 1; ++dk) {
            int q = planeAtIndex(a.k + dk);
            if (q < 0) continue;
            const CountedPlane& other = view_.planes[static_cast<size_t>(q)];
            for (int di = -1; di <= 1; ++di) {
                auto [begin, end] = lineRuns(q, a.i + di);
                if (dk == 0 && di == 0) {
                    // The same line: only runs that touch end to end.
                    for (int r : {self - 1, self + 1}) {
                        if (r < begin || r >= end) continue;
                        const FreeRun& b = other.runs[static_cast<size_t>(r)];
                        int first = other.pointOffset + b.firstPoint, last = first + b.count - 1;
                        if (first == a.last + 1 || a.first == last + 1) visit(this->id(q, r), q);
                    }
                    continue;
                }
                // The first run that ends at or beyond a.first - 1, then on while they begin by a.last + 1.
                auto from = std::lower_bound(other.runs.begin() + begin, other.runs.begin() + end, a.first - 1,
                                             [&](const FreeRun& b, int point) {
                                                 return other.pointOffset + b.firstPoint + b.count - 1 < point;
                                             });
                for (auto b = from; b != other.runs.begin() + end && other.pointOffset + b->firstPoint <= a.last + 1; ++b)
                    visit(this->id(q, static_cast<int>(b - other.runs.begin())), q);
            }
        }
    }

    bool reached(size_t id) const { return reached_[id] != 0; }
    void reach(size_t id) { reached_[id] = 1; }
    size_t size() const { return start_.back(); }

private:
    const CountedView& view_;
    std::vector<size_t> start_;   // first node of each plane, and the total
    std::vector<int> planeAt_;    // plane of each grid index k, -1 none
    std::vector<char> reached_;
};

}  // namespace

GuestRegion floodFromGuests(const CountedView& view, const std::vector<CountedAtom>& atoms, bool stopAtFace) {
    GuestRegion region;
    RunFill fill(view);
    const double h = view.step;

    // Seeds: for each guest, the free point nearest to its centre, if within
    // its radius + 2 steps (the first of equal ones in grid order). Only the
    // lines within that reach are looked at.
    std::vector<std::pair<size_t, int>> seeds;  // node, plane
    for (const CountedAtom& g : atoms) {
        if (!g.guest) continue;
        double gu = g.xyz[view.axisU], gv = g.xyz[view.axisV], gw = g.xyz[view.axisW];
        double reach = std::max(g.radius, h) + 2 * h;
        int span = static_cast<int>(std::ceil(reach / h)) + 1;
        long long kc = std::llround((gw - view.wOrigin) / h), ic = std::llround((gu - view.uOrigin) / h);
        double best = std::numeric_limits<double>::infinity();
        size_t bestNode = 0;
        int bestPlane = -1;
        for (long long k = std::max(0LL, kc - span); k <= std::min<long long>(view.nw - 1, kc + span); ++k) {
            int p = fill.planeAtIndex(static_cast<int>(k));
            if (p < 0) continue;
            for (long long i = std::max(0LL, ic - span); i <= std::min<long long>(view.nu - 1, ic + span); ++i) {
                auto [begin, end] = fill.lineRuns(p, static_cast<int>(i));
                for (int r = begin; r < end; ++r) {
                    size_t n = fill.id(p, r);
                    Node node = fill.node(n, p);
                    double w = view.wOrigin + node.k * h, u = view.uOrigin + node.i * h;
                    double j = std::round((gv - view.vOrigin) / h);
                    j = std::max<double>(node.first, std::min<double>(node.last, j));
                    double v = view.vOrigin + j * h;
                    double d2 = (u - gu) * (u - gu) + (v - gv) * (v - gv) + (w - gw) * (w - gw);
                    if (d2 < best) best = d2, bestNode = n, bestPlane = p;
                }
            }
        }
        if (bestPlane >= 0 && best <= reach * reach && !fill.reached(bestNode)) {
            fill.reach(bestNode);
            seeds.push_back({bestNode, bestPlane});
        }
    }
    region.seeded = !seeds.empty();

    // The fill: nearest the faces first when it looks for one, else in any order.
    using Entry = std::pair<int, std::pair<size_t, int>>;  // face distance, node, plane
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> nearFaces;
    std::vector<std::pair<size_t, int>> stack;
    auto push = [&](size_t n, int p) {
        if (stopAtFace)
            nearFaces.push({fill.faceDistance(fill.node(n, p)), {n, p}});
        else
            stack.push_back({n, p});
    };
    for (const auto& [n, p] : seeds) push(n, p);
    while (stopAtFace ? !nearFaces.empty() : !stack.empty()) {
        std::pair<size_t, int> top;
        if (stopAtFace) {
            top = nearFaces.top().second;
            nearFaces.pop();
        } else {
            top = stack.back();
            stack.pop_back();
        }
        const auto [n, p] = top;
        const Node a = fill.node(n, p);
        region.guestPoints += a.last - a.first + 1;
        if (fill.onFace(a)) {
            region.touchesFaces = true;
            if (stopAtFace) return region;
        } else if (fill.onOwnFace(n, p)) {
            double w = view.planes[static_cast<size_t>(p)].w;
            if (std::find(region.cutPlanes.begin(), region.cutPlanes.end(), w) == region.cutPlanes.end())
                region.cutPlanes.push_back(w);
        }
        fill.forNeighbours(n, p, [&](size_t m, int q) {
            if (fill.reached(m)) return;
            fill.reach(m);
            push(m, q);
        });
    }
    region.complete = true;
    for (size_t n = 0; n < fill.size(); ++n) {
        if (fill.reached(n)) continue;
        int p = fill.planeOf(n);
        Node b = fill.node(n, p);
        long long points = b.last - b.first + 1;
        region.otherPoints += points;
        if (fill.onFace(b) || fill.onOwnFace(n, p)) region.otherOpenPoints += points;
    }
    std::sort(region.cutPlanes.begin(), region.cutPlanes.end());
    return region;
}

namespace {

// What the extended fill knows of a point: bits 0-1 its state (0 not yet
// decided, 1 free, 2 blocked), bit 2 reached. Kept in blocks of 8 x 8 x 8
// points made when first touched, so that only the region and its rim
// take memory.
class SparseGrid {
public:
    SparseGrid(long long nu, long long nv) : blocksU_((nu + 7) / 8), blocksV_((nv + 7) / 8) {}
    std::uint8_t& at(long long k, long long i, long long j) {
        const std::uint64_t key =
            (static_cast<std::uint64_t>(k >> 3) * static_cast<std::uint64_t>(blocksU_) + static_cast<std::uint64_t>(i >> 3)) *
                static_cast<std::uint64_t>(blocksV_) +
            static_cast<std::uint64_t>(j >> 3);
        if (key != lastKey_ || !last_) {
            std::unique_ptr<Block>& block = blocks_[key];
            if (!block) block = std::make_unique<Block>();
            last_ = block.get();
            lastKey_ = key;
        }
        return last_->cell[((k & 7) * 8 + (i & 7)) * 8 + (j & 7)];
    }

private:
    struct Block {
        std::array<std::uint8_t, 512> cell{};
    };
    long long blocksU_, blocksV_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Block>> blocks_;
    Block* last_ = nullptr;
    std::uint64_t lastKey_ = 0;
};

constexpr std::uint8_t FREE = 1, BLOCKED = 2, REACHED = 4;
// More region points than this are not followed: the region is then not
// shown to be closed.
constexpr long long EXTENDED_POINT_LIMIT = 100'000'000;

}  // namespace

ExtendedRegion extendBeyondRange(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles,
                                 int margin) {
    ExtendedRegion result;
    if (view.planes.empty()) return result;
    const double h = view.step;
    const long long nu = view.nu + 2LL * margin, nv = view.nv + 2LL * margin, nw = view.nw + 2LL * margin;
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
    std::vector<int> countedPlane(static_cast<size_t>(view.nw), -1);
    for (size_t p = 0; p < view.planes.size(); ++p) countedPlane[static_cast<size_t>(view.planes[p].index)] = static_cast<int>(p);
    auto insideRange = [&](long long i, long long j, long long k) {
        if (k < 0 || k >= view.nw || countedPlane[static_cast<size_t>(k)] < 0) return false;
        const CountedPlane& p = view.planes[static_cast<size_t>(countedPlane[static_cast<size_t>(k)])];
        return i >= p.lineOffset && i < p.lineOffset + p.lines && j >= p.pointOffset && j < p.pointOffset + p.points;
    };
    // Each plane's circles, sliced from the spheres when the fill first
    // comes to the plane; a point is decided when the fill first asks.
    struct Circle {
        double u, v, r2;
    };
    std::vector<std::vector<Circle>> circles(static_cast<size_t>(nw));
    std::vector<char> sliced(static_cast<size_t>(nw), 0);
    std::vector<double> clipHere(static_cast<size_t>(nw), 0.0);
    auto slice = [&](long long k) {
        const double w = view.wOrigin + (k - margin) * h;
        for (const CountedAtom& a : atoms) {
            if (a.guest && !guestCircles) continue;
            double d = w - a.xyz[view.axisW];
            double r2 = a.radius * a.radius - d * d;
            if (r2 > 0) circles[static_cast<size_t>(k)].push_back({a.xyz[view.axisU], a.xyz[view.axisV], r2});
        }
        if (clipped) clipHere[static_cast<size_t>(k)] = clipR2 - (w - clipC) * (w - clipC);
        sliced[static_cast<size_t>(k)] = 1;
    };
    SparseGrid grid(nu, nv);
    auto isFree = [&](long long i, long long j, long long k) {
        std::uint8_t& known = grid.at(k, i, j);
        if ((known & 3) == 0) {
            if (!sliced[static_cast<size_t>(k)]) slice(k);
            const double u = view.uOrigin + (i - margin) * h, v = view.vOrigin + (j - margin) * h;
            const double here = clipHere[static_cast<size_t>(k)];
            bool ok = !clipped || (here > 0 && (u - clipU) * (u - clipU) + (v - clipV) * (v - clipV) <= here);
            for (const Circle& e : circles[static_cast<size_t>(k)]) {
                if (!ok) break;
                ok = (u - e.u) * (u - e.u) + (v - e.v) * (v - e.v) >= e.r2;
            }
            known |= ok ? FREE : BLOCKED;
        }
        return (known & 3) == FREE;
    };
    auto faceDistance = [&](long long i, long long j, long long k) {
        return std::min({k, nw - 1 - k, i, nu - 1 - i, j, nv - 1 - j});
    };
    using Point = std::array<long long, 3>;  // i, j, k
    using Entry = std::pair<long long, Point>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    auto reach = [&](long long i, long long j, long long k) {
        grid.at(k, i, j) |= REACHED;
        queue.push({faceDistance(i, j, k), {i, j, k}});
    };
    // Seeds: the free point nearest to each guest, within its radius + 2 steps.
    for (const CountedAtom& g : atoms) {
        if (!g.guest) continue;
        long long ci = std::llround((g.xyz[view.axisU] - view.uOrigin) / h) + margin;
        long long cj = std::llround((g.xyz[view.axisV] - view.vOrigin) / h) + margin;
        long long ck = std::llround((g.xyz[view.axisW] - view.wOrigin) / h) + margin;
        double reachRadius = std::max(g.radius, h) + 2 * h;
        long long span = static_cast<long long>(reachRadius / h) + 1;
        double best = reachRadius * reachRadius;
        Point bestPoint{-1, -1, -1};
        for (long long k = std::max(0LL, ck - span); k <= std::min(nw - 1, ck + span); ++k)
            for (long long i = std::max(0LL, ci - span); i <= std::min(nu - 1, ci + span); ++i)
                for (long long j = std::max(0LL, cj - span); j <= std::min(nv - 1, cj + span); ++j) {
                    if (!isFree(i, j, k)) continue;
                    double du = view.uOrigin + (i - margin) * h - g.xyz[view.axisU];
                    double dv = view.vOrigin + (j - margin) * h - g.xyz[view.axisV];
                    double dw = view.wOrigin + (k - margin) * h - g.xyz[view.axisW];
                    double d2 = du * du + dv * dv + dw * dw;
                    if (d2 <= best) best = d2, bestPoint = {i, j, k};
                }
        if (bestPoint[0] >= 0 && !(grid.at(bestPoint[2], bestPoint[0], bestPoint[1]) & REACHED))
            reach(bestPoint[0], bestPoint[1], bestPoint[2]);
    }
    if (queue.empty()) return result;
    result.closed = true;
    while (!queue.empty()) {
        const auto [distance, point] = queue.top();
        queue.pop();
        const long long i = point[0], j = point[1], k = point[2];
        ++result.points;
        if (!insideRange(i - margin, j - margin, k - margin)) ++result.beyondRange;
        if (distance == 0 || result.points > EXTENDED_POINT_LIMIT) {
            result.closed = false;  // open (or too large to follow): the rest of the region does not matter
            return result;
        }
        for (long long dk = -1; dk <= 1; ++dk)
            for (long long di = -1; di <= 1; ++di)
                for (long long dj = -1; dj <= 1; ++dj) {
                    if (!dk && !di && !dj) continue;
                    // Inside the extended grid: a point at distance 0 was never expanded.
                    const long long ni = i + di, nj = j + dj, nk = k + dk;
                    if (grid.at(nk, ni, nj) & REACHED) continue;
                    if (isFree(ni, nj, nk)) reach(ni, nj, nk);
                }
    }
    return result;
}

}  // namespace report
