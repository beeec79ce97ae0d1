// The published figures of the IZA database for five frameworks: the
// largest included sphere and the largest sphere that diffuses along a, b
// and c at a point probe, and the channel dimensionality for a
// water-sized probe (2.8 A across).
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace porestest;

struct Published {
    const char* code;
    double lcd, a, b, c;    // diameters, A
    int dimensionality;     // at --probe 1.4
};

const Published FIGURES[] = {
    {"SOD", 6.32, 2.53, 2.53, 2.53, 0},  //
    {"LTA", 11.05, 4.21, 4.21, 4.21, 3},
    {"FAU", 11.24, 7.35, 7.35, 7.35, 3},
    {"AFI", 8.30, 2.22, 2.22, 7.42, 1},
    {"DDR", 7.66, 3.65, 3.65, 2.63, 2},
};

TEST(PublishedFigures, LargestIncludedSphereAndPassagesAlongEachAxis) {
    for (const Published& p : FIGURES) {
        SCOPED_TRACE(p.code);
        pores::PoreResult r = pores::analyseFile(zeolite(p.code), izaOptions());
        EXPECT_NEAR(r.lcd.diameter, p.lcd, 0.02);
        const double along[3] = {p.a, p.b, p.c};
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(a);
            EXPECT_NEAR(r.axis[static_cast<size_t>(a)].pld.diameter, along[a], 0.02);
            // A sphere touching three atoms, not a grid value.
            EXPECT_TRUE(r.axis[static_cast<size_t>(a)].pld.exact);
            EXPECT_LE(r.axis[static_cast<size_t>(a)].pld.diameter, r.lcd.diameter);
            EXPECT_LE(r.axis[static_cast<size_t>(a)].lifsp.diameter, r.lcd.diameter + 1e-9);
            EXPECT_GE(r.axis[static_cast<size_t>(a)].lifsp.diameter, r.axis[static_cast<size_t>(a)].pld.diameter);
        }
        EXPECT_TRUE(r.lcd.exact);
        EXPECT_DOUBLE_EQ(r.pld, std::max({r.axis[0].pld.diameter, r.axis[1].pld.diameter, r.axis[2].pld.diameter}));
    }
}

TEST(PublishedFigures, DimensionalityForAWaterSizedProbe) {
    for (const Published& p : FIGURES) {
        SCOPED_TRACE(p.code);
        pores::PoreResult r = pores::analyseFile(zeolite(p.code), izaOptions(1.4));
        EXPECT_EQ(r.dimensionality, p.dimensionality);
        // A probe passes along an axis when that axis's passage is at least its diameter.
        const double along[3] = {p.a, p.b, p.c};
        for (int a = 0; a < 3; ++a) EXPECT_EQ(r.passes[static_cast<size_t>(a)], along[a] >= 2.8) << a;
        EXPECT_EQ(r.accessibleVolume > 0, p.dimensionality > 0);
        EXPECT_EQ(r.channels > 0, p.dimensionality > 0);
    }
}

TEST(PublishedFigures, SodaliteCagesArePocketsForWater) {
    // The six-ring windows (2.53 A) stop the probe; each cage is a pocket.
    pores::PoreResult r = pores::analyseFile(zeolite("SOD"), izaOptions(1.4));
    EXPECT_EQ(r.channels, 0);
    EXPECT_EQ(r.pockets, 2);  // two cages in the body-centred cell
    EXPECT_EQ(r.accessibleVolume, 0);
    EXPECT_GT(r.nonAccessibleVolume, 0);
    EXPECT_GT(r.nonAccessibleSurfaceArea, 0);
    EXPECT_EQ(r.accessibleSurfaceArea, 0);
}

}  // namespace
