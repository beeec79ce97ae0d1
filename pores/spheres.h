// Exact empty spheres among atom spheres: the points at one surface
// distance s from three spheres (in their plane: the bottleneck of a
// window) or from four (the centre of a cage), and the test that makes
// such a point a cage centre. Pure geometry; no cell.
#pragma once

#include <gemmi/math.hpp>  // Vec3

namespace pores {

struct Ball {
    gemmi::Vec3 centre;
    double radius = 0.0;
};

// A point at surface distance `clearance` from each of the given balls:
// |centre - ball.centre| - ball.radius == clearance.
struct Tangent {
    gemmi::Vec3 centre;
    double clearance = 0.0;
};

// The points in the plane of a, b, c at one surface distance from all
// three (none, one or two; up to two for unequal radii). Returns the count
// written to out; 0 for balls in a line.
int tangentInPlane(const Ball& a, const Ball& b, const Ball& c, Tangent out[2]);

// The points at one surface distance from all four; 0 for balls in a plane.
int tangentToFour(const Ball& a, const Ball& b, const Ball& c, const Ball& d, Tangent out[2]);

// Is x a local maximum of the distance to the four balls' surfaces: does
// 0 lie in the convex hull of the unit vectors from the centres to x
// (boundary included, to within `slack`)?
bool surroundedByFour(const gemmi::Vec3& x, const Ball& a, const Ball& b, const Ball& c, const Ball& d,
                      double slack = 1e-9);

}  // namespace pores
