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
    size_t planeStart(int plane) const { return start_[static_cast<size_t>(plane)]; }
    void reach(size_t id) { reached_[id] = 1; }
    size_t size() const { return start_.back(); }

private:
    const CountedView& view_;
    std::vector<size_t> start_;   // first node of each plane, and the total
    std::vector<int> planeAt_;    // plane of each grid index k, -1 none
    std::vector<char> reached_;
};

}  // namespace

namespace {

// For each guest, the free point nearest to its centre, if within its
// radius + 2 steps (the first of equal ones in grid order): the run that
// holds it. Only the lines within that reach are looked at.
std::vector<std::pair<size_t, int>> seedsOf(const CountedView& view, const std::vector<CountedAtom>& atoms, RunFill& fill) {
    std::vector<std::pair<size_t, int>> seeds;  // node, plane
    const double h = view.step;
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
    return seeds;
}

// The nodes to visit: nearest a face first when the fill looks for one,
// else in any order (a stack).
class Frontier {
public:
    Frontier(const RunFill& fill, bool nearFacesFirst) : fill_(fill), nearFacesFirst_(nearFacesFirst) {}
    void push(size_t n, int p) {
        if (nearFacesFirst_) heap_.push({fill_.faceDistance(fill_.node(n, p)), {n, p}});
        else stack_.push_back({n, p});
    }
    bool empty() const { return nearFacesFirst_ ? heap_.empty() : stack_.empty(); }
    std::pair<size_t, int> pop() {
        std::pair<size_t, int> top;
        if (nearFacesFirst_) {
            top = heap_.top().second;
            heap_.pop();
        } else {
            top = stack_.back();
            stack_.pop_back();
        }
        return top;
    }

private:
    using Entry = std::pair<int, std::pair<size_t, int>>;  // face distance, node, plane
    const RunFill& fill_;
    bool nearFacesFirst_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
    std::vector<std::pair<size_t, int>> stack_;
};

}  // namespace

bool clipSphereOf(const CountedView& view, double centre[3], double& radius2) {
    for (size_t p = 0; p + 1 < view.planes.size(); ++p) {
        const CountedPlane& a = view.planes[p];
        const CountedPlane& b = view.planes.back();
        if (a.clipR2 > 0 && b.clipR2 > 0 && b.w != a.w) {
            centre[0] = a.clipU, centre[1] = a.clipV;
            centre[2] = 0.5 * (a.w + b.w) - (a.clipR2 - b.clipR2) / (2 * (b.w - a.w));
            radius2 = a.clipR2 + (a.w - centre[2]) * (a.w - centre[2]);
            return true;
        }
    }
    return false;
}

GuestRegion floodFromGuests(const CountedView& view, const std::vector<CountedAtom>& atoms, bool stopAtFace, bool keepRuns) {
    GuestRegion region;
    RunFill fill(view);
    Frontier frontier(fill, stopAtFace);
    for (const auto& [n, p] : seedsOf(view, atoms, fill)) frontier.push(n, p);
    region.seeded = !frontier.empty();
    while (!frontier.empty()) {
        const auto [n, p] = frontier.pop();
        const Node a = fill.node(n, p);
        region.guestPoints += a.last - a.first + 1;
        if (keepRuns) region.runs.push_back({a.k, a.i, a.first, a.last});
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
            frontier.push(m, q);
        });
    }
    // The whole region is known: what lies apart from it.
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

std::vector<std::vector<char>> guestRegionRuns(const CountedView& view, const std::vector<CountedAtom>& atoms) {
    RunFill fill(view);
    std::vector<std::pair<size_t, int>> stack = seedsOf(view, atoms, fill);
    while (!stack.empty()) {
        const auto [n, p] = stack.back();
        stack.pop_back();
        fill.forNeighbours(n, p, [&](size_t m, int q) {
            if (fill.reached(m)) return;
            fill.reach(m);
            stack.push_back({m, q});
        });
    }
    std::vector<std::vector<char>> runs(view.planes.size());
    for (size_t p = 0; p < view.planes.size(); ++p) {
        runs[p].resize(view.planes[p].runs.size());
        for (size_t r = 0; r < runs[p].size(); ++r) runs[p][r] = fill.reached(fill.planeStart(static_cast<int>(p)) + r);
    }
    return runs;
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

// The view's grid extended `margin` steps beyond every face, each point
// decided from the spheres when the fill first asks.
class ExtendedGrid {
public:
    ExtendedGrid(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles, int margin)
        : view_(view), atoms_(atoms), guestCircles_(guestCircles), margin_(margin), h_(view.step),
          nu_(view.nu + 2LL * margin), nv_(view.nv + 2LL * margin), nw_(view.nw + 2LL * margin), points_(nu_, nv_),
          circles_(static_cast<size_t>(nw_)), sliced_(static_cast<size_t>(nw_), 0),
          clipHere_(static_cast<size_t>(nw_), 0.0), countedPlane_(static_cast<size_t>(view.nw), -1) {
        double c[3];
        clipped_ = clipSphereOf(view, c, clipR2_);
        if (clipped_) clipU_ = c[0], clipV_ = c[1], clipC_ = c[2];
        for (size_t p = 0; p < view.planes.size(); ++p)
            countedPlane_[static_cast<size_t>(view.planes[p].index)] = static_cast<int>(p);
    }

    long long nu() const { return nu_; }
    long long nv() const { return nv_; }
    long long nw() const { return nw_; }
    std::uint8_t& at(long long i, long long j, long long k) { return points_.at(k, i, j); }

    // Within the box the run counted its plane in (extended grid coordinates).
    bool insideRange(long long i, long long j, long long k) const {
        i -= margin_, j -= margin_, k -= margin_;
        if (k < 0 || k >= view_.nw || countedPlane_[static_cast<size_t>(k)] < 0) return false;
        const CountedPlane& p = view_.planes[static_cast<size_t>(countedPlane_[static_cast<size_t>(k)])];
        return i >= p.lineOffset && i < p.lineOffset + p.lines && j >= p.pointOffset && j < p.pointOffset + p.points;
    }

    // Free: in no blocking sphere, strictly, and inside the clipping sphere.
    bool isFree(long long i, long long j, long long k) {
        std::uint8_t& known = at(i, j, k);
        if ((known & 3) == 0) {
            if (!sliced_[static_cast<size_t>(k)]) slice(k);
            const double u = u_(i), v = v_(j);
            const double here = clipHere_[static_cast<size_t>(k)];
            bool ok = !clipped_ || (here > 0 && (u - clipU_) * (u - clipU_) + (v - clipV_) * (v - clipV_) <= here);
            for (const Circle& e : circles_[static_cast<size_t>(k)]) {
                if (!ok) break;
                ok = (u - e.u) * (u - e.u) + (v - e.v) * (v - e.v) >= e.r2;
            }
            known |= ok ? FREE : BLOCKED;
        }
        return (known & 3) == FREE;
    }

    long long faceDistance(long long i, long long j, long long k) const {
        return std::min({k, nw_ - 1 - k, i, nu_ - 1 - i, j, nv_ - 1 - j});
    }

    // The free point nearest to a guest's centre, within its radius + 2 steps ({-1, ...}: none).
    std::array<long long, 3> seedOf(const CountedAtom& g) {
        long long ci = std::llround((g.xyz[view_.axisU] - view_.uOrigin) / h_) + margin_;
        long long cj = std::llround((g.xyz[view_.axisV] - view_.vOrigin) / h_) + margin_;
        long long ck = std::llround((g.xyz[view_.axisW] - view_.wOrigin) / h_) + margin_;
        double reach = std::max(g.radius, h_) + 2 * h_;
        long long span = static_cast<long long>(reach / h_) + 1;
        double best = reach * reach;
        std::array<long long, 3> bestPoint{-1, -1, -1};
        for (long long k = std::max(0LL, ck - span); k <= std::min(nw_ - 1, ck + span); ++k)
            for (long long i = std::max(0LL, ci - span); i <= std::min(nu_ - 1, ci + span); ++i)
                for (long long j = std::max(0LL, cj - span); j <= std::min(nv_ - 1, cj + span); ++j) {
                    if (!isFree(i, j, k)) continue;
                    double du = u_(i) - g.xyz[view_.axisU], dv = v_(j) - g.xyz[view_.axisV], dw = w_(k) - g.xyz[view_.axisW];
                    double d2 = du * du + dv * dv + dw * dw;
                    if (d2 <= best) best = d2, bestPoint = {i, j, k};
                }
        return bestPoint;
    }

private:
    struct Circle {
        double u, v, r2;
    };
    double u_(long long i) const { return view_.uOrigin + (i - margin_) * h_; }
    double v_(long long j) const { return view_.vOrigin + (j - margin_) * h_; }
    double w_(long long k) const { return view_.wOrigin + (k - margin_) * h_; }

    // The plane's circles, sliced from the spheres when the fill first comes to it.
    void slice(long long k) {
        const double w = w_(k);
        for (const CountedAtom& a : atoms_) {
            if (a.guest && !guestCircles_) continue;
            double d = w - a.xyz[view_.axisW];
            double r2 = a.radius * a.radius - d * d;
            if (r2 > 0) circles_[static_cast<size_t>(k)].push_back({a.xyz[view_.axisU], a.xyz[view_.axisV], r2});
        }
        if (clipped_) clipHere_[static_cast<size_t>(k)] = clipR2_ - (w - clipC_) * (w - clipC_);
        sliced_[static_cast<size_t>(k)] = 1;
    }

    const CountedView& view_;
    const std::vector<CountedAtom>& atoms_;
    bool guestCircles_;
    long long margin_;
    double h_;
    long long nu_, nv_, nw_;
    SparseGrid points_;
    std::vector<std::vector<Circle>> circles_;
    std::vector<char> sliced_;
    std::vector<double> clipHere_;
    std::vector<int> countedPlane_;  // per plane index of the view grid, its plane, -1 none
    bool clipped_ = false;
    double clipU_ = 0, clipV_ = 0, clipC_ = 0, clipR2_ = 0;
};

}  // namespace

ExtendedRegion extendBeyondRange(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles,
                                 int margin) {
    ExtendedRegion result;
    if (view.planes.empty()) return result;
    ExtendedGrid grid(view, atoms, guestCircles, margin);
    using Point = std::array<long long, 3>;  // i, j, k
    using Entry = std::pair<long long, Point>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;  // nearest a face first
    auto reach = [&](long long i, long long j, long long k) {
        grid.at(i, j, k) |= REACHED;
        queue.push({grid.faceDistance(i, j, k), {i, j, k}});
    };
    for (const CountedAtom& g : atoms) {
        if (!g.guest) continue;
        Point seed = grid.seedOf(g);
        if (seed[0] >= 0 && !(grid.at(seed[0], seed[1], seed[2]) & REACHED)) reach(seed[0], seed[1], seed[2]);
    }
    if (queue.empty()) return result;
    result.closed = true;
    while (!queue.empty()) {
        const auto [distance, point] = queue.top();
        queue.pop();
        const long long i = point[0], j = point[1], k = point[2];
        ++result.points;
        if (!grid.insideRange(i, j, k)) ++result.beyondRange;
        if (distance == 0 || result.points > EXTENDED_POINT_LIMIT) {
            result.closed = false;  // open (or too large to follow): the rest of the region does not matter
            return result;
        }
        // A point at distance 0 is never expanded: its neighbours all lie in the extended grid.
        for (long long dk = -1; dk <= 1; ++dk)
            for (long long di = -1; di <= 1; ++di)
                for (long long dj = -1; dj <= 1; ++dj) {
                    if (!dk && !di && !dj) continue;
                    const long long ni = i + di, nj = j + dj, nk = k + dk;
                    if (grid.at(ni, nj, nk) & REACHED) continue;
                    if (grid.isFree(ni, nj, nk)) reach(ni, nj, nk);
                }
    }
    return result;
}

}  // namespace report
