// Where a probe of a given radius can travel: the free region (the points
// of clearance >= level) on the grid, its connected parts across the
// periodic boundaries, and the lattice of translations each part wraps
// along. Grid points are joined from the highest down (a periodic
// union-find); a join that the grid cannot decide (its grid value lies
// within the grid's error of the level) is decided by the exact bottleneck
// sphere of the window it passes. Reads the grid; owns its working arrays.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "pores/clearance.h"
#include "pores/refine.h"

namespace pores {

using Wrap = std::array<int, 3>;

// The translations (in whole cells) that a connected part of the free
// region wraps along, kept as up to three independent vectors.
struct WrapLattice {
    int rank = 0;
    std::array<Wrap, 3> basis{};
    bool adds(const Wrap& w) const;  // w is independent of the basis
    void add(const Wrap& w);         // only when adds(w)
    unsigned axes() const;           // bit a: some translation moves along axis a
};

struct Passage {
    double clearance = 0.0;  // the probe radius that just passes
    gemmi::Vec3 centre;      // the bottleneck
    bool exact = false;      // a sphere touching three atoms (else the grid's bound)
};

struct SweepOutcome {
    double level = 0.0;
    unsigned axes = 0;  // the free region at `level` wraps along these axes
    int rank = 0;       // most independent directions of one connected part
    // Per axis in `axes`: the bottleneck of the join that first let the
    // region wrap along it (clearance -1 when the grid alone vouched for
    // it: the bottleneck then lies above the level by more than half a
    // grid step), and the highest grid point of that part.
    std::array<Passage, 3> completing;
    std::array<int64_t, 3> completingTop{{-1, -1, -1}};
    int undecided = 0;  // band joins with no exact bottleneck found: decided by the grid
};

class Percolation {
public:
    // Points of value >= lowest - grid.diagonal take part; no sweep may go below `lowest`.
    Percolation(const ClearanceGrid& grid, double lowest);

    // The free region at `level` (probe radius). Leaves the parts in place
    // for partOf() and rankOf() until the next sweep.
    SweepOutcome sweep(double level);

    // The largest probe radius that travels along `axis` (0 a, 1 b, 2 c),
    // from level 0 up; clearance 0 and exact false when none passes at 0.
    // Sweeps at several levels; the last sweep left in place is not `level`.
    Passage passageAlong(int axis, SweepOutcome* atTop = nullptr);

    // After sweep(): the part of a grid point (its highest point), -1 when
    // it was not reached; a part's rank.
    int64_t partOf(size_t point);
    int rankOf(int64_t part) const;

    int sweeps() const { return sweepCount_; }

private:
    struct Landing {
        int32_t point = -1;
        Wrap cell{};
    };
    struct Decision {
        bool found = false;
        double clearance = 0;
        gemmi::Vec3 centre;
        int32_t plus = -1, minus = -1;  // the parts the bottleneck joins
        Wrap wrap{};                    // lift of `plus` in the frame of `minus`
    };

    int32_t find(int32_t x, Wrap& off);
    bool older(int32_t a, int32_t b) const;
    int bucketOf(int32_t x) const;
    void join(int32_t a, int32_t b, const Wrap& liftBinA);
    bool landOn(const gemmi::Vec3& from, const gemmi::Vec3& dir, double floor, double above, Landing& out);
    Decision decide(int32_t g, int32_t rootA, int32_t rootB, const WrapLattice* lattice);
    Decision decideAt(int32_t g, const gemmi::Vec3& p, int32_t rootA, int32_t rootB, const WrapLattice* lattice);
    double periodicDistance(const gemmi::Vec3& p, const gemmi::Vec3& q) const;
    void link(int32_t g, int32_t n, const Wrap& shift, bool vouched, bool& attached, SweepOutcome& out,
              std::array<int32_t, 3>& completingRoot);
    int32_t neighbour(const int ijk[3], int axis, int dir, Wrap& shift) const;

    struct Proposal {
        double value = 0;
        int64_t point = -1;
    };
    std::array<Proposal, 3> coarseWraps();

    const ClearanceGrid& grid_;
    double top_ = 0, lowest_ = 0;
    static constexpr double BUCKET = 1e-3;  // a part's root is its oldest point by bucket, then index
    static constexpr int BAND_GROUP = 20;   // band points are taken 0.02 A at a time, in index order
    struct Node {
        int32_t parent;  // -1: not reached in this sweep
        Wrap offset;     // to the parent's copy, in cells
    };
    std::vector<int32_t> order_, groupStart_;  // points by group of buckets
    std::vector<Node> nodes_;
    std::vector<int32_t> touched_;
    std::unordered_map<int32_t, WrapLattice> lattices_;  // parts with rank > 0, by root
    std::multimap<std::pair<int32_t, int32_t>, Decision> refused_;  // this sweep's joins refused, by roots
    // The sweep in progress.
    double level_ = 0;
    int certifiedBucket_ = 0;  // points in buckets below it are certainly free at level_
    int sweepCount_ = 0;
    std::map<double, SweepOutcome> done_;  // every sweep's outcome, by level
    std::array<Proposal, 3> proposals_{};
    bool proposed_ = false;
};

}  // namespace pores
