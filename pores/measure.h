// Volumes and areas of the free region at a probe radius, over one cell:
// counted on the grid (volumes) and sampled on the atom spheres (areas),
// each split into channel and pocket parts by the grid points' part kind.
// Reads the grid and the kinds; writes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "pores/clearance.h"

namespace pores {

enum PointKind : uint8_t { NotFree = 0, InChannel = 1, InPocket = 2 };

struct Volumes {
    double accessible = 0, pocket = 0;                 // probe centres, A^3
    double occupiable = 0, occupiablePocket = 0;       // probe bodies, A^3
    double accessibleError = 0, pocketError = 0, occupiableError = 0;   // |full grid - every second point|
};

// `kind` per grid point: the part of a point of clearance >= probe.
Volumes measureVolumes(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, double probe, int threads = 1);

struct Areas {
    double accessible = 0, pocket = 0;  // A^2
    double error = 0;                   // |full sampling - a quarter of it|
};

// The probe-centre surface: the parts of the spheres of radius r + probe
// around the atoms that lie inside no other such sphere.
Areas measureSurface(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, double probe, double pointsPerArea,
                     int threads = 1);

// The kind of the free region at x (a point of clearance >= probe): that
// of the nearest free grid point around it; InPocket when none is near.
PointKind kindAt(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, const gemmi::Vec3& x);

}  // namespace pores
