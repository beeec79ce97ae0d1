// The same framework described by another cell gives the same numbers per
// cell: its primitive cell (volumes in proportion), a shifted origin, a
// 2x2x2 supercell. Sphere diameters agree to 1e-6; grid quantities within
// their stated errors.
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace porestest;

void expectSameFramework(const pores::PoreResult& one, const pores::PoreResult& other, bool sameAxes) {
    const double ratio = other.cell.volume / one.cell.volume;
    EXPECT_NEAR(other.lcd.diameter, one.lcd.diameter, 1e-6);
    EXPECT_NEAR(other.pld, one.pld, 1e-6);
    if (sameAxes)
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(other.axis[static_cast<size_t>(a)].pld.diameter, one.axis[static_cast<size_t>(a)].pld.diameter, 1e-6) << a;
            EXPECT_EQ(other.passes[static_cast<size_t>(a)], one.passes[static_cast<size_t>(a)]) << a;
        }
    EXPECT_EQ(other.dimensionality, one.dimensionality);
    EXPECT_NEAR(other.density, one.density, 1e-9);
    EXPECT_NEAR(other.mass, one.mass * ratio, 1e-6 * other.mass);
    auto near = [&](double a, double aError, double b, double bError, const char* what) {
        EXPECT_NEAR(b, a * ratio, 3 * (aError * ratio + bError) + 0.003 * b) << what;
    };
    near(one.accessibleVolume, one.accessibleVolumeError, other.accessibleVolume, other.accessibleVolumeError, "AV");
    near(one.occupiableVolume, one.occupiableVolumeError, other.occupiableVolume, other.occupiableVolumeError, "OV");
    near(one.accessibleSurfaceArea, one.surfaceAreaError, other.accessibleSurfaceArea, other.surfaceAreaError, "ASA");
    EXPECT_NEAR(other.voidFraction, one.voidFraction,
                3 * (one.accessibleVolumeError / one.cell.volume + other.accessibleVolumeError / other.cell.volume) + 0.003);
    EXPECT_NEAR(other.accessibleSurfaceAreaPerGram, one.accessibleSurfaceAreaPerGram, 0.01 * one.accessibleSurfaceAreaPerGram + 1);
}

TEST(Invariance, PrimitiveCellOfSodalite) {
    // Body-centred: the primitive cell holds half the atoms. Its axes are
    // the body diagonals' halves, so per axis the passages differ in
    // direction; by cubic symmetry they agree in value all the same.
    prep::SourceStructure conventional = prep::readStructure(zeolite("SOD"));
    prep::SourceStructure primitive = recell(conventional, gemmi::Mat33(-0.5, 0.5, 0.5, 0.5, -0.5, 0.5, 0.5, 0.5, -0.5));
    ASSERT_EQ(primitive.atoms.size() * 2, prep::cellSites(conventional).size());
    pores::PoreResult one = pores::analyse(conventional, izaOptions());
    pores::PoreResult other = pores::analyse(primitive, izaOptions());
    expectSameFramework(one, other, true);
    for (double probe : {1.4, 1.0}) {
        SCOPED_TRACE(probe);
        pores::PoreResult a = pores::analyse(conventional, izaOptions(probe)), b = pores::analyse(primitive, izaOptions(probe));
        EXPECT_EQ(a.dimensionality, b.dimensionality);
        EXPECT_EQ(a.pockets, 2 * b.pockets);  // one cage a primitive cell
        EXPECT_NEAR(b.nonAccessibleVolume * 2, a.nonAccessibleVolume,
                    3 * (a.nonAccessibleVolumeError + 2 * b.nonAccessibleVolumeError) + 0.01 * a.nonAccessibleVolume);
    }
}

TEST(Invariance, ShiftedOrigin) {
    for (const char* code : {"AFI", "SOD"}) {
        SCOPED_TRACE(code);
        prep::SourceStructure s = prep::readStructure(zeolite(code));
        prep::SourceStructure shifted = recell(s, gemmi::Mat33(1, 0, 0, 0, 1, 0, 0, 0, 1), gemmi::Fractional(0.13, 0.27, 0.41));
        expectSameFramework(pores::analyse(s, izaOptions()), pores::analyse(shifted, izaOptions()), true);
    }
}

TEST(Invariance, SupercellTwoByTwoByTwo) {
    for (const char* code : {"AFI", "SOD"}) {
        SCOPED_TRACE(code);
        prep::SourceStructure s = prep::readStructure(zeolite(code));
        prep::SourceStructure big = recell(s, gemmi::Mat33(2, 0, 0, 0, 2, 0, 0, 0, 2));
        ASSERT_EQ(big.atoms.size(), 8 * prep::cellSites(s).size());
        pores::PoreResult one = pores::analyse(s, izaOptions(1.4)), other = pores::analyse(big, izaOptions(1.4));
        expectSameFramework(one, other, true);
        EXPECT_EQ(other.pockets, 8 * one.pockets);
    }
}

}  // namespace
