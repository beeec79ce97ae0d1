// Structures whose numbers follow from geometry alone, in cells of any
// shape: the sphere diameters must come out exact (to 1e-9), the volumes
// and areas within their stated errors.
#include <gtest/gtest.h>

#include <cmath>

#include "support.h"

namespace {

using namespace porestest;

const double PI = 3.14159265358979323846;

struct Case {
    const char* name;
    gemmi::UnitCell cell;
    std::vector<Site> sites;
    double radius;  // of every atom (argon)
    double probe;
    double lcd;
    double pld[3];
    int dimensionality;
    double volume;   // accessible, A^3
    double area;     // accessible surface, A^2
};

// Simple cubic, a = 4, r = 1.5: the cube centre is sqrt(3)*2 from eight
// atoms, a face centre 2*sqrt(2) from four. The same lattice with the cell
// vectors a, a + b, b + c is a triclinic cell of the same volume.
// One atom in a cell of 10: nothing overlaps, so the volume is the cell's
// less a sphere and the area a sphere's. Layers: atoms 3 apart in a plane
// (r = 2.2 closes the square between four), planes 8 apart: the probe
// travels in the planes only.
std::vector<Case> cases() {
    const double s2 = std::sqrt(2.0), s3 = std::sqrt(3.0);
    return {
        {"simple cubic", gemmi::UnitCell(4, 4, 4, 90, 90, 90), {{"Ar", 0, 0, 0}}, 1.5, 0.0, 2 * (2 * s3 - 1.5),
         {2 * (2 * s2 - 1.5), 2 * (2 * s2 - 1.5), 2 * (2 * s2 - 1.5)}, 3, 64 - 4.0 / 3 * PI * 1.5 * 1.5 * 1.5,
         4 * PI * 1.5 * 1.5},
        {"simple cubic, triclinic cell", gemmi::UnitCell(4, 4 * s2, 4 * s2, 60, 90, 45), {{"Ar", 0, 0, 0}}, 1.5, 0.0,
         2 * (2 * s3 - 1.5), {2 * (2 * s2 - 1.5), 2 * (2 * s2 - 1.5), 2 * (2 * s2 - 1.5)}, 3,
         64 - 4.0 / 3 * PI * 1.5 * 1.5 * 1.5, 4 * PI * 1.5 * 1.5},
        {"one atom, point probe", gemmi::UnitCell(10, 10, 10, 90, 90, 90), {{"Ar", 0, 0, 0}}, 1.5, 0.0,
         2 * (std::sqrt(75.0) - 1.5), {2 * (std::sqrt(50.0) - 1.5), 2 * (std::sqrt(50.0) - 1.5), 2 * (std::sqrt(50.0) - 1.5)}, 3,
         1000 - 4.0 / 3 * PI * 1.5 * 1.5 * 1.5, 4 * PI * 1.5 * 1.5},
        {"one atom, probe 1", gemmi::UnitCell(10, 10, 10, 90, 90, 90), {{"Ar", 0.3, 0.6, 0.1}}, 1.5, 1.0,
         2 * (std::sqrt(75.0) - 1.5), {2 * (std::sqrt(50.0) - 1.5), 2 * (std::sqrt(50.0) - 1.5), 2 * (std::sqrt(50.0) - 1.5)}, 3,
         1000 - 4.0 / 3 * PI * 2.5 * 2.5 * 2.5, 4 * PI * 2.5 * 2.5},
        {"layers", gemmi::UnitCell(3, 3, 8, 90, 90, 90), {{"Ar", 0, 0, 0}}, 2.2, 0.0, 2 * (std::sqrt(20.5) - 2.2),
         {2 * (std::sqrt(18.25) - 2.2), 2 * (std::sqrt(18.25) - 2.2), 0.0}, 2, -1, -1},
    };
}

TEST(Analytic, SphereDiametersAreExactAndVolumesWithinTheirErrors) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        pores::Options o;
        o.radii.overrides = {{"Ar", c.radius}};
        o.probe = c.probe;
        pores::PoreResult r = pores::analyse(structureOf(c.cell, c.sites), o);
        EXPECT_NEAR(r.lcd.diameter, c.lcd, 1e-9);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(r.axis[static_cast<size_t>(a)].pld.diameter, c.pld[a], 1e-9) << a;
            EXPECT_EQ(r.passes[static_cast<size_t>(a)], c.pld[a] >= 2 * c.probe && c.pld[a] > 0) << a;
        }
        EXPECT_EQ(r.dimensionality, c.dimensionality);
        if (c.volume > 0) {
            EXPECT_NEAR(r.accessibleVolume, c.volume, 2 * r.accessibleVolumeError + 0.01 * c.volume);
            EXPECT_NEAR(r.voidFraction, c.volume / c.cell.volume, 0.01);
        }
        if (c.area > 0) {
            EXPECT_NEAR(r.accessibleSurfaceArea, c.area, 2 * r.surfaceAreaError + 0.005 * c.area);
        }
    }
}

TEST(Analytic, OccupiableVolumeOfOneAtomIsTheCellLessTheAtom) {
    // A probe touches every point of a lone sphere's surface: its bodies
    // fill all but the atom, whatever its radius; its centres keep off by r + probe.
    pores::Options o;
    o.radii.overrides = {{"Ar", 1.5}};
    o.probe = 1.0;
    pores::PoreResult r = pores::analyse(structureOf(gemmi::UnitCell(10, 10, 10, 90, 90, 90), {{"Ar", 0.5, 0.5, 0.5}}), o);
    const double atom = 4.0 / 3 * PI * 1.5 * 1.5 * 1.5;
    EXPECT_NEAR(r.occupiableVolume, 1000 - atom, 2 * r.occupiableVolumeError + 1.0);
    EXPECT_LT(r.accessibleVolume, r.occupiableVolume - 40);  // the centres' shell of 1 A around the atom
    EXPECT_EQ(r.nonAccessibleVolume, 0);
    EXPECT_EQ(r.pockets, 0);
    EXPECT_EQ(r.channels, 1);
}

TEST(Analytic, RadiusZeroIsAPointThatBlocksNothing) {
    // A point atom in the middle of the empty cell: the largest sphere
    // clears it, and the free volume is the whole cell's less the real atom.
    pores::Options o;
    o.radii.overrides = {{"Ar", 1.5}, {"He", 0.0}};
    pores::PoreResult r =
        pores::analyse(structureOf(gemmi::UnitCell(10, 10, 10, 90, 90, 90), {{"Ar", 0, 0, 0}, {"He", 0.5, 0.5, 0.5}}), o);
    EXPECT_NEAR(r.accessibleVolume, 1000 - 4.0 / 3 * PI * 1.5 * 1.5 * 1.5, 2 * r.accessibleVolumeError + 10);
    EXPECT_NEAR(r.accessibleSurfaceArea, 4 * PI * 1.5 * 1.5, 1e-6);  // a point has no surface
    EXPECT_LT(r.lcd.diameter, 2 * (std::sqrt(75.0) - 1.5) - 1);     // but the point stands where the biggest sphere was
}

}  // namespace
