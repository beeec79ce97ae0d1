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
    // Counting sort by bucket, index order within one.
    const int buckets = std::max(1, static_cast<int>(std::floor((top_ - threshold) / BUCKET)) + 2);
    std::vector<int32_t> count(static_cast<size_t>(buckets) + 1, 0);
    for (size_t x = 0; x < v.size(); ++x)
        if (v[x] >= threshold) ++count[static_cast<size_t>(bucketOf(static_cast<int32_t>(x))) + 1];
    for (size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
    order_.resize(static_cast<size_t>(count.back()));
    for (size_t x = 0; x < v.size(); ++x)
        if (v[x] >= threshold) order_[static_cast<size_t>(count[static_cast<size_t>(bucketOf(static_cast<int32_t>(x)))]++)] = static_cast<int32_t>(x);
    parent_.assign(v.size(), -1);
    offset_.assign(v.size(), Wrap{});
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
    while (parent_[static_cast<size_t>(r)] != r) {
        off = off + offset_[static_cast<size_t>(r)];
        r = parent_[static_cast<size_t>(r)];
    }
    Wrap rest = off;
    for (int32_t y = x; y != r && parent_[static_cast<size_t>(y)] != r;) {
        int32_t next = parent_[static_cast<size_t>(y)];
        Wrap own = offset_[static_cast<size_t>(y)];
        parent_[static_cast<size_t>(y)] = r;
        offset_[static_cast<size_t>(y)] = rest;
        rest = rest - own;
        y = next;
    }
    return r;
}

void Percolation::join(int32_t a, int32_t b, const Wrap& liftBinA) {
    int32_t keep = a, gone = b;
    Wrap lift = liftBinA;
    if (!older(a, b)) keep = b, gone = a, lift = -liftBinA;
    parent_[static_cast<size_t>(gone)] = keep;
    offset_[static_cast<size_t>(gone)] = lift;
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
bool Percolation::landOn(const gemmi::Vec3& from, const gemmi::Vec3& dir, double floor, Landing& out) {
    const Clearance& c = grid_.clearance();
    static const double steps[] = {0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 24};
    gemmi::Vec3 prev = from;
    for (double s : steps) {
        double along = s * grid_.edge;
        if (along > 4.0 && s > 1) break;
        gemmi::Vec3 y = from + dir * along;
        if (c.alongSegment(prev, y) < floor) return false;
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
            if (parent_[static_cast<size_t>(q)] < 0 || bucketOf(q) >= certifiedBucket_) continue;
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
            if (c.alongSegment(y, q) >= floor) {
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
    for (double reach = grid_.diagonal + grid_.edge;; reach *= 2) {
        for (const Bottleneck& b : bottlenecksNear(grid_, p, reach)) {
            const double floor = std::min(b.clearance, level_) - TOUCH;
            Landing plus, minus;
            if (!landOn(b.centre, b.normal, floor, plus) || !landOn(b.centre, -b.normal, floor, minus)) continue;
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

SweepOutcome Percolation::sweep(double level) {
    ++sweepCount_;
    for (int32_t x : touched_) parent_[static_cast<size_t>(x)] = -1;
    touched_.clear();
    lattices_.clear();
    level_ = level;
    const double stopValue = level - grid_.diagonal - MARGIN;
    const double certifiedValue = level + grid_.edge / 2 + MARGIN;
    certifiedBucket_ = static_cast<int>(std::max(-1.0, std::floor((top_ - certifiedValue) / BUCKET)));
    const int stopBucket = static_cast<int>(std::floor((top_ - stopValue) / BUCKET));
    SweepOutcome out;
    out.level = level;
    std::array<int32_t, 3> completingRoot{{-1, -1, -1}};
    for (int32_t g : order_) {
        const int bucket = bucketOf(g);
        if (bucket > stopBucket + 1) break;
        const float value = grid_.value(static_cast<size_t>(g));
        if (value < stopValue) continue;
        parent_[static_cast<size_t>(g)] = g;
        offset_[static_cast<size_t>(g)] = Wrap{};
        touched_.push_back(g);
        const bool vouched = bucket < certifiedBucket_;
        bool attached = false;
        int ijk[3];
        grid_.coordinates(static_cast<size_t>(g), ijk[0], ijk[1], ijk[2]);
        for (int m = 0; m < 6; ++m) {
            const int axis = m / 2, dir = m % 2 ? 1 : -1;
            int at[3] = {ijk[0], ijk[1], ijk[2]};
            Wrap shift{};
            at[axis] += dir;
            if (at[axis] < 0) at[axis] += grid_.n[axis], shift[static_cast<size_t>(axis)] = -1;
            if (at[axis] >= grid_.n[axis]) at[axis] -= grid_.n[axis], shift[static_cast<size_t>(axis)] = 1;
            const int32_t n = static_cast<int32_t>(grid_.index(at[0], at[1], at[2]));
            if (parent_[static_cast<size_t>(n)] < 0 || n == g) continue;
            Wrap og, on;
            const int32_t rg = find(g, og), rn = find(n, on);
            const Wrap lift = og + shift - on;  // n's part as g's copy sees it
            if (rg != rn) {
                if (!attached) {  // g alone so far: it becomes a point of n's part
                    parent_[static_cast<size_t>(g)] = rn;
                    offset_[static_cast<size_t>(g)] = on - shift;
                    attached = true;
                    continue;
                }
                const bool realA = bucketOf(rg) < certifiedBucket_, realB = bucketOf(rn) < certifiedBucket_;
                if (!realA || !realB || vouched) {
                    join(rg, rn, lift);
                    continue;
                }
                Decision d = decide(g, rg, rn, nullptr);
                if (d.found) {
                    if (d.clearance >= level - TOUCH) join(d.minus, d.plus, d.wrap);
                } else {
                    ++out.undecided;
                    if (value >= level) join(rg, rn, lift);
                }
                continue;
            }
            if (isZero(lift)) continue;
            auto it = lattices_.find(rg);
            const WrapLattice current = it == lattices_.end() ? WrapLattice{} : it->second;
            if (!current.adds(lift)) continue;
            if (bucketOf(rg) >= certifiedBucket_) continue;  // a loop of points the grid cannot vouch for
            Wrap add = lift;
            Passage via;
            if (vouched) {
                WrapLattice after = current;
                after.add(lift);
                if (after.axes() & ~out.axes) {  // the first loop along an axis: its exact bottleneck
                    Decision d = decide(g, rg, rg, &current);
                    if (d.found)
                        via = Passage{d.clearance, d.centre, true};
                    else
                        via = Passage{value - grid_.edge / 2, grid_.point(static_cast<size_t>(g)), false}, ++out.undecided;
                }
            } else {
                Decision d = decide(g, rg, rg, &current);
                if (d.found) {
                    if (d.clearance < level - TOUCH) continue;
                    add = d.wrap;
                    via = Passage{d.clearance, d.centre, true};
                } else {
                    ++out.undecided;
                    if (value < level) continue;
                    via = Passage{value, grid_.point(static_cast<size_t>(g)), false};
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
    }
    for (int a = 0; a < 3; ++a)
        if (completingRoot[static_cast<size_t>(a)] >= 0) {
            Wrap o;
            out.completingTop[static_cast<size_t>(a)] = find(completingRoot[static_cast<size_t>(a)], o);
        }
    for (const auto& [root, lattice] : lattices_) out.rank = std::max(out.rank, lattice.rank);
    return out;
}

int64_t Percolation::partOf(size_t point) {
    if (parent_[point] < 0) return -1;
    Wrap o;
    return find(static_cast<int32_t>(point), o);
}

int Percolation::rankOf(int64_t part) const {
    auto it = lattices_.find(static_cast<int32_t>(part));
    return it == lattices_.end() ? 0 : it->second.rank;
}

Passage Percolation::passageAlong(int axis, SweepOutcome* atTop) {
    const unsigned bit = 1u << axis;
    auto run = [&](double level) -> const SweepOutcome& {
        auto it = done_.find(level);
        if (it == done_.end()) it = done_.emplace(level, sweep(level)).first;
        return it->second;
    };
    const SweepOutcome& first = run(lowest_);
    if (atTop) *atTop = first;
    if (!(first.axes & bit)) return Passage{0.0, gemmi::Vec3(), false};
    // lo passes, hi does not; a passing sweep proposes its bottleneck as
    // the next level to try; lo + PASS_STEP failing ends the search.
    double lo = lowest_, hi = std::numeric_limits<double>::infinity();
    Passage atLo{lowest_, first.completing[static_cast<size_t>(axis)].centre, false};
    Passage pending = first.completing[static_cast<size_t>(axis)];
    bool hasPending = true, triedAbove = false;
    for (int round = 0; round < 48; ++round) {
        double level;
        bool proposed = false;
        if (hasPending && pending.clearance >= lo + PASS_STEP && pending.clearance < hi) {
            level = pending.clearance, proposed = true;
        } else if (!triedAbove) {
            level = lo + PASS_STEP, triedAbove = true;
        } else if (hi - lo > 2 * PASS_STEP) {
            level = 0.5 * (lo + hi);
        } else {
            break;
        }
        const SweepOutcome& s = run(level);
        if (s.axes & bit) {
            atLo = proposed ? pending : Passage{level, s.completing[static_cast<size_t>(axis)].centre, false};
            atLo.clearance = level;
            lo = level;
            if (atTop) *atTop = s;
            pending = s.completing[static_cast<size_t>(axis)];
            hasPending = true, triedAbove = false;
        } else {
            hi = level;
            hasPending = false;
            if (!proposed && level == lo + PASS_STEP) break;
        }
    }
    return atLo;
}

}  // namespace pores
