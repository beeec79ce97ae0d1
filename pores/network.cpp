// The basins, their edges and the one union-find over them.
//
// A basin edge from the grid: neighbours p, q of two basins (or of one
// basin whose copies differ by a cell) have a straight segment of
// clearance >= min(value) - step/2 between them, so that radius certainly
// passes there. An edge from a bottleneck: the sphere's centre, a straight
// step along its normal to a grid point on each side, and the climb from
// there, each segment checked exactly until the grid values lie half a
// grid-cell diagonal above the bottleneck (from then on no segment can dip
// below it). A neck's bottleneck is looked for around the grid edge that
// crosses it highest; the union-find then needs no grid value to order it.
#include "pores/network.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <map>
#include <numeric>
#include <thread>
#include <unordered_map>

#include "companion/tool.h"
#include "pores/refine.h"

namespace pores {

namespace {

constexpr double MARGIN = 1e-4;  // the float grid values against exact radii
constexpr double TOUCH = 1e-9;   // an exact sphere this close to a radius passes it

Wrap operator+(const Wrap& a, const Wrap& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Wrap operator-(const Wrap& a, const Wrap& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Wrap operator-(const Wrap& a) { return {-a[0], -a[1], -a[2]}; }
bool isZero(const Wrap& w) { return w[0] == 0 && w[1] == 0 && w[2] == 0; }
Wrap wrapOf(const std::array<int8_t, 3>& s) { return {s[0], s[1], s[2]}; }

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

bool WrapLattice::adds(const Wrap& w) const {
    auto cross = [](const Wrap& a, const Wrap& b) {
        return std::array<long long, 3>{static_cast<long long>(a[1]) * b[2] - static_cast<long long>(a[2]) * b[1],
                                        static_cast<long long>(a[2]) * b[0] - static_cast<long long>(a[0]) * b[2],
                                        static_cast<long long>(a[0]) * b[1] - static_cast<long long>(a[1]) * b[0]};
    };
    if (rank == 0) return !isZero(w);
    if (rank == 1) {
        auto c = cross(basis[0], w);
        return c[0] != 0 || c[1] != 0 || c[2] != 0;
    }
    if (rank == 2) {
        auto c = cross(basis[0], basis[1]);
        return c[0] * w[0] + c[1] * w[1] + c[2] * w[2] != 0;
    }
    return false;
}

void WrapLattice::add(const Wrap& w) {
    if (adds(w)) basis[static_cast<size_t>(rank++)] = w;
}

unsigned WrapLattice::axes() const {
    unsigned bits = 0;
    for (int r = 0; r < rank; ++r)
        for (int a = 0; a < 3; ++a)
            if (basis[static_cast<size_t>(r)][static_cast<size_t>(a)] != 0) bits |= 1u << a;
    return bits;
}

Network::Network(const ClearanceGrid& grid, double lowest, int threads) : grid_(grid), lowest_(lowest) {
    auto T0 = std::chrono::steady_clock::now();
    auto lap = [&](const char* what) { if (std::getenv("PORES_TIME")) { auto t = std::chrono::steady_clock::now(); std::fprintf(stderr, "  %-10s %.3f\n", what, std::chrono::duration<double>(t - T0).count()); T0 = t; } };
    climb();
    for (int32_t top : basinTop_) nodeValue_.push_back(grid_.value(static_cast<size_t>(top))), nodeTop_.push_back(top);
    lap("climb");
    std::vector<Edge> fromGrid, fromBottlenecks, fromTops;
    gridEdges(fromGrid);
    lap("gridedges");
    bottleneckEdges(fromGrid, fromBottlenecks, threads);
    lap("bottleneck");
    topEdges(fromTops);
    lap("tops");
    if (std::getenv("PORES_TIME")) std::fprintf(stderr, "  %zu grid edges, %zu bottleneck edges, %zu top edges\n", fromGrid.size(), fromBottlenecks.size(), fromTops.size());
    edges_ = std::move(fromGrid);
    edges_.insert(edges_.end(), fromBottlenecks.begin(), fromBottlenecks.end());
    edges_.insert(edges_.end(), fromTops.begin(), fromTops.end());
    if (const char* show = std::getenv("PORES_DEBUG_BASIN")) {
        int want = std::atoi(show);
        std::fprintf(stderr, "basin %d top value %.4f at %.3f %.3f %.3f\n", want, grid_.value(basinTop_[want]), grid_.point(basinTop_[want]).x, grid_.point(basinTop_[want]).y, grid_.point(basinTop_[want]).z);
        for (const Edge& e : edges_) if (e.from == want || e.to == want) std::fprintf(stderr, "  edge %d-%d w %d %d %d weight %.4f exact %d\n", e.from, e.to, e.wrap[0], e.wrap[1], e.wrap[2], e.weight, e.exact);
    }
    std::sort(edges_.begin(), edges_.end(), [](const Edge& x, const Edge& y) {
        if (x.weight != y.weight) return x.weight > y.weight;
        if (x.exact != y.exact) return x.exact;
        if (x.from != y.from) return x.from < y.from;
        if (x.to != y.to) return x.to < y.to;
        return x.wrap < y.wrap;
    });
    std::vector<int32_t> parent;
    std::vector<Wrap> offset;
    std::vector<WrapLattice> lattice;
    unsigned found = 0;
    join(lowest, parent, offset, lattice, [&](const Edge& e, int32_t root, const WrapLattice& l, int32_t top) {
        const unsigned fresh = l.axes() & ~found;
        for (int a = 0; a < 3; ++a)
            if (fresh & (1u << a))
                along_[static_cast<size_t>(a)] = Passage{true, std::max(e.weight, lowest), e.centre, e.exact, top};
        found |= fresh;
        if (std::getenv("PORES_TRACE") && fresh) std::fprintf(stderr, "axes %u by edge %d-%d wrap %d %d %d weight %.6f exact %d at %.3f %.3f %.3f\n", fresh, e.from, e.to, e.wrap[0], e.wrap[1], e.wrap[2], e.weight, e.exact, e.centre.x, e.centre.y, e.centre.z);
        (void)root;
    });
}

// Every point of clearance >= lowest - diagonal climbs to its highest
// neighbour of 26 (value, then index: no ties, so no cycles).
void Network::climb() {
    const size_t n = grid_.size();
    const float floor = static_cast<float>(lowest_ - grid_.diagonal - MARGIN);
    up_.assign(n, -1);
    upShift_.assign(n, {0, 0, 0});
    int around[3][3];   // per axis: the coordinate at -1, 0, +1
    int8_t shift[3][3];
    for (size_t x = 0; x < n; ++x) {  // in memory order: tile by tile
                const float v = grid_.value(x);
                if (v < floor) continue;
                int ijk[3];
                grid_.coordinates(x, ijk[0], ijk[1], ijk[2]);
                for (int a = 0; a < 3; ++a)
                    for (int d = 0; d < 3; ++d) {
                        int c = ijk[a] + d - 1;
                        shift[a][d] = 0;
                        if (c < 0) c += grid_.n[a], shift[a][d] = -1;
                        if (c >= grid_.n[a]) c -= grid_.n[a], shift[a][d] = 1;
                        around[a][d] = c;
                    }
                int32_t best = static_cast<int32_t>(x);
                float bestValue = v;
                std::array<int8_t, 3> bestShift{0, 0, 0};
                for (int m = 0; m < 27; ++m) {
                    if (m == 13) continue;
                    const int di = m / 9, dj = m / 3 % 3, dk = m % 3;
                    const int32_t q = static_cast<int32_t>(grid_.index(around[0][di], around[1][dj], around[2][dk]));
                    const float w = grid_.value(static_cast<size_t>(q));
                    if (w > bestValue || (w == bestValue && q > best))
                        best = q, bestValue = w, bestShift = {shift[0][di], shift[1][dj], shift[2][dk]};
                }
                up_[x] = best;
                upShift_[x] = bestShift;
    }
    basin_.assign(n, -1);
    lift_.assign(n, {0, 0, 0});
    std::vector<int32_t> chain;
    for (size_t x = 0; x < n; ++x) {
        if (up_[x] < 0 || basin_[x] >= 0) continue;
        chain.clear();
        int32_t y = static_cast<int32_t>(x);
        while (basin_[static_cast<size_t>(y)] < 0 && up_[static_cast<size_t>(y)] != y) {
            chain.push_back(y);
            y = up_[static_cast<size_t>(y)];
        }
        if (basin_[static_cast<size_t>(y)] < 0) {  // a maximum: a new basin
            basin_[static_cast<size_t>(y)] = static_cast<int32_t>(basinTop_.size());
            basinTop_.push_back(y);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const size_t z = static_cast<size_t>(*it), above = static_cast<size_t>(up_[z]);
            basin_[z] = basin_[above];
            Wrap lift = wrapOf(upShift_[z]) + wrapOf(lift_[above]);
            for (int a = 0; a < 3; ++a)
                if (lift[static_cast<size_t>(a)] < -127 || lift[static_cast<size_t>(a)] > 127)
                    throw companion::Failure("a climb on the grid crossed the cell more than 127 times; give a wider --spacing");
            lift_[z] = {static_cast<int8_t>(lift[0]), static_cast<int8_t>(lift[1]), static_cast<int8_t>(lift[2])};
        }
    }
}

namespace {

struct PairKey {
    int32_t from, to;
    Wrap wrap;
    bool operator==(const PairKey& o) const { return from == o.from && to == o.to && wrap == o.wrap; }
};
struct PairHash {
    size_t operator()(const PairKey& k) const {
        size_t h = static_cast<size_t>(k.from) * 1000003u ^ static_cast<size_t>(k.to) * 7919u;
        for (int w : k.wrap) h = h * 131u + static_cast<size_t>(w + 64);
        return h;
    }
};

// One orientation for an edge and its reverse.
void normalise(int32_t& from, int32_t& to, Wrap& wrap) {
    if (from > to || (from == to && wrap < Wrap{0, 0, 0})) std::swap(from, to), wrap = -wrap;
}

}  // namespace

// For every pair of basins (with the cell between their copies) that grid
// neighbours join, the pair of neighbours whose lower value is highest.
void Network::gridEdges(std::vector<Edge>& out) const {
    std::unordered_map<PairKey, size_t, PairHash> index;
    for (int i = 0; i < grid_.n[0]; ++i)
        for (int j = 0; j < grid_.n[1]; ++j)
            for (int k = 0; k < grid_.n[2]; ++k) {
                const size_t x = grid_.index(i, j, k);
                if (basin_[x] < 0) continue;
                for (int axis = 0; axis < 3; ++axis) {
                    int at[3] = {i, j, k};
                    Wrap shift{};
                    if (++at[axis] == grid_.n[axis]) at[axis] = 0, shift[static_cast<size_t>(axis)] = 1;
                    const size_t q = grid_.index(at[0], at[1], at[2]);
                    if (basin_[q] < 0) continue;
                    int32_t from = basin_[x], to = basin_[q];
                    Wrap wrap = shift + wrapOf(lift_[q]) - wrapOf(lift_[x]);
                    if (from == to && isZero(wrap)) continue;
                    const double weight = std::min(grid_.value(x), grid_.value(q)) - grid_.edge / 2;
                    normalise(from, to, wrap);
                    const gemmi::Vec3 mid = grid_.point(i, j, k) + grid_.step[axis] * 0.5;
                    auto [it, fresh] = index.emplace(PairKey{from, to, wrap}, out.size());
                    if (fresh)
                        out.push_back(Edge{weight, from, to, wrap, false, mid});
                    else if (weight > out[it->second].weight)
                        out[it->second].weight = weight, out[it->second].centre = mid;
                }
            }
    std::sort(out.begin(), out.end(), [](const Edge& x, const Edge& y) {
        return x.from != y.from ? x.from < y.from : x.to != y.to ? x.to < y.to : x.wrap < y.wrap;
    });
}

// The bottlenecks around every grid edge that could matter, each found
// once, with the basins its two sides climb into.
void Network::bottleneckEdges(const std::vector<Edge>& grid, std::vector<Edge>& out, int threads) {
    const double reach = grid_.diagonal + grid_.edge;
    std::vector<size_t> wanted;
    for (size_t k = 0; k < grid.size(); ++k)
        if (grid[k].weight + grid_.edge / 2 + grid_.diagonal >= lowest_ - MARGIN) wanted.push_back(k);
    const int t = std::max(1, std::min(threads, 64));
    std::vector<std::vector<Bottleneck>> found(static_cast<size_t>(t));
    auto work = [&](size_t first) {
        for (size_t k = first; k < wanted.size(); k += static_cast<size_t>(t))
            for (const Bottleneck& b : bottlenecksNear(grid_, grid[wanted[k]].centre, reach))
                if (b.clearance >= lowest_ - TOUCH) found[first].push_back(b);
    };
    if (t == 1) {
        work(0);
    } else {
        std::vector<std::thread> pool;
        for (int w = 0; w < t; ++w) pool.emplace_back(work, static_cast<size_t>(w));
        for (std::thread& th : pool) th.join();
    }
    // Each bottleneck once: in the cell, by value and place.
    const gemmi::UnitCell& cell = grid_.clearance().framework().cell;
    struct Keyed {
        std::array<long long, 4> key;
        Bottleneck b;
    };
    std::vector<Keyed> all;
    for (const auto& list : found)
        for (Bottleneck b : list) {
            gemmi::Fractional f = cell.fractionalize(gemmi::Position(b.centre));
            gemmi::Fractional w(f.x - std::floor(f.x), f.y - std::floor(f.y), f.z - std::floor(f.z));
            b.centre = cell.orthogonalize(w);
            all.push_back(Keyed{{std::llround(b.clearance * 1e8), std::llround(w.x * 1e6), std::llround(w.y * 1e6),
                                 std::llround(w.z * 1e6)},
                                b});
        }
    if (std::getenv("PORES_TIME")) { size_t c = 0; for (auto& l : found) c += l.size(); std::fprintf(stderr, "  %zu searched, %zu found (before dedupe)\n", wanted.size(), c); }
    std::sort(all.begin(), all.end(), [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
    all.erase(std::unique(all.begin(), all.end(), [](const Keyed& x, const Keyed& y) { return x.key == y.key; }), all.end());
    bottlenecks_ = all.size();

    auto side = [&](const Bottleneck& b, double sign, int32_t& node, Wrap& cellOut) {
        return landStraight(b, sign, node, cellOut) || landByClimbing(b, sign, node, cellOut);
    };
    const char* debugAt = std::getenv("PORES_DEBUG_AT");
    gemmi::Vec3 debugPoint;
    if (debugAt) std::sscanf(debugAt, "%lf,%lf,%lf", &debugPoint.x, &debugPoint.y, &debugPoint.z);
    if (debugAt) {
        for (const Edge& e : grid) if ((e.centre - debugPoint).length() < 0.5) std::fprintf(stderr, "grid edge %d-%d w %d %d %d weight %.4f at %.3f %.3f %.3f\n", e.from, e.to, e.wrap[0], e.wrap[1], e.wrap[2], e.weight, e.centre.x, e.centre.y, e.centre.z);
        for (const Bottleneck& b : bottlenecksNear(grid_, debugPoint, 1.5)) std::fprintf(stderr, "  near: %.4f at %.3f %.3f %.3f\n", b.clearance, b.centre.x, b.centre.y, b.centre.z);
    }
    for (const Keyed& k : all) {
        const Bottleneck& b = k.b;
        int32_t plus, minus;
        Wrap cellPlus, cellMinus;
        bool okPlus = side(b, 1.0, plus, cellPlus), okMinus = side(b, -1.0, minus, cellMinus);
        if (debugAt && periodicDistance(b.centre, debugPoint) < 1.5) std::fprintf(stderr, "bottleneck %.4f at %.3f %.3f %.3f: plus %d (%d) minus %d (%d)\n", b.clearance, b.centre.x, b.centre.y, b.centre.z, okPlus, okPlus ? plus : -1, okMinus, okMinus ? minus : -1);
        if (!okPlus || !okMinus) continue;
        Wrap wrap = cellMinus - cellPlus;
        if (plus == minus && isZero(wrap)) continue;
        normalise(plus, minus, wrap);
        out.push_back(Edge{b.clearance, plus, minus, wrap, true, b.centre});
    }
}

gemmi::Vec3 Network::copyAt(int32_t point, const Wrap& cell) const {
    return grid_.point(static_cast<size_t>(point)) + grid_.step[0] * (cell[0] * grid_.n[0]) +
           grid_.step[1] * (cell[1] * grid_.n[1]) + grid_.step[2] * (cell[2] * grid_.n[2]);
}

// The grid corners around x above `above`, highest first.
int Network::cornersAbove(const gemmi::Vec3& x, double above, Corner out[8]) const {
    int base[3];
    grid_.cellOf(x, base);
    int count = 0;
    for (int m = 0; m < 8; ++m) {
        int at[3] = {base[0] + (m & 1), base[1] + (m >> 1 & 1), base[2] + (m >> 2 & 1)};
        Wrap c;
        for (int a = 0; a < 3; ++a) {
            c[static_cast<size_t>(a)] = floorDiv(at[a], grid_.n[a]);
            at[a] -= c[static_cast<size_t>(a)] * grid_.n[a];
        }
        const int32_t q = static_cast<int32_t>(grid_.index(at[0], at[1], at[2]));
        if (basin_[static_cast<size_t>(q)] < 0 || grid_.value(static_cast<size_t>(q)) <= above) continue;
        out[count++] = Corner{q, c, grid_.value(static_cast<size_t>(q))};
    }
    for (int m = 1; m < count; ++m)
        for (int q = m; q > 0 && (out[q].value > out[q - 1].value ||
                                  (out[q].value == out[q - 1].value && out[q].point < out[q - 1].point));
             --q)
            std::swap(out[q], out[q - 1]);
    return count;
}

// The grid climb from a corner, checked exactly while it runs within half a
// grid-cell diagonal of `clearance` (above that no straight step can dip
// below it).
bool Network::climbHolds(const Corner& from, double clearance) const {
    int32_t at = from.point;
    Wrap c = from.cell;
    while (grid_.value(static_cast<size_t>(at)) - grid_.diagonal / 2 < clearance + MARGIN && up_[static_cast<size_t>(at)] != at) {
        const int32_t next = up_[static_cast<size_t>(at)];
        const Wrap nextCell = c + wrapOf(upShift_[static_cast<size_t>(at)]);
        if (grid_.alongSegment(copyAt(at, c), copyAt(next, nextCell)) < clearance - TOUCH) return false;
        at = next, c = nextCell;
    }
    return true;
}

// A side of a bottleneck by the straight path along its normal: the first
// grid point above the bottleneck on that side, then its grid climb.
bool Network::landStraight(const Bottleneck& b, double sign, int32_t& node, Wrap& cell) const {
    const gemmi::Vec3 dir = b.normal * sign;
    const double floor = b.clearance - TOUCH;
    static const double steps[] = {0.5, 1, 1.5, 2, 3, 4, 6, 8};
    gemmi::Vec3 prev = b.centre;
    for (double s : steps) {
        const gemmi::Vec3 y = b.centre + dir * (s * grid_.edge);
        if (grid_.alongSegment(prev, y) < floor) return false;
        prev = y;
        // Above the bottleneck: a lower point may climb back up to it (on
        // the grid the bottleneck itself can top a basin).
        Corner corners[8];
        const int count = cornersAbove(y, b.clearance + MARGIN, corners);
        for (int m = 0; m < count; ++m) {
            const gemmi::Vec3 q = copyAt(corners[m].point, corners[m].cell);
            // On this side: near the bottleneck both sides share grid cells.
            if ((q - b.centre).dot(dir) <= 0 || grid_.alongSegment(y, q) < floor || !climbHolds(corners[m], b.clearance))
                continue;
            node = basin_[static_cast<size_t>(corners[m].point)];
            cell = corners[m].cell + wrapOf(lift_[static_cast<size_t>(corners[m].point)]);
            return true;
        }
    }
    return false;
}

// A side by climbing the clearance itself from just off the bottleneck, in
// straight steps checked exactly, to its maximum: that maximum's grid
// basin, or a node of its own when the grid has no point above the
// bottleneck there (a bump smaller than the grid, between bottlenecks).
bool Network::landByClimbing(const Bottleneck& b, double sign, int32_t& node, Wrap& cell) {
    const double floor = b.clearance - TOUCH;
    const gemmi::Vec3 off = b.centre + b.normal * (sign * 0.02);
    if (grid_.alongSegment(b.centre, off) < floor || !(grid_.at(off) > b.clearance)) return false;
    const Climb climb = climbFrom(grid_, off);
    if (climb.lowest < floor) return false;
    const gemmi::Vec3 p = climb.top;
    Wrap shift;
    const MaxKey key = keyOf(p, shift);
    if (auto known = maxima_.find(key); known != maxima_.end()) {
        node = known->second.first;
        cell = shift + known->second.second;
        return true;
    }
    Corner corners[8];
    const int count = cornersAbove(p, b.clearance + MARGIN, corners);
    for (int m = 0; m < count; ++m) {
        if (grid_.alongSegment(p, copyAt(corners[m].point, corners[m].cell)) < floor || !climbHolds(corners[m], b.clearance))
            continue;
        node = basin_[static_cast<size_t>(corners[m].point)];
        cell = corners[m].cell + wrapOf(lift_[static_cast<size_t>(corners[m].point)]);
        maxima_.emplace(key, std::make_pair(node, cell - shift));
        return true;
    }
    // A node of its own (the climb ends at the sphere touching four atoms
    // there, the same from every bottleneck).
    node = static_cast<int32_t>(nodeValue_.size());
    cell = shift;
    int base[3];
    grid_.cellOf(p, base);
    for (int a = 0; a < 3; ++a) base[a] = (base[a] % grid_.n[a] + grid_.n[a]) % grid_.n[a];
    nodeValue_.push_back(climb.clearance);
    nodeTop_.push_back(static_cast<int32_t>(grid_.index(base[0], base[1], base[2])));
    maxima_.emplace(key, std::make_pair(node, Wrap{}));
    return true;
}

// A maximum's key: its copy in the cell, to 1e-5 A; `shift` is the cell of p's copy.
Network::MaxKey Network::keyOf(const gemmi::Vec3& p, Wrap& shift) const {
    const gemmi::UnitCell& uc = grid_.clearance().framework().cell;
    const gemmi::Fractional f = uc.fractionalize(gemmi::Position(p));
    shift = Wrap{static_cast<int>(std::floor(f.x)), static_cast<int>(std::floor(f.y)), static_cast<int>(std::floor(f.z))};
    const gemmi::Vec3 inCell = p - uc.orthogonalize_difference(gemmi::Fractional(shift[0], shift[1], shift[2]));
    return MaxKey{std::llround(inCell.x * 1e5), std::llround(inCell.y * 1e5), std::llround(inCell.z * 1e5)};
}

// A basin whose grid maximum is no maximum of the clearance itself (the
// grid cut one hill in two, as along a ridge running between grid
// directions): the climb from its top, in straight steps checked exactly,
// ends in another basin's region; it joins that basin at the least
// clearance of the climb.
void Network::topEdges(std::vector<Edge>& out) {
    for (size_t b = 0; b < basinTop_.size(); ++b) {
        const size_t top = static_cast<size_t>(basinTop_[b]);
        if (grid_.value(top) < lowest_) continue;
        gemmi::Vec3 p = grid_.point(top);
        const gemmi::Vec3 start = p;
        double v = grid_.at(p), lowest = v;
        // Most often a higher grid point two steps away lies straight up the
        // ridge; else the climb.
        {
            int ijk[3];
            grid_.coordinates(top, ijk[0], ijk[1], ijk[2]);
            struct Up {
                float value;
                int32_t point;
                Wrap cell;
            };
            std::vector<Up> ups;
            for (int m = 0; m < 125; ++m) {
                const int d[3] = {m / 25 - 2, m / 5 % 5 - 2, m % 5 - 2};
                if (std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])}) != 2) continue;
                int at[3];
                Wrap c;
                for (int a = 0; a < 3; ++a) {
                    at[a] = ijk[a] + d[a];
                    c[static_cast<size_t>(a)] = floorDiv(at[a], grid_.n[a]);
                    at[a] -= c[static_cast<size_t>(a)] * grid_.n[a];
                }
                const int32_t q = static_cast<int32_t>(grid_.index(at[0], at[1], at[2]));
                if (grid_.value(static_cast<size_t>(q)) > grid_.value(top) && basin_[static_cast<size_t>(q)] >= 0)
                    ups.push_back(Up{grid_.value(static_cast<size_t>(q)), q, c});
            }
            std::sort(ups.begin(), ups.end(), [](const Up& x, const Up& y) {
                return x.value != y.value ? x.value > y.value : x.point < y.point;
            });
            double bestLowest = -1e300;
            const Up* best = nullptr;
            for (size_t m = 0; m < std::min<size_t>(ups.size(), 4); ++m) {
                const gemmi::Vec3 q = grid_.point(static_cast<size_t>(ups[m].point)) + grid_.step[0] * (ups[m].cell[0] * grid_.n[0]) +
                                      grid_.step[1] * (ups[m].cell[1] * grid_.n[1]) + grid_.step[2] * (ups[m].cell[2] * grid_.n[2]);
                const double along = grid_.alongSegment(start, q);
                if (along > bestLowest) bestLowest = along, best = &ups[m];
            }
            if (best && bestLowest >= v - grid_.edge / 2) {
                int32_t from = static_cast<int32_t>(b), to = basin_[static_cast<size_t>(best->point)];
                Wrap wrap = best->cell + wrapOf(lift_[static_cast<size_t>(best->point)]);
                if (from == to && isZero(wrap)) continue;
                normalise(from, to, wrap);
                out.push_back(Edge{bestLowest, from, to, wrap, true, start});
                continue;
            }
        }
        const Climb climb = climbFrom(grid_, start);
        p = climb.top;
        lowest = std::min(lowest, climb.lowest);
        Wrap shift;
        const MaxKey key = keyOf(p, shift);
        int32_t to;
        Wrap wrap;
        if (auto known = maxima_.find(key); known != maxima_.end()) {
            to = known->second.first;
            wrap = shift + known->second.second;
        } else {
            // The basin of the highest grid corner around the end, reached straight.
            Corner corners[8];
            if (cornersAbove(p, -1e30, corners) == 0) continue;
            lowest = std::min(lowest, grid_.alongSegment(p, copyAt(corners[0].point, corners[0].cell)));
            to = basin_[static_cast<size_t>(corners[0].point)];
            wrap = corners[0].cell + wrapOf(lift_[static_cast<size_t>(corners[0].point)]);
            maxima_.emplace(key, std::make_pair(to, wrap - shift));
        }
        int32_t from = static_cast<int32_t>(b);
        if (from == to && isZero(wrap)) continue;
        normalise(from, to, wrap);
        out.push_back(Edge{lowest, from, to, wrap, true, start});
    }
}

double Network::periodicDistance(const gemmi::Vec3& p, const gemmi::Vec3& q) const {
    const gemmi::UnitCell& cell = grid_.clearance().framework().cell;
    gemmi::Fractional f = cell.fractionalize_difference(gemmi::Position(p - q));
    f.x -= std::round(f.x), f.y -= std::round(f.y), f.z -= std::round(f.z);
    return cell.orthogonalize_difference(f).length();
}

template <class OnLoop>
void Network::join(double level, std::vector<int32_t>& parent, std::vector<Wrap>& offset, std::vector<WrapLattice>& lattice,
                   OnLoop onLoop) const {
    const size_t count = nodeValue_.size();
    parent.resize(count);
    std::iota(parent.begin(), parent.end(), 0);
    offset.assign(count, Wrap{});
    lattice.assign(count, WrapLattice{});
    std::vector<int32_t> top(count), size(count, 1);
    std::iota(top.begin(), top.end(), 0);
    auto find = [&](int32_t x, Wrap& off) {
        off = Wrap{};
        int32_t r = x;
        while (parent[static_cast<size_t>(r)] != r) off = off + offset[static_cast<size_t>(r)], r = parent[static_cast<size_t>(r)];
        Wrap rest = off;
        for (int32_t y = x; y != r && parent[static_cast<size_t>(y)] != r;) {
            const int32_t next = parent[static_cast<size_t>(y)];
            const Wrap own = offset[static_cast<size_t>(y)];
            parent[static_cast<size_t>(y)] = r, offset[static_cast<size_t>(y)] = rest;
            rest = rest - own;
            y = next;
        }
        return r;
    };
    auto higher = [&](int32_t a, int32_t b) {
        const double va = nodeValue_[static_cast<size_t>(a)], vb = nodeValue_[static_cast<size_t>(b)];
        return va != vb ? va > vb : a < b;
    };
    for (const Edge& e : edges_) {
        if (e.weight < level - TOUCH) break;
        Wrap oa, ob;
        const int32_t ra = find(e.from, oa), rb = find(e.to, ob);
        const Wrap lift = oa + e.wrap - ob;  // rb's copy in ra's frame
        if (ra != rb) {
            int32_t keep = ra, gone = rb;
            Wrap off = lift;
            if (size[static_cast<size_t>(ra)] < size[static_cast<size_t>(rb)]) keep = rb, gone = ra, off = -lift;
            parent[static_cast<size_t>(gone)] = keep;
            offset[static_cast<size_t>(gone)] = off;
            size[static_cast<size_t>(keep)] += size[static_cast<size_t>(gone)];
            if (higher(top[static_cast<size_t>(gone)], top[static_cast<size_t>(keep)])) top[static_cast<size_t>(keep)] = top[static_cast<size_t>(gone)];
            const WrapLattice from = lattice[static_cast<size_t>(gone)];
            const unsigned before = lattice[static_cast<size_t>(keep)].axes();
            for (int r = 0; r < from.rank; ++r) lattice[static_cast<size_t>(keep)].add(from.basis[static_cast<size_t>(r)]);
            if (lattice[static_cast<size_t>(keep)].axes() != before)
                onLoop(e, keep, lattice[static_cast<size_t>(keep)], nodeTop_[static_cast<size_t>(top[static_cast<size_t>(keep)])]);
            continue;
        }
        WrapLattice& l = lattice[static_cast<size_t>(ra)];
        if (!l.adds(lift)) continue;
        l.add(lift);
        onLoop(e, ra, l, nodeTop_[static_cast<size_t>(top[static_cast<size_t>(ra)])]);
    }
    // Leave every basin pointing at its root.
    for (size_t b = 0; b < count; ++b) {
        Wrap o;
        find(static_cast<int32_t>(b), o);
    }
}

Parts Network::partsAt(double level) const {
    std::vector<int32_t> parent;
    std::vector<Wrap> offset;
    std::vector<WrapLattice> lattice;
    join(level, parent, offset, lattice, [](const Edge&, int32_t, const WrapLattice&, int32_t) {});
    Parts p;
    p.level = level;
    p.ofBasin.assign(basinTop_.size(), -1);
    std::map<int32_t, int32_t> part;
    for (size_t b = 0; b < basinTop_.size(); ++b) {
        if (grid_.value(static_cast<size_t>(basinTop_[b])) < level) continue;
        const int32_t root = parent[b];
        auto [it, fresh] = part.emplace(root, static_cast<int32_t>(p.rank.size()));
        if (fresh) {
            p.rank.push_back(lattice[static_cast<size_t>(root)].rank);
            p.axes.push_back(lattice[static_cast<size_t>(root)].axes());
            p.maxRank = std::max(p.maxRank, p.rank.back());
            p.allAxes |= p.axes.back();
        }
        p.ofBasin[b] = it->second;
    }
    return p;
}

}  // namespace pores
