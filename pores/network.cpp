// The basins, their nodes and edges, and the one union-find over them.
//
// Nodes are the maxima of the clearance itself: each grid basin's top
// climbs (along the ridges, checked exactly) to one, and the basins that
// climb to the same maximum are one node; so are the maxima that climbs
// from bottlenecks reach where the grid has no point high enough. A
// basin whose climb crossed lower ground than its top stays a node of its
// own, joined to where the climb ended at the least clearance of the climb.
//
// An edge from the grid: neighbours p, q of two basins (or of one basin
// whose copies differ by a cell) have a straight segment of clearance >=
// min(value) - step/2 between them, so that radius certainly passes there.
// An edge from a bottleneck: from the sphere's centre a straight step
// along its normal to every grid point above it on each side and that
// point's grid climb, each segment checked exactly until the grid values
// lie half a grid-cell diagonal above the bottleneck (from then on no
// segment can dip below it); or, where that finds none, the climb of the
// clearance itself. Bottlenecks are looked for around the grid edge that
// crosses each neck highest, and around every node. An edge along a
// two-atom ridge: between two maxima nearest to the same two atoms (see
// arcBetween, faceWalk). The union-find then needs no grid value to order
// the exact edges.
#include "pores/network.h"

#include <algorithm>
#include <cmath>
#include <cstring>  // memcpy: a float's bits
#include <numeric>
#include <thread>
#include <set>
#include <unordered_map>

#include "companion/tool.h"
#include "pores/bins.h"
#include "pores/parallel.h"

namespace pores {

namespace {

constexpr double MARGIN = 1e-4;  // the float grid values against exact radii
constexpr double TOUCH = 1e-9;   // an exact sphere this close to a radius passes it
constexpr double M_PI_VALUE = 3.14159265358979323846;

Wrap operator+(const Wrap& a, const Wrap& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Wrap operator-(const Wrap& a, const Wrap& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Wrap operator-(const Wrap& a) { return {-a[0], -a[1], -a[2]}; }
bool isZero(const Wrap& w) { return w[0] == 0 && w[1] == 0 && w[2] == 0; }
Wrap wrapOf(const std::array<int8_t, 3>& s) { return {s[0], s[1], s[2]}; }

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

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

Network::Network(const ClearanceGrid& grid, double lowest, int threads) : grid_(grid), lowest_(lowest), threads_(threads) {
    climb();
    nameBasins();
    std::vector<Edge> fromGrid, fromBottlenecks;
    gridEdges(fromGrid);
    bottleneckEdges(fromGrid, fromBottlenecks, threads);
    faceEdges(fromBottlenecks);
    // The grid's edges between basins become edges between their nodes.
    for (Edge& e : fromGrid) {
        Wrap wrap = e.wrap + basinCell_[static_cast<size_t>(e.to)] - basinCell_[static_cast<size_t>(e.from)];
        int32_t from = basinNode_[static_cast<size_t>(e.from)], to = basinNode_[static_cast<size_t>(e.to)];
        if (from == to && isZero(wrap)) continue;
        normalise(from, to, wrap);
        edges_.push_back(Edge{e.weight, from, to, wrap, false, e.centre});
    }
    edges_.insert(edges_.end(), fromBottlenecks.begin(), fromBottlenecks.end());
    edges_.insert(edges_.end(), climbEdges_.begin(), climbEdges_.end());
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
    join(lowest, parent, offset, lattice, [&](const Edge& e, const WrapLattice& l, int32_t top) {
        const unsigned fresh = l.axes() & ~found;
        for (int a = 0; a < 3; ++a)
            if (fresh & (1u << a))
                along_[static_cast<size_t>(a)] = Passage{true, std::max(e.weight, lowest), e.centre, e.exact, top};
        found |= fresh;
    });
}

namespace {

// (value, index) as one number that orders as the pair does: the value's
// bits made monotonic (negative floats reversed; -0 taken as +0, which it
// equals), the index below them. Values are never NaN.
uint64_t climbKey(float value, uint32_t index) {
    uint32_t bits;
    const float v = value + 0.0f;  // -0 -> +0
    std::memcpy(&bits, &v, sizeof bits);
    bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return (static_cast<uint64_t>(bits) << 32) | index;
}

}  // namespace

// Every point of clearance >= lowest - diagonal climbs to its highest
// neighbour of 26 (value, then index: no ties, so no cycles).
void Network::climb() {
    const size_t n = grid_.size();
    const float floor = static_cast<float>(lowest_ - grid_.diagonal - MARGIN);
    up_.assign(n, -1);
    upShift_.assign(n, {0, 0, 0});
    // Tile by tile: the tile's points and the ring of points around it
    // (6^3, wrapped, with their cell shifts) keyed once, then every point's
    // 26 neighbours read from those keys.
    constexpr int T = ClearanceGrid::TILE, W = T + 2, TILE_POINTS = T * T * T;
    // The 26 neighbours m = 9 di + 3 dj + dk (each d in 0..2, m != 13) and
    // their places in the keys relative to the point's.
    static constexpr auto NEIGHBOURS = [] {
        struct Table {
            int m[26];
            std::ptrdiff_t offset[26];
        } t{};
        for (int m = 0, k = 0; m < 27; ++m)
            if (m != 13) {
                t.m[k] = m;
                t.offset[k] = (m / 9 - 1) * W * W + (m / 3 % 3 - 1) * W + (m % 3 - 1);
                ++k;
            }
        return t;
    }();
    static constexpr const int* NEIGHBOUR_M = NEIGHBOURS.m;
    static constexpr const std::ptrdiff_t* NEIGHBOUR_OFFSET = NEIGHBOURS.offset;
    parallelRanges(n, threads_, [&](size_t first, size_t end) {
    uint64_t keys[W * W * W];  // local (li, lj, lk) at (li * W + lj) * W + lk
    int around[3][W];     // per axis: the wrapped coordinate of local -1 .. T
    int8_t shift[3][W];   // and its cell shift
    for (size_t tileFirst = first / TILE_POINTS * TILE_POINTS; tileFirst < end; tileFirst += TILE_POINTS) {
        const size_t from = std::max(first, tileFirst), to = std::min(end, tileFirst + TILE_POINTS);
        bool any = false;
        for (size_t x = from; x < to && !any; ++x) any = grid_.value(x) >= floor;
        if (!any) continue;
        int base[3];
        grid_.coordinates(tileFirst, base[0], base[1], base[2]);
        for (int a = 0; a < 3; ++a)
            for (int l = 0; l < W; ++l) {
                int c = base[a] + l - 1;
                shift[a][l] = 0;
                if (c < 0) c += grid_.n[a], shift[a][l] = -1;
                if (c >= grid_.n[a]) c -= grid_.n[a], shift[a][l] = 1;
                around[a][l] = c;
            }
        for (int li = 0; li < W; ++li)
            for (int lj = 0; lj < W; ++lj)
                for (int lk = 0; lk < W; ++lk) {
                    const size_t q = grid_.index(around[0][li], around[1][lj], around[2][lk]);
                    keys[(li * W + lj) * W + lk] = climbKey(grid_.value(q), static_cast<uint32_t>(q));
                }
        for (size_t x = from; x < to; ++x) {  // in memory order
            if (grid_.value(x) < floor) continue;
            const int local = static_cast<int>(x - tileFirst);
            const int pi = local / (T * T) + 1, pj = local / T % T + 1, pk = local % T + 1;
            // The highest by (value, index) as one key compared once, without
            // a branch on the values (which a climb cannot predict), in two
            // chains side by side; the keys are distinct, so the higher of
            // the two is the maximum of all.
            const uint64_t* at = keys + (pi * W + pj) * W + pk;
            uint64_t bestKey = *at, otherKey = *at;
            int bestM = 13, otherM = 13;
            for (int k = 0; k < 26; k += 2) {
                const uint64_t key = at[NEIGHBOUR_OFFSET[k]], next = at[NEIGHBOUR_OFFSET[k + 1]];
                bestM = key > bestKey ? NEIGHBOUR_M[k] : bestM;
                bestKey = key > bestKey ? key : bestKey;
                otherM = next > otherKey ? NEIGHBOUR_M[k + 1] : otherM;
                otherKey = next > otherKey ? next : otherKey;
            }
            if (otherKey > bestKey) bestKey = otherKey, bestM = otherM;
            up_[x] = static_cast<int32_t>(bestKey & 0xffffffffu);
            upShift_[x] = {shift[0][pi + bestM / 9 - 1], shift[1][pj + bestM / 3 % 3 - 1], shift[2][pk + bestM % 3 - 1]};
        }
    }
    });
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

Network::MaxKey Network::keyOf(const gemmi::Vec3& p, Wrap& shift) const {
    const gemmi::UnitCell& uc = grid_.clearance().framework().cell;
    const gemmi::Fractional f = uc.fractionalize(gemmi::Position(p));
    shift = Wrap{static_cast<int>(std::floor(f.x)), static_cast<int>(std::floor(f.y)), static_cast<int>(std::floor(f.z))};
    const gemmi::Vec3 inCell = p - uc.orthogonalize_difference(gemmi::Fractional(shift[0], shift[1], shift[2]));
    return MaxKey{std::llround(inCell.x * 1e5), std::llround(inCell.y * 1e5), std::llround(inCell.z * 1e5)};
}

// The node of the maximum a climb ended at (p, in the caller's frame): the
// node's copy as the caller sees it goes to `cell`.
int32_t Network::nodeAt(const gemmi::Vec3& p, double value, bool exact, Wrap& cell) {
    Wrap shift;
    const MaxKey key = keyOf(p, shift);
    auto [it, fresh] = maxima_.emplace(key, static_cast<int32_t>(nodeValue_.size()));
    if (fresh) {
        // Its grid point: the highest corner of the grid cell it lies in.
        Corner corners[8];
        int32_t top = -1;
        if (cornersAbove(p, -1e30, corners) > 0) {
            top = corners[0].point;
        } else {
            int base[3];
            grid_.cellOf(p, base);
            for (int a = 0; a < 3; ++a) base[a] = (base[a] % grid_.n[a] + grid_.n[a]) % grid_.n[a];
            top = static_cast<int32_t>(grid_.index(base[0], base[1], base[2]));
        }
        nodeValue_.push_back(value);
        nodeTop_.push_back(top);
        nodeExact_.push_back(exact);
        const gemmi::UnitCell& uc = grid_.clearance().framework().cell;
        nodePlace_.push_back(p - uc.orthogonalize_difference(gemmi::Fractional(shift[0], shift[1], shift[2])));
    }
    cell = shift;
    return it->second;
}

// Each basin's node: the maximum its top climbs to.
void Network::nameBasins() {
    basinNode_.assign(basinTop_.size(), -1);
    basinCell_.assign(basinTop_.size(), Wrap{});
    // The climbs, shared out; then their maxima named in basin order.
    std::vector<Climb> climbs(basinTop_.size());
    parallelRanges(basinTop_.size(), threads_, [&](size_t first, size_t end) {
        for (size_t b = first; b < end; ++b)
            if (grid_.value(static_cast<size_t>(basinTop_[b])) >= lowest_)
                climbs[b] = climbFrom(grid_, grid_.point(static_cast<size_t>(basinTop_[b])));
    });
    for (size_t b = 0; b < basinTop_.size(); ++b) {
        const int32_t top = basinTop_[b];
        const double value = grid_.value(static_cast<size_t>(top));
        if (value < lowest_) {  // never free: a node of its own
            basinNode_[b] = static_cast<int32_t>(nodeValue_.size());
            nodeValue_.push_back(value);
            nodeTop_.push_back(top);
            nodeExact_.push_back(false);
            nodePlace_.push_back(gemmi::Vec3(NAN, NAN, NAN));  // no climb: no maximum known
            continue;
        }
        const Climb& c = climbs[b];
        if (c.lowest >= value - 1e-7) {
            basinNode_[b] = nodeAt(c.top, c.clearance, c.exact, basinCell_[b]);
            continue;
        }
        // The climb crossed lower ground than the top (a step over a dip):
        // the basin stays a node of its own, joined to where the climb
        // ended at the least clearance along it.
        const int32_t own = static_cast<int32_t>(nodeValue_.size());
        basinNode_[b] = own;
        nodeValue_.push_back(value);
        nodeTop_.push_back(top);
        nodeExact_.push_back(false);
        nodePlace_.push_back(gemmi::Vec3(NAN, NAN, NAN));
        Wrap cell;
        int32_t to = nodeAt(c.top, c.clearance, c.exact, cell);
        int32_t from = own;
        normalise(from, to, cell);
        climbEdges_.push_back(Edge{c.lowest, from, to, cell, true, grid_.point(static_cast<size_t>(top))});
    }
}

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

// A side of a bottleneck by the straight path along its normal: every
// grid point above the bottleneck on that side that the path reaches (each
// a real connection at the bottleneck's radius; a bump next to the
// bottleneck may hold the first, the region behind it the next), then its
// grid climb. At most one landing per node.
void Network::landStraight(const Bottleneck& b, double sign, std::vector<Landing>& out) const {
    const gemmi::Vec3 dir = b.normal * sign;
    const double floor = b.clearance - TOUCH;
    // Steps of half a grid step, then longer, out to 4 A; the walk goes on
    // past the first landing (and past points no grid point near lies
    // above the bottleneck) while the line keeps above the bottleneck.
    gemmi::Vec3 prev = b.centre;
    for (double along = 0.5 * grid_.edge; along <= 4.0; along += std::max(0.5 * grid_.edge, 0.25 * along)) {
        const gemmi::Vec3 y = b.centre + dir * along;
        if (grid_.alongSegment(prev, y) < floor) return;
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
            const int32_t basin = basin_[static_cast<size_t>(corners[m].point)];
            const Landing l{basinNode_[static_cast<size_t>(basin)],
                            corners[m].cell + wrapOf(lift_[static_cast<size_t>(corners[m].point)]) + basinCell_[static_cast<size_t>(basin)]};
            if (std::none_of(out.begin(), out.end(), [&](const Landing& o) { return o.node == l.node && o.cell == l.cell; }))
                out.push_back(l);
            break;  // one corner a step
        }
        // Half a grid-cell diagonal above the bottleneck every grid point
        // around lies above it too: the region behind is reached.
        if (!out.empty() && grid_.at(y) > b.clearance + grid_.diagonal) return;
    }
}

// A side by climbing the clearance itself from just off the bottleneck to
// its maximum (a bump smaller than the grid, between bottlenecks, has no
// grid point above the bottleneck).
bool Network::landByClimbing(const Bottleneck& b, double sign, std::vector<Landing>& out) {
    const double floor = b.clearance - TOUCH;
    const gemmi::Vec3 off = b.centre + b.normal * (sign * 0.02);
    if (grid_.alongSegment(b.centre, off) < floor || !(grid_.at(off) > b.clearance)) return false;
    const Climb climb = climbFrom(grid_, off);
    if (climb.lowest < floor) return false;
    Landing l;
    l.node = nodeAt(climb.top, climb.clearance, climb.exact, l.cell);
    out.push_back(l);
    return true;
}

// The bottlenecks around every grid edge that could matter, each found
// once, with the nodes its two sides lead to.
// The bottlenecks within `reach` of the given points, each once (by value
// and place in the cell; the same one found from several points is kept
// once, whichever list it came in).
std::vector<Bottleneck> Network::searchBottlenecks(const std::vector<gemmi::Vec3>& at, double reach, int threads,
                                                   std::set<std::array<long long, 4>>& seen) const {
    const int t = std::max(1, std::min(threads, 64));
    std::vector<std::vector<Bottleneck>> found(static_cast<size_t>(t));
    auto work = [&](size_t first) {
        for (size_t k = first; k < at.size(); k += static_cast<size_t>(t))
            for (const Bottleneck& b : bottlenecksNear(grid_, at[k], reach))
                if (b.clearance >= lowest_ - TOUCH) found[first].push_back(b);
    };
    if (t == 1 || at.size() < 64) {
        for (size_t w = 0; w < static_cast<size_t>(t); ++w) work(w);
    } else {
        std::vector<std::thread> pool;
        for (int w = 0; w < t; ++w) pool.emplace_back(work, static_cast<size_t>(w));
        for (std::thread& th : pool) th.join();
    }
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
    // Whole order: the one kept does not depend on how the search was shared out.
    std::sort(all.begin(), all.end(), [](const Keyed& x, const Keyed& y) {
        if (x.key != y.key) return x.key < y.key;
        const double a[7] = {x.b.clearance, x.b.centre.x, x.b.centre.y, x.b.centre.z, x.b.normal.x, x.b.normal.y, x.b.normal.z};
        const double b[7] = {y.b.clearance, y.b.centre.x, y.b.centre.y, y.b.centre.z, y.b.normal.x, y.b.normal.y, y.b.normal.z};
        return std::lexicographical_compare(a, a + 7, b, b + 7);
    });
    std::vector<Bottleneck> out;
    for (const Keyed& k : all)
        if (seen.insert(k.key).second) out.push_back(k.b);
    return out;
}

// The bottlenecks around every grid edge that could matter, then around
// every maximum (a bump smaller than the grid, and the bottlenecks beside
// it, have no grid edge near), and around each new maximum their sides
// climb to, with the nodes each bottleneck's two sides lead to.
void Network::bottleneckEdges(const std::vector<Edge>& grid, std::vector<Edge>& out, int threads) {
    std::set<std::array<long long, 4>> seen;
    std::vector<gemmi::Vec3> at;
    for (const Edge& e : grid)
        if (e.weight + grid_.edge / 2 + grid_.diagonal >= lowest_ - MARGIN) at.push_back(e.centre);
    std::vector<Bottleneck> found = searchBottlenecks(at, grid_.diagonal + grid_.edge, threads, seen);
    size_t known = 0;  // nodes searched around so far
    std::vector<Landing> plus, minus;
    for (int round = 0; round < 4; ++round) {
        for (const Bottleneck& b : found) {
            plus.clear(), minus.clear();
            landStraight(b, 1.0, plus);
            if (plus.empty() && !landByClimbing(b, 1.0, plus)) continue;
            landStraight(b, -1.0, minus);
            if (minus.empty() && !landByClimbing(b, -1.0, minus)) continue;
            // Every pair of landings across the bottleneck is joined through it.
            for (const Landing& p : plus)
                for (const Landing& m : minus) {
                    int32_t from = p.node, to = m.node;
                    Wrap wrap = m.cell - p.cell;
                    if (from == to && isZero(wrap)) continue;
                    normalise(from, to, wrap);
                    out.push_back(Edge{b.clearance, from, to, wrap, true, b.centre});
                }
        }
        at.clear();
        for (size_t n = known; n < nodeValue_.size(); ++n)
            if (!std::isnan(nodePlace_[n].x) && nodeValue_[n] >= lowest_) at.push_back(nodePlace_[n]);
        known = nodeValue_.size();
        if (at.empty()) break;
        found = searchBottlenecks(at, 1.0, threads, seen);
        if (found.empty()) break;
    }
    bottlenecks_ = seen.size();
}

// Two maxima on the ridge where the same two atoms are nearest: there the
// clearance depends only on the distance from the line through the two
// atoms, so an arc around that line at the first maximum's distance, then
// a straight step, joins them with no bottleneck between (common where a
// mirror plane runs between two atoms). The arc's least clearance is
// exact: along a circle the distance to a point is least at one of its
// ends or opposite the point's own direction.
double Network::arcBetween(const gemmi::Vec3& p, double valueP, const gemmi::Vec3& q, const Image& a, const Image& b) const {
    const gemmi::Vec3 axis = (b.centre - a.centre).normalized();
    const gemmi::Vec3 foot = a.centre + axis * (p - a.centre).dot(axis);
    const gemmi::Vec3 toP = p - foot;
    const double rho = toP.length();
    if (!(rho > 1e-6)) return -1e300;
    const gemmi::Vec3 e1 = toP / rho, e2 = axis.cross(e1);
    const gemmi::Vec3 toQ = q - (a.centre + axis * (q - a.centre).dot(axis));
    const double theta = std::atan2(toQ.dot(e2), toQ.dot(e1));
    std::vector<Image> near = grid_.clearance().near(foot, rho + valueP);
    double best = -1e300;
    for (double turn : {theta, theta - std::copysign(2 * M_PI_VALUE, theta)}) {
        double lowest = valueP;
        for (const Image& k : near) {
            if ((k.centre - a.centre).length() < 1e-6 || (k.centre - b.centre).length() < 1e-6) continue;
            const gemmi::Vec3 d = foot - k.centre;
            const double A = d.dot(e1), B = d.dot(e2), base = d.length_sq() + rho * rho;
            double g = std::min(A, A * std::cos(turn) + B * std::sin(turn));
            const double lowAt = std::atan2(B, A) + M_PI_VALUE;  // where A cos t + B sin t is least
            for (double t : {lowAt, lowAt - 2 * M_PI_VALUE, lowAt - 4 * M_PI_VALUE, lowAt + 2 * M_PI_VALUE})
                if ((turn >= 0 && t >= 0 && t <= turn) || (turn < 0 && t <= 0 && t >= turn))
                    g = std::min(g, A * std::cos(t) + B * std::sin(t));
            lowest = std::min(lowest, std::sqrt(std::max(0.0, base + 2 * rho * g)) - k.radius);
        }
        const gemmi::Vec3 turned = foot + (e1 * std::cos(turn) + e2 * std::sin(turn)) * rho;
        lowest = std::min(lowest, grid_.alongSegment(turned, q));
        best = std::max(best, lowest);
    }
    return best;
}

// The same by the edges around the face of the two atoms: the points
// where a third and fourth atom are as near as the two (the face's
// corners, found exactly), in order around it; between two corners sharing
// a third atom, the face's edge, whose least clearance is where it crosses
// the plane of its three atoms (if it does between them) or else at a
// corner. The walk from p to q either way round; the better.
double Network::faceWalk(const gemmi::Vec3& p, const gemmi::Vec3& q, const Image& a, const Image& b) const {
    const gemmi::Vec3 mid = (p + q) * 0.5;
    const double here = grid_.at(mid);
    std::vector<Image> near = grid_.clearance().near(mid, here + 1.0 + (p - q).length());
    std::vector<const Image*> others;
    for (const Image& k : near)
        if ((k.centre - a.centre).length() > 1e-6 && (k.centre - b.centre).length() > 1e-6) others.push_back(&k);
    if (others.size() > 12) others.resize(12);
    struct FaceCorner {
        gemmi::Vec3 at;
        double value;
        int k, l;  // the other two atoms, as indices into `others`
        double angle;
    };
    std::vector<FaceCorner> corners;
    const Ball A{a.centre, a.radius}, B{b.centre, b.radius};
    for (size_t k = 0; k < others.size(); ++k)
        for (size_t l = k + 1; l < others.size(); ++l) {
            Tangent t[2];
            const int n = tangentToFour(A, B, Ball{others[k]->centre, others[k]->radius}, Ball{others[l]->centre, others[l]->radius}, t);
            for (int m = 0; m < n; ++m)
                if ((t[m].centre - mid).length() < 3.0 && grid_.at(t[m].centre) >= t[m].clearance - 1e-9)
                    corners.push_back(FaceCorner{t[m].centre, t[m].clearance, static_cast<int>(k), static_cast<int>(l), 0});
        }
    if (corners.size() < 2) return -1e300;
    // Around the face's own middle, in the plane across the two atoms.
    const gemmi::Vec3 axis = (b.centre - a.centre).normalized();
    gemmi::Vec3 centroid;
    for (const FaceCorner& c : corners) centroid += c.at;
    centroid = centroid / static_cast<double>(corners.size());
    gemmi::Vec3 e1 = (p - centroid) - axis * (p - centroid).dot(axis);
    if (!(e1.length() > 1e-9)) return -1e300;
    e1 = e1.normalized();
    const gemmi::Vec3 e2 = axis.cross(e1);
    for (FaceCorner& c : corners) c.angle = std::atan2((c.at - centroid).dot(e2), (c.at - centroid).dot(e1));
    std::sort(corners.begin(), corners.end(), [](const FaceCorner& x, const FaceCorner& y) { return x.angle < y.angle; });
    auto indexOf = [&](const gemmi::Vec3& x) {
        for (size_t m = 0; m < corners.size(); ++m)
            if ((corners[m].at - x).length() < 1e-4) return static_cast<int>(m);
        return -1;
    };
    const int from = indexOf(p), to = indexOf(q);
    if (from < 0 || to < 0 || from == to) return -1e300;
    // The least clearance of the face's edge between two corners in a row.
    auto edgeLow = [&](const FaceCorner& x, const FaceCorner& y) {
        double low = std::min(x.value, y.value);
        int shared = -1;
        for (int u : {x.k, x.l})
            if (u == y.k || u == y.l) shared = u;
        if (shared < 0) return std::min(low, -1e300 + 1);  // not one edge: no route this way
        Tangent t[2];
        const int n = tangentInPlane(A, B, Ball{others[static_cast<size_t>(shared)]->centre, others[static_cast<size_t>(shared)]->radius}, t);
        for (int m = 0; m < n; ++m) {
            // Between the two corners along the edge, and no atom nearer.
            const gemmi::Vec3 d = y.at - x.at;
            const double s = (t[m].centre - x.at).dot(d) / d.length_sq();
            if (s > 0 && s < 1 && grid_.at(t[m].centre) >= t[m].clearance - 1e-9) low = std::min(low, t[m].clearance);
        }
        return low;
    };
    const int count = static_cast<int>(corners.size());
    double best = -1e300;
    for (int dir : {1, -1}) {
        double low = corners[static_cast<size_t>(from)].value;
        for (int m = from; m != to;) {
            const int next = (m + dir + count) % count;
            low = std::min(low, edgeLow(corners[static_cast<size_t>(m)], corners[static_cast<size_t>(next)]));
            m = next;
        }
        best = std::max(best, low);
    }
    return best;
}

void Network::faceEdges(std::vector<Edge>& out) const {
    const gemmi::UnitCell& uc = grid_.clearance().framework().cell;
    struct Top {
        int32_t node;
        gemmi::Vec3 place;
        double value;
        std::vector<Image> atoms;  // the ones nearest it, at one distance
    };
    std::vector<Top> tops;
    for (size_t n = 0; n < nodeValue_.size(); ++n) {
        if (std::isnan(nodePlace_[n].x) || nodeValue_[n] < lowest_) continue;
        Top t{static_cast<int32_t>(n), nodePlace_[n], nodeValue_[n], {}};
        grid_.nearest(nodePlace_[n], 1e-7, t.atoms);
        if (t.atoms.size() >= 2) tops.push_back(std::move(t));
    }
    const double reach = 2.0;
    std::vector<gemmi::Fractional> fract;
    for (const Top& t : tops) {
        gemmi::Fractional f = uc.fractionalize(gemmi::Position(t.place));
        fract.emplace_back(f.x - std::floor(f.x), f.y - std::floor(f.y), f.z - std::floor(f.z));
    }
    const AtomBins bins(uc, fract, reach);
    for (size_t i = 0; i < tops.size(); ++i) {
        std::vector<std::pair<size_t, Wrap>> close;
        bins.forEachNear(gemmi::Position(tops[i].place), reach, [&](int j, int si, int sj, int sk) {
            if (static_cast<size_t>(j) >= i) close.push_back({static_cast<size_t>(j), Wrap{si, sj, sk}});
        });
        std::sort(close.begin(), close.end());
        for (const auto& [j, cellOf] : close) {
            {
                // The bins' shift is of the stored fractional copy, in [0, 1).
                gemmi::Fractional f = uc.fractionalize(gemmi::Position(tops[j].place));
                const Wrap shift{cellOf[0] - static_cast<int>(std::floor(f.x)), cellOf[1] - static_cast<int>(std::floor(f.y)),
                                 cellOf[2] - static_cast<int>(std::floor(f.z))};
                if (i == j && isZero(shift)) continue;
                const gemmi::Vec3 move = uc.orthogonalize_difference(gemmi::Fractional(shift[0], shift[1], shift[2]));
                const gemmi::Vec3 q = tops[j].place + move;
                if ((q - tops[i].place).length() > reach) continue;
                // The atoms both are nearest to.
                std::vector<const Image*> common;
                for (const Image& a : tops[i].atoms)
                    for (const Image& b : tops[j].atoms)
                        if ((a.centre - (b.centre + move)).length() < 1e-6) common.push_back(&a);
                double best = -1e300;
                for (size_t x = 0; x < common.size(); ++x)
                    for (size_t y = x + 1; y < common.size(); ++y)
                        best = std::max({best, arcBetween(tops[i].place, tops[i].value, q, *common[x], *common[y]),
                                         faceWalk(tops[i].place, q, *common[x], *common[y])});
                if (best < lowest_ - TOUCH) continue;
                int32_t from = tops[i].node, to = tops[j].node;
                Wrap wrap = shift;
                normalise(from, to, wrap);
                out.push_back(Edge{best, from, to, wrap, true, (tops[i].place + q) * 0.5});
            }
        }
    }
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
            if (higher(top[static_cast<size_t>(gone)], top[static_cast<size_t>(keep)]))
                top[static_cast<size_t>(keep)] = top[static_cast<size_t>(gone)];
            const WrapLattice from = lattice[static_cast<size_t>(gone)];
            const unsigned before = lattice[static_cast<size_t>(keep)].axes();
            for (int r = 0; r < from.rank; ++r) lattice[static_cast<size_t>(keep)].add(from.basis[static_cast<size_t>(r)]);
            if (lattice[static_cast<size_t>(keep)].axes() != before)
                onLoop(e, lattice[static_cast<size_t>(keep)], nodeTop_[static_cast<size_t>(top[static_cast<size_t>(keep)])]);
            continue;
        }
        WrapLattice& l = lattice[static_cast<size_t>(ra)];
        if (!l.adds(lift)) continue;
        l.add(lift);
        onLoop(e, l, nodeTop_[static_cast<size_t>(top[static_cast<size_t>(ra)])]);
    }
    // Leave every node pointing at its root.
    for (size_t b = 0; b < count; ++b) {
        Wrap o;
        find(static_cast<int32_t>(b), o);
    }
}

EmptySphere Network::highest() const {
    EmptySphere best{gemmi::Vec3(), -1e300, false};
    for (size_t n = 0; n < nodeValue_.size(); ++n)
        if (!std::isnan(nodePlace_[n].x) && nodeValue_[n] > best.clearance)
            best = EmptySphere{nodePlace_[n], nodeValue_[n], static_cast<bool>(nodeExact_[n])};
    return best;
}

Parts Network::partsAt(double level) const {
    std::vector<int32_t> parent;
    std::vector<Wrap> offset;
    std::vector<WrapLattice> lattice;
    join(level, parent, offset, lattice, [](const Edge&, const WrapLattice&, int32_t) {});
    Parts p;
    p.level = level;
    p.ofBasin.assign(basinTop_.size(), -1);
    // Every part with a maximum at the level counts for the ranks, even one
    // too thin for any grid point: the passages say the same.
    std::unordered_map<int32_t, int32_t> part;
    for (size_t node = 0; node < nodeValue_.size(); ++node) {
        if (nodeValue_[node] < level - TOUCH) continue;
        const WrapLattice& l = lattice[static_cast<size_t>(parent[node])];
        p.maxRank = std::max(p.maxRank, l.rank);
        p.allAxes |= l.axes();
    }
    for (size_t b = 0; b < basinTop_.size(); ++b) {
        if (grid_.value(static_cast<size_t>(basinTop_[b])) < level) continue;
        const int32_t root = parent[static_cast<size_t>(basinNode_[b])];
        auto [it, fresh] = part.emplace(root, static_cast<int32_t>(p.rank.size()));
        if (fresh) {
            p.rank.push_back(lattice[static_cast<size_t>(root)].rank);
            p.axes.push_back(lattice[static_cast<size_t>(root)].axes());
        }
        p.ofBasin[b] = it->second;
    }
    return p;
}

}  // namespace pores
