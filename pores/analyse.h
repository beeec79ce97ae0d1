// The pore descriptors of a periodic framework, the library's one call:
// analyse(framework, options) -> PoreResult. Everything a screening reads
// per unit cell: LCD, PLD along a, b and c, the channel dimensionality,
// accessible and occupiable volumes, void fraction, accessible surface
// area and density (definitions: docs/ovira-pores.md).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pores/framework.h"
#include "prep/source.h"

namespace pores {

// A named probe: a gas and the radius used for it.
struct ProbePreset {
    const char* name;
    double radius;
    const char* source;
};
const std::vector<ProbePreset>& probePresets();
// The preset of that name (case-insensitive), or none.
std::optional<ProbePreset> probePreset(const std::string& name);

struct Options {
    RadiusChoice radii;
    double probe = 0.0;        // radius; 0: a point
    std::string probeName;     // the preset's name, when one was chosen
    double spacing = 0.2;      // grid spacing asked for (A)
    size_t maxGridPoints = 8'000'000;  // above it the spacing widens
    double surfaceDensity = 12.0;      // surface sample points per A^2
    int threads = 1;           // for the grid; the results do not depend on it
};

struct SpherePoint {
    double diameter = 0.0;
    gemmi::Vec3 centre;        // Cartesian, A
    gemmi::Fractional fract;   // in the cell
    bool exact = false;        // touches its atoms exactly (3 for a bottleneck, 4 for a cavity)
};

struct AxisPassage {
    SpherePoint pld;           // the largest sphere that travels along the axis, at its bottleneck
    SpherePoint lifsp;         // the largest sphere included in the region it travels through
};

struct PoreResult {
    std::string file, name;
    gemmi::UnitCell cell;
    int atoms = 0;
    double mass = 0.0;         // amu per cell
    double density = 0.0;      // g/cm^3
    std::string radiusTable;
    std::map<std::string, double> radii;
    double probe = 0.0;
    std::string probeName;

    SpherePoint lcd;                 // largest included sphere
    std::array<AxisPassage, 3> axis;  // a, b, c
    double pld = 0.0;                // max over the axes
    int pldAxis = -1;                // the axis it travels along (-1: none)
    SpherePoint lifsp;               // of that axis

    // At the probe radius.
    int dimensionality = 0;          // 0..3: independent directions of the widest channel system
    std::array<bool, 3> passes{};    // the probe travels along a, b, c
    int channels = 0, pockets = 0;   // connected parts of the cell's free region
    double accessibleVolume = 0, nonAccessibleVolume = 0;         // probe centres, A^3 per cell
    double occupiableVolume = 0, nonAccessibleOccupiableVolume = 0;  // probe bodies, A^3 per cell
    double voidFraction = 0, nonAccessibleVoidFraction = 0, occupiableFraction = 0;
    double accessibleVolumePerGram = 0;      // cm^3/g
    double accessibleSurfaceArea = 0, nonAccessibleSurfaceArea = 0;  // A^2 per cell
    double accessibleSurfaceAreaPerGram = 0, accessibleSurfaceAreaPerVolume = 0;  // m^2/g, m^2/cm^3
    // Estimates of the sampling error (the same at half the sampling).
    double accessibleVolumeError = 0, nonAccessibleVolumeError = 0, occupiableVolumeError = 0, surfaceAreaError = 0;

    // How it was computed.
    double spacing = 0.0;
    std::array<int, 3> grid{};
    double surfaceDensity = 0.0;
    int basins = 0;                  // grid maxima the free network joins
    int bottlenecks = 0;             // exact bottleneck spheres found
    std::vector<std::string> notes;  // what the user should know
};

PoreResult analyse(const Framework& framework, const Options& options);
PoreResult analyse(const prep::SourceStructure& structure, const Options& options);
PoreResult analyseFile(const std::string& path, const Options& options);

}  // namespace pores
