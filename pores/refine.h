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
    bool exact = false;      // touches four atoms (else the climb's end, to 1e-4)
};

// The local maximum of the clearance climbed to from p0 (within `limit` of
// it), snapped to the exact sphere through its four nearest atoms.
EmptySphere largestSphereNear(const ClearanceGrid& grid, const gemmi::Vec3& p0, double limit);

// The exact sphere touching four atoms at a maximum p (of clearance v) climbed to
// within 0.05; p itself, not exact, when there is none.
EmptySphere snapToFour(const ClearanceGrid& grid, const gemmi::Vec3& p, double v);

// The climb up the clearance from `start`, as the free space's own flow
// runs: away from the nearest atoms, along the ridges where two or three
// are nearest (which a search along fixed directions cannot follow), to a
// maximum, snapped to the sphere touching four atoms there. `lowest` is
// the least clearance of the straight steps taken, checked exactly.
struct Climb {
    gemmi::Vec3 top;
    double clearance = 0.0;
    double lowest = 0.0;
    bool exact = false;
};
Climb climbFrom(const ClearanceGrid& grid, const gemmi::Vec3& start, double maxLength = 12.0);

struct Bottleneck {
    gemmi::Vec3 centre;
    double clearance = 0.0;  // radius of the sphere that just passes
    gemmi::Vec3 normal;      // the free path's direction through it
};

// The bottlenecks within `reach` of p: points in the plane of three atom
// spheres at one distance from all three, no other atom nearer, from which
// the clearance rises both ways along the plane's normal: the narrowest
// place of a path through there (a critical point of the clearance when it
// lies inside the triangle of the three unit vectors; a passage of that
// width in any case). Largest first.
std::vector<Bottleneck> bottlenecksNear(const ClearanceGrid& grid, const gemmi::Vec3& p, double reach);

}  // namespace pores
