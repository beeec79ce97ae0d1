// The outside of a host for a large probe: every point that a ball of
// radius R covers when it comes from far away without overlapping a host
// atom. The ball's centres are sampled on a grid (from the faces of a box
// R and more beyond the atoms, flooding the points whose clearance is at
// least R), their distance transform says which points a ball covers.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/balls.h"

namespace hosts {

class Outside {
public:
    // balls with van der Waals radii; `spacing` the centres' grid, `anchor`
    // a point the grid passes through (so that it falls on another grid's
    // points).
    Outside(const BallIndex& balls, double largeProbe, double spacing, const Point& anchor);
    // Within R of some centre the ball reaches (the nearest grid point's distance).
    bool covers(const Point& p) const;
    // covers() in two halves, for points on a lattice of lines: the grid
    // index along `axis` of a coordinate there (-1 beyond the grid), and
    // whether the grid point of three such indices is covered (beyond the
    // grid it is: far from every atom).
    long long cell(int axis, double x) const;
    bool coversCell(long long c0, long long c1, long long c2) const;
    bool foundOutside() const { return reached_ > 0; }
    long long gridPoints() const { return n_[0] * n_[1] * n_[2]; }
    // The centres' grid: its first point, spacing and points along each axis.
    Point gridLow() const { return low_; }
    double spacing() const { return h_; }
    long long gridSize(int axis) const { return n_[axis]; }

private:
    double radius_, h_;
    Point low_{0, 0, 0};
    long long n_[3] = {0, 0, 0};
    long long reached_ = 0;
    std::vector<std::uint64_t> covered_;  // one bit a grid point: within R of a reached centre
};

}  // namespace hosts
