// From a grid's finding to the exact sphere: the largest empty sphere
// near a grid maximum (touching four atoms), and the bottlenecks near a
// grid point (spheres touching three atoms in their plane, where a free
// path squeezes through). Reads the clearance only.
#pragma once

#include <vector>

#include "pores/clearance.h"

namespace pores {

struct EmptySphere {
    gemmi::Vec3 centre;
    double clearance = 0.0;  // radius: the distance to the nearest atom surfaces
    bool exact = false;      // touches four atoms (else a pattern search to 1e-5)
};

// The local maximum of the clearance climbed to from p0 (within `limit` of
// it), snapped to the exact sphere through its four nearest atoms.
EmptySphere largestSphereNear(const ClearanceGrid& grid, const gemmi::Vec3& p0, double limit);

struct Bottleneck {
    gemmi::Vec3 centre;
    double clearance = 0.0;  // radius of the sphere that just passes
    gemmi::Vec3 normal;      // the free path's direction through it
};

// The bottlenecks within `reach` of p: points where three atom spheres
// leave the largest gap in their plane (the point lies inside the triangle
// of their unit vectors) and no other atom is nearer. Largest first.
std::vector<Bottleneck> bottlenecksNear(const ClearanceGrid& grid, const gemmi::Vec3& p, double reach);

}  // namespace pores
