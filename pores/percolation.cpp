// The sweep. Grid points are taken from the highest clearance down; each
// joins its six neighbours' parts. A part's root is its highest point, and
// every point keeps its offset: the whole-cell translation from its root's
// copy to its own copy in the part as it stretches over the cells. A join
// of a part with itself whose offsets disagree is a loop around the
// periodic boundary: its translation goes into the part's wrap lattice.
//
// The grid decides a join by itself when the joining point's value lies at
// least half a grid step above the level: two neighbours of clearance >= t
// have a segment of clearance >= t - step/2 between them. Joins between
// points lower than that (down to one grid-cell diagonal below the level,
// where a real passage may still show) are decided by the exact bottleneck
// nearest the joining point: a sphere touching three atoms, from which the
// free path leads, in both directions along its normal, to points of the
// two parts that the grid vouches for. The join is made when that sphere is
// at least the level.
#include "pores/percolation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace pores {

namespace {

Wrap operator+(const Wrap& a, const Wrap& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Wrap operator-(const Wrap& a, const Wrap& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Wrap operator-(const Wrap& a) { return {-a[0], -a[1], -a[2]}; }
bool isZero(const Wrap& w) { return w[0] == 0 && w[1] == 0 && w[2] == 0; }

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

constexpr double MARGIN = 1e-4;     // the float grid values against the exact level
constexpr double TOUCH = 1e-9;      // an exact sphere this close to the level passes it
constexpr double PASS_STEP = 1e-6;  // the resolution of a passage radius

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

Percolation::Percolation(const ClearanceGrid& grid, double lowest) : grid_(grid), lowest_(lowest) {
    const std::vector<float>& v = grid.values();
    top_ = v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    const double threshold = lowest - grid.diagonal - 2 * MARGIN - 2 * BUCKET;
    // Counting sort by group of buckets, index order within a group.
    const int groups = std::max(1, static_cast<int>(std::floor((top_ - threshold) / BUCKET)) / BAND_GROUP + 2);
    groupStart_.assign(static_cast<size_t>(groups) + 1, 0);
    for (size_t x = 0; x < v.size(); ++x)
        if (v[x] >= threshold) ++groupStart_[static_cast<size_t>(bucketOf(static_cast<int32_t>(x)) / BAND_GROUP) + 1];
    for (size_t b = 1; b < groupStart_.size(); ++b) groupStart_[b] += groupStart_[b - 1];
    order_.resize(static_cast<size_t>(groupStart_.back()));
    std::vector<int32_t> fill(groupStart_.begin(), groupStart_.end() - 1);
    for (size_t x = 0; x < v.size(); ++x)
        if (v[x] >= threshold)
            order_[static_cast<size_t>(fill[static_cast<size_t>(bucketOf(static_cast<int32_t>(x)) / BAND_GROUP)]++)] =
                static_cast<int32_t>(x);
    nodes_.assign(v.size(), Node{-1, Wrap{}});
}

int Percolation::bucketOf(int32_t x) const {
    return static_cast<int>(std::floor((top_ - grid_.value(static_cast<size_t>(x))) / BUCKET));
}

bool Percolation::older(int32_t a, int32_t b) const {
    int ba = bucketOf(a), bb = bucketOf(b);
    return ba != bb ? ba < bb : a < b;
}

int32_t Percolation::find(int32_t x, Wrap& off) {
    off = Wrap{};
    int32_t r = x;
    while (nodes_[static_cast<size_t>(r)].parent != r) {
        off = off + nodes_[static_cast<size_t>(r)].offset;
        r = nodes_[static_cast<size_t>(r)].parent;
    }
    Wrap rest = off;
    for (int32_t y = x; y != r && nodes_[static_cast<size_t>(y)].parent != r;) {
        Node& node = nodes_[static_cast<size_t>(y)];
        int32_t next = node.parent;
        Wrap own = node.offset;
        node.parent = r;
        node.offset = rest;
        rest = rest - own;
        y = next;
    }
    return r;
}

void Percolation::join(int32_t a, int32_t b, const Wrap& liftBinA) {
    int32_t keep = a, gone = b;
    Wrap lift = liftBinA;
    if (!older(a, b)) keep = b, gone = a, lift = -liftBinA;
    nodes_[static_cast<size_t>(gone)] = Node{keep, lift};
    auto it = lattices_.find(gone);
    if (it == lattices_.end()) return;
    WrapLattice from = it->second;
    lattices_.erase(it);
    WrapLattice& into = lattices_[keep];
    for (int r = 0; r < from.rank; ++r) into.add(from.basis[static_cast<size_t>(r)]);
}

// From a bottleneck along `dir`: the first grid point the grid vouches for
// (its value's bucket below certifiedBucket_) that a straight path of
// clearance >= floor reaches, and the cell of the copy reached.
bool Percolation::landOn(const gemmi::Vec3& from, const gemmi::Vec3& dir, double floor, double above, Landing& out) {
    static const double steps[] = {0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 24};
    gemmi::Vec3 prev = from;
    for (double s : steps) {
        double along = s * grid_.edge;
        if (along > 4.0 && s > 1) break;
        gemmi::Vec3 y = from + dir * along;
        if (grid_.alongSegment(prev, y) < floor) return false;
        prev = y;
        int base[3];
        grid_.cellOf(y, base);
        struct Corner {
            int32_t point;
            Wrap cell;
            float value;
        };
        Corner corners[8];
        int count = 0;
        for (int m = 0; m < 8; ++m) {
            int at[3] = {base[0] + (m & 1), base[1] + (m >> 1 & 1), base[2] + (m >> 2 & 1)};
            Wrap cell;
            int wrapped[3];
            for (int a = 0; a < 3; ++a) {
                cell[static_cast<size_t>(a)] = floorDiv(at[a], grid_.n[a]);
                wrapped[a] = at[a] - cell[static_cast<size_t>(a)] * grid_.n[a];
            }
            int32_t q = static_cast<int32_t>(grid_.index(wrapped[0], wrapped[1], wrapped[2]));
            if (nodes_[static_cast<size_t>(q)].parent < 0 || bucketOf(q) >= certifiedBucket_ || grid_.value(static_cast<size_t>(q)) < above)
                continue;
            corners[count++] = Corner{q, cell, grid_.value(static_cast<size_t>(q))};
        }
        for (int m = 1; m < count; ++m)  // highest first
            for (int q = m; q > 0 && (corners[q].value > corners[q - 1].value ||
                                      (corners[q].value == corners[q - 1].value && corners[q].point < corners[q - 1].point));
                 --q)
                std::swap(corners[q], corners[q - 1]);
        for (int m = 0; m < count; ++m) {
            gemmi::Vec3 q = grid_.point(static_cast<size_t>(corners[m].point)) + grid_.step[0] * (corners[m].cell[0] * grid_.n[0]) +
                            grid_.step[1] * (corners[m].cell[1] * grid_.n[1]) + grid_.step[2] * (corners[m].cell[2] * grid_.n[2]);
            // On this side of the bottleneck: near it both sides share grid cells.
            if ((q - from).dot(dir) <= 0) continue;
            if (grid_.alongSegment(y, q) >= floor) {
                out = Landing{corners[m].point, corners[m].cell};
                return true;
            }
        }
    }
    return false;
}

// The exact bottleneck of the join at grid point g: of parts rootA and
// rootB (a merge), or of rootA with itself along a translation that
// `lattice` lacks (a loop). The largest bottleneck near g whose two sides
// lead into those parts; found false when there is none within 4 A.
Percolation::Decision Percolation::decide(int32_t g, int32_t rootA, int32_t rootB, const WrapLattice* lattice) {
    const gemmi::Vec3 p = grid_.point(static_cast<size_t>(g));
    // The same two parts meet again and again around one window that does
    // not let the level through: its bottleneck is remembered.
    const std::pair<int32_t, int32_t> pair{std::min(rootA, rootB), std::max(rootA, rootB)};
    auto known = refused_.equal_range(pair);
    for (auto it = known.first; it != known.second; ++it)
        if (periodicDistance(p, it->second.centre) < grid_.diagonal + grid_.edge) return it->second;
    Decision d = decideAt(g, p, rootA, rootB, lattice);
    if (d.found && d.clearance < level_ - TOUCH) refused_.emplace(pair, d);
    return d;
}

double Percolation::periodicDistance(const gemmi::Vec3& p, const gemmi::Vec3& q) const {
    const gemmi::UnitCell& cell = grid_.clearance().framework().cell;
    gemmi::Fractional f = cell.fractionalize_difference(gemmi::Position(p - q));
    f.x -= std::round(f.x), f.y -= std::round(f.y), f.z -= std::round(f.z);
    return cell.orthogonalize_difference(f).length();
}

Percolation::Decision Percolation::decideAt(int32_t g, const gemmi::Vec3& p, int32_t rootA, int32_t rootB,
                                            const WrapLattice* lattice) {
    // A ridge the grid's six neighbours miss (a free path running
    // diagonally to the grid): two points the grid vouches for, one of each
    // part, around g, joined by a straight segment of clearance >= level.
    {
        struct Near {
            int32_t point, root;
            Wrap cell, lift;
            gemmi::Vec3 at;
        };
        std::vector<Near> around;
        int ijk[3];
        grid_.coordinates(static_cast<size_t>(g), ijk[0], ijk[1], ijk[2]);
        const double above = level_ + grid_.edge / 2 + MARGIN;
        for (int m = 0; m < 27; ++m) {
            const int at[3] = {ijk[0] + m / 9 - 1, ijk[1] + m / 3 % 3 - 1, ijk[2] + m % 3 - 1};
            Wrap cell;
            int wrapped[3];
            for (int a = 0; a < 3; ++a) {
                cell[static_cast<size_t>(a)] = floorDiv(at[a], grid_.n[a]);
                wrapped[a] = at[a] - cell[static_cast<size_t>(a)] * grid_.n[a];
            }
            const int32_t q = static_cast<int32_t>(grid_.index(wrapped[0], wrapped[1], wrapped[2]));
            if (nodes_[static_cast<size_t>(q)].parent < 0 || grid_.value(static_cast<size_t>(q)) < above) continue;
            Wrap lift;
            const int32_t root = find(q, lift);
            if (root != rootA && root != rootB) continue;
            around.push_back(Near{q, root, cell, lift, grid_.point(at[0], at[1], at[2])});
        }
        for (size_t x = 0; x < around.size(); ++x)
            for (size_t y = x + 1; y < around.size(); ++y) {
                const Near &plus = around[x], &minus = around[y];
                const Wrap w = plus.cell - minus.cell + minus.lift - plus.lift;
                if (lattice ? !lattice->adds(w) : plus.root == minus.root) continue;
                const double lowest = grid_.alongSegment(plus.at, minus.at);
                if (lowest < level_ - TOUCH) continue;
                Decision d;
                d.found = true;
                d.clearance = lowest;
                d.centre = (plus.at + minus.at) * 0.5;
                d.plus = plus.root, d.minus = minus.root, d.wrap = w;
                return d;
            }
    }
    for (double reach = grid_.diagonal + grid_.edge;; reach *= 2) {
        for (const Bottleneck& b : bottlenecksNear(grid_, p, reach)) {
            const double floor = std::min(b.clearance, level_) - TOUCH;
            // Points above the bottleneck by half a step were joined before
            // any grid path through it: their offsets are their own side's.
            const double above = std::max(b.clearance, level_) + grid_.edge / 2 + MARGIN;
            Landing plus, minus;
            if (!landOn(b.centre, b.normal, floor, above, plus) || !landOn(b.centre, -b.normal, floor, above, minus)) continue;
            Wrap op, om;
            int32_t rp = find(plus.point, op), rm = find(minus.point, om);
            Wrap w = plus.cell - minus.cell + om - op;
            if (lattice) {
                if (rp != rootA || rm != rootA || !lattice->adds(w)) continue;
            } else if (!((rp == rootA && rm == rootB) || (rp == rootB && rm == rootA))) {
                continue;
            }
            Decision d;
            d.found = true;
            d.clearance = b.clearance;
            d.centre = b.centre;
            d.plus = rp, d.minus = rm, d.wrap = w;
            return d;
        }
        if (reach > 4.0) break;
    }
    return Decision{};
}

// One edge of the grid, from g to its neighbour n whose copy next to g
// lies `shift` cells away: the join of their parts, or a loop of one part.
void Percolation::link(int32_t g, int32_t n, const Wrap& shift, bool vouched, bool& attached, SweepOutcome& out,
                       std::array<int32_t, 3>& completingRoot) {
    Wrap og, on;
    const int32_t rg = find(g, og), rn = find(n, on);
    const Wrap lift = og + shift - on;  // n's part as g's copy sees it
    const double level = level_;
    const float value = grid_.value(static_cast<size_t>(g));
    if (rg != rn) {
        if (!attached) {  // g alone so far: it becomes a point of n's part
            nodes_[static_cast<size_t>(g)] = Node{rn, on - shift};
            attached = true;
            return;
        }
        const bool realA = bucketOf(rg) < certifiedBucket_, realB = bucketOf(rn) < certifiedBucket_;
        if (!realA || !realB || vouched) {
            join(rg, rn, lift);
            return;
        }
        Decision d = decide(g, rg, rn, nullptr);
        if (d.found) {
            if (d.clearance >= level - TOUCH) join(d.minus, d.plus, d.wrap);
        } else {
            ++out.undecided;
            if (value >= level) join(rg, rn, lift);
        }
        return;
    }
    if (isZero(lift)) return;
    auto it = lattices_.find(rg);
    const WrapLattice current = it == lattices_.end() ? WrapLattice{} : it->second;
    if (!current.adds(lift)) return;
    if (bucketOf(rg) >= certifiedBucket_) return;  // a loop of points the grid cannot vouch for
    Wrap add = lift;
    // The first loop along an axis found in the band carries its exact
    // bottleneck; one the grid vouches for only says it lies above the band.
    Passage via{-1.0, grid_.point(static_cast<size_t>(g)), false};
    if (!vouched) {
        Decision d = decide(g, rg, rg, &current);
        if (d.found) {
            if (d.clearance < level - TOUCH) return;
            add = d.wrap;
            via = Passage{d.clearance, d.centre, true};
        } else {
            ++out.undecided;
            if (value < level) return;
        }
    }
    WrapLattice& lattice = lattices_[rg];
    lattice.add(add);
    out.rank = std::max(out.rank, lattice.rank);
    const unsigned fresh = lattice.axes() & ~out.axes;
    for (int a = 0; a < 3; ++a)
        if (fresh & (1u << a)) out.completing[static_cast<size_t>(a)] = via, completingRoot[static_cast<size_t>(a)] = rg;
    out.axes |= fresh;
}

// The neighbour of g along axis (dir -1 or +1), and the shift of its copy.
int32_t Percolation::neighbour(const int ijk[3], int axis, int dir, Wrap& shift) const {
    int at[3] = {ijk[0], ijk[1], ijk[2]};
    shift = Wrap{};
    at[axis] += dir;
    if (at[axis] < 0) at[axis] += grid_.n[axis], shift[static_cast<size_t>(axis)] = -1;
    if (at[axis] >= grid_.n[axis]) at[axis] -= grid_.n[axis], shift[static_cast<size_t>(axis)] = 1;
    return static_cast<int32_t>(grid_.index(at[0], at[1], at[2]));
}

SweepOutcome Percolation::sweep(double level) {
    auto traceStart = std::chrono::steady_clock::now();
    ++sweepCount_;
    for (int32_t x : touched_) nodes_[static_cast<size_t>(x)].parent = -1;
    touched_.clear();
    lattices_.clear();
    refused_.clear();
    level_ = level;
    const double stopValue = level - grid_.diagonal - MARGIN;
    const double certifiedValue = level + grid_.edge / 2 + MARGIN;
    certifiedBucket_ = static_cast<int>(std::max(-1.0, std::floor((top_ - certifiedValue) / BUCKET)));
    const int stopBucket = static_cast<int>(std::floor((top_ - stopValue) / BUCKET));
    SweepOutcome out;
    out.level = level;
    std::array<int32_t, 3> completingRoot{{-1, -1, -1}};
    // The points the grid vouches for, in index order (their order does not
    // change what they join).
    for (int32_t x = 0; x < static_cast<int32_t>(nodes_.size()); ++x)
        if (bucketOf(x) < certifiedBucket_) {
            nodes_[static_cast<size_t>(x)] = Node{x, Wrap{}};
            touched_.push_back(x);
        }
    for (int32_t g : touched_) {
        int ijk[3];
        grid_.coordinates(static_cast<size_t>(g), ijk[0], ijk[1], ijk[2]);
        bool attached = true;  // every vouched point is a part of its own already
        for (int axis = 0; axis < 3; ++axis) {
            Wrap shift;
            const int32_t n = neighbour(ijk, axis, 1, shift);
            if (nodes_[static_cast<size_t>(n)].parent < 0) continue;
            link(g, n, shift, true, attached, out, completingRoot);
        }
    }
    // The band, from the highest down by groups of buckets (index order
    // within one keeps memory near): joins decided at the bottlenecks.
    const int firstGroup = std::max(0, certifiedBucket_) / BAND_GROUP;
    const int lastGroup = std::min(static_cast<int>(groupStart_.size()) - 2, stopBucket / BAND_GROUP);
    for (int group = firstGroup; group <= lastGroup; ++group)
        for (int32_t at = groupStart_[static_cast<size_t>(group)]; at < groupStart_[static_cast<size_t>(group) + 1]; ++at) {
            const int32_t g = order_[static_cast<size_t>(at)];
            const int bucket = bucketOf(g);
            if (bucket < certifiedBucket_ || grid_.value(static_cast<size_t>(g)) < stopValue) continue;
            nodes_[static_cast<size_t>(g)] = Node{g, Wrap{}};
            touched_.push_back(g);
            bool attached = false;
            int ijk[3];
            grid_.coordinates(static_cast<size_t>(g), ijk[0], ijk[1], ijk[2]);
            for (int m = 0; m < 6; ++m) {
                Wrap shift;
                const int32_t n = neighbour(ijk, m / 2, m % 2 ? 1 : -1, shift);
                if (nodes_[static_cast<size_t>(n)].parent < 0 || n == g) continue;
                link(g, n, shift, false, attached, out, completingRoot);
            }
        }
    // A part's root is its highest point (to a bucket): joins keep the older root.
    for (int a = 0; a < 3; ++a)
        if (completingRoot[static_cast<size_t>(a)] >= 0) {
            Wrap o;
            out.completingTop[static_cast<size_t>(a)] = find(completingRoot[static_cast<size_t>(a)], o);
        }
    for (const auto& [root, lattice] : lattices_) out.rank = std::max(out.rank, lattice.rank);
    if (std::getenv("PORES_TRACE")) std::fprintf(stderr, "sweep %.6f: %zu points, axes %u rank %d, completing %.6f %.6f %.6f, %.3f s\n", level, touched_.size(), out.axes, out.rank, out.completing[0].clearance, out.completing[1].clearance, out.completing[2].clearance, std::chrono::duration<double>(std::chrono::steady_clock::now() - traceStart).count());
    done_[level] = out;
    return out;
}

int64_t Percolation::partOf(size_t point) {
    if (nodes_[point].parent < 0) return -1;
    Wrap o;
    return find(static_cast<int32_t>(point), o);
}

int Percolation::rankOf(int64_t part) const {
    auto it = lattices_.find(static_cast<int32_t>(part));
    return it == lattices_.end() ? 0 : it->second.rank;
}

// Every second grid point in each direction, joined from the highest down
// with no decisions: for each axis the point and value at which the region
// first wraps along it. A proposal for the exact search, never an answer.
std::array<Percolation::Proposal, 3> Percolation::coarseWraps() {
    std::array<Proposal, 3> found{};
    const int m[3] = {grid_.n[0] / 2, grid_.n[1] / 2, grid_.n[2] / 2};
    const size_t count = static_cast<size_t>(m[0]) * m[1] * m[2];
    auto fine = [&](size_t c) {
        const int k = static_cast<int>(c % m[2]), j = static_cast<int>(c / m[2] % m[1]),
                  i = static_cast<int>(c / (static_cast<size_t>(m[1]) * m[2]));
        return grid_.index(2 * i, 2 * j, 2 * k);
    };
    std::vector<std::pair<float, int32_t>> order;
    for (size_t c = 0; c < count; ++c) {
        float v = grid_.value(fine(c));
        if (v >= lowest_) order.emplace_back(v, static_cast<int32_t>(c));
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<int32_t> parent(count, -1);
    std::vector<Wrap> offset(count);
    std::unordered_map<int32_t, WrapLattice> lattices;
    auto findRoot = [&](int32_t x, Wrap& off) {
        off = Wrap{};
        int32_t r = x;
        while (parent[static_cast<size_t>(r)] != r) off = off + offset[static_cast<size_t>(r)], r = parent[static_cast<size_t>(r)];
        Wrap rest = off;
        for (int32_t y = x; y != r && parent[static_cast<size_t>(y)] != r;) {
            int32_t next = parent[static_cast<size_t>(y)];
            Wrap own = offset[static_cast<size_t>(y)];
            parent[static_cast<size_t>(y)] = r, offset[static_cast<size_t>(y)] = rest;
            rest = rest - own;
            y = next;
        }
        return r;
    };
    unsigned axes = 0;
    for (const auto& [value, c] : order) {
        if (axes == 7) break;
        parent[static_cast<size_t>(c)] = c;
        offset[static_cast<size_t>(c)] = Wrap{};
        const int ijk[3] = {static_cast<int>(c / (static_cast<size_t>(m[1]) * m[2])), static_cast<int>(c / m[2] % m[1]),
                            static_cast<int>(c % m[2])};
        for (int e = 0; e < 6; ++e) {
            const int axis = e / 2;
            int at[3] = {ijk[0], ijk[1], ijk[2]};
            Wrap shift{};
            at[axis] += e % 2 ? 1 : -1;
            if (at[axis] < 0) at[axis] += m[axis], shift[static_cast<size_t>(axis)] = -1;
            if (at[axis] >= m[axis]) at[axis] -= m[axis], shift[static_cast<size_t>(axis)] = 1;
            const int32_t n = static_cast<int32_t>((static_cast<size_t>(at[0]) * m[1] + at[1]) * m[2] + at[2]);
            if (parent[static_cast<size_t>(n)] < 0) continue;
            Wrap oc, on;
            const int32_t rc = findRoot(c, oc), rn = findRoot(n, on);
            const Wrap lift = oc + shift - on;
            if (rc != rn) {
                parent[static_cast<size_t>(rn)] = rc, offset[static_cast<size_t>(rn)] = lift;
                auto it = lattices.find(rn);
                if (it != lattices.end()) {
                    WrapLattice from = it->second;
                    lattices.erase(it);
                    WrapLattice& into = lattices[rc];
                    for (int r = 0; r < from.rank; ++r) into.add(from.basis[static_cast<size_t>(r)]);
                }
                continue;
            }
            WrapLattice& lattice = lattices[rc];
            if (!lattice.adds(lift)) continue;
            lattice.add(lift);
            const unsigned fresh = lattice.axes() & ~axes;
            for (int a = 0; a < 3; ++a)
                if (fresh & (1u << a)) found[static_cast<size_t>(a)] = Proposal{value, static_cast<int64_t>(fine(static_cast<size_t>(c)))};
            axes |= fresh;
        }
    }
    return found;
}

Passage Percolation::passageAlong(int axis, SweepOutcome* atTop) {
    const unsigned bit = 1u << axis;
    // Levels within 1e-9 of one already swept (one bottleneck found from
    // another axis) reuse its outcome.
    auto run = [&](double level) -> SweepOutcome {
        auto it = done_.lower_bound(level - 1e-9);
        if (it != done_.end() && it->first <= level + 1e-9) return it->second;
        return sweep(level);
    };
    if (!proposed_) proposals_ = coarseWraps(), proposed_ = true;
    // The first proposal: the exact bottleneck near the coarse grid's wrap
    // whose value is within that grid's error of it.
    // The proposals: the exact bottlenecks near the coarse grid's wrap
    // whose values lie within that grid's error of it, highest first; a
    // proposal that fails gives way to the next below it.
    std::vector<Passage> queue;
    const Proposal& coarse = proposals_[static_cast<size_t>(axis)];
    if (coarse.point >= 0) {
        const double diagonal = 2 * grid_.diagonal, edge = 2 * grid_.edge;
        for (const Bottleneck& b : bottlenecksNear(grid_, grid_.point(static_cast<size_t>(coarse.point)), diagonal + edge))
            if (b.clearance <= coarse.value + diagonal && b.clearance >= coarse.value - edge && b.clearance >= lowest_)
                queue.push_back(Passage{b.clearance, b.centre, true});
        if (queue.empty())
            queue.push_back(Passage{std::max(lowest_, static_cast<double>(coarse.value)), grid_.point(static_cast<size_t>(coarse.point)), false});
    }
    size_t next = 0;
    Passage pending = queue.empty() ? Passage{-1.0, gemmi::Vec3(), false} : queue[next++];
    // lo passes (once known), hi does not (nothing passes above the highest
    // grid value by more than a grid-cell diagonal). A passing sweep whose
    // band holds the bottleneck proposes it; else the interval is halved.
    // lo + PASS_STEP failing right above a bottleneck ends the search.
    double lo = lowest_, hi = top_ + grid_.diagonal + PASS_STEP;
    bool loKnown = false, triedAbove = false;
    Passage atLo{lowest_, gemmi::Vec3(), false};
    for (int round = 0; round < 64; ++round) {
        double level;
        bool proposed = false;
        if (pending.clearance >= (loKnown ? lo + PASS_STEP : lowest_) && pending.clearance < hi) {
            level = pending.clearance, proposed = true;
        } else if (!loKnown) {
            level = lowest_;
        } else if (atLo.exact && !triedAbove) {
            level = lo + PASS_STEP, triedAbove = true;
        } else if (hi - lo > 2 * PASS_STEP) {
            level = 0.5 * (lo + hi);
        } else {
            break;
        }
        const SweepOutcome s = run(level);
        if (s.axes & bit) {
            atLo = proposed ? pending : Passage{level, s.completing[static_cast<size_t>(axis)].centre, false};
            atLo.clearance = level;
            lo = level, loKnown = true;
            if (atTop) *atTop = s;
            pending = s.completing[static_cast<size_t>(axis)];
            triedAbove = false;
        } else {
            hi = level;
            pending.clearance = -1;
            while (next < queue.size() && !(queue[next].clearance < hi)) ++next;
            if (next < queue.size()) pending = queue[next++];
            if (level <= lowest_) return Passage{0.0, gemmi::Vec3(), false};  // nothing passes at all
            if (loKnown && level == lo + PASS_STEP) break;
        }
    }
    return atLo;
}

}  // namespace pores
