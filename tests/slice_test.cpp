// Plane slicing: which atoms become host and guest circles, the circle
// values, the clip circle in its three meanings, and the log lines of a
// plane. A plane may hold every atom and every guest entry at once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/engine.h"
#include "tests/engine_support.h"

using engine_testing::EngineModel;

namespace {

// Box u -2..2, v -2..2 in view 3, plane w = 0.
class SliceTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.setBox(-2.0, 2.0, -2.0, 2.0);
        t.m.sectionW = 0.0;
    }
    EngineModel t;
};

// The box tests use the whole sphere radius and are inclusive: an atom whose
// square of side 2R only touches a face is taken, one beyond it is not.
TEST_F(SliceTest, BoxTestsAreInclusive) {
    struct Row {
        const char* name;
        double x, y;
        int taken;
    };
    const Row rows[] = {
        {"touches uMin", -3.0, 0.0, 1}, {"beyond uMin", -3.5, 0.0, 0},
        {"touches uMax", 3.0, 0.0, 1},  {"beyond uMax", 3.5, 0.0, 0},
        {"touches vMin", 0.0, -3.0, 1}, {"beyond vMin", 0.0, -3.5, 0},
        {"touches vMax", 0.0, 3.0, 1},  {"beyond vMax", 0.0, 3.5, 0},
        {"outside corner", 3.0, 3.5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineModel one;
        one.setBox(-2.0, 2.0, -2.0, 2.0);
        // The cut circle (radius 0.6) lies farther off than the sphere.
        one.addAtom("C1", row.x, row.y, 0.8, 1.0);
        slicePlane(one.m);
        EXPECT_EQ(row.taken, one.m.circleCount);
    }
}

TEST_F(SliceTest, CircleValuesComeFromTheAtomAndItsDistance) {
    t.addAtom("C1", 0.5, -0.25, 0.6, 1.0);
    t.addAtom("C2", 1.0, 1.0, -0.6, 1.0);  // the same distance below the plane
    slicePlane(t.m);
    ASSERT_EQ(2, t.m.circleCount);
    EXPECT_EQ(0.5, t.m.circleU[0]);
    EXPECT_EQ(-0.25, t.m.circleV[0]);
    EXPECT_NEAR(0.64, t.m.circleR2[0], 1e-15);
    EXPECT_NEAR(0.8, t.m.circleR[0], 1e-15);
    EXPECT_EQ(0, t.m.circleAtom[0]);
    EXPECT_STREQ("C1", t.m.circleName[0]);
    EXPECT_EQ(1, t.m.circleAtom[1]);
    EXPECT_EQ(t.m.circleR2[0], t.m.circleR2[1]);
}

TEST_F(SliceTest, ViewAlongXTakesTheAtomsOnItsAxes) {
    t.m.axisU = 1;
    t.m.axisV = 2;
    t.m.axisW = 0;
    t.m.sectionW = 3.0;
    t.addAtom("C1", 3.5, 1.0, -1.0, 1.0);
    t.addAtom("C2", 0.0, 1.0, -1.0, 1.0);  // 3 away from the plane x = 3
    slicePlane(t.m);
    ASSERT_EQ(1, t.m.circleCount);
    EXPECT_EQ(1.0, t.m.circleU[0]);
    EXPECT_EQ(-1.0, t.m.circleV[0]);
    EXPECT_DOUBLE_EQ(0.75, t.m.circleR2[0]);
}

// A sphere that only touches the plane gives a circle of radius 0; one a
// little farther off gives none.
TEST_F(SliceTest, TouchingSphereGivesRadiusZero) {
    t.m.sectionW = 1.0;
    t.addAtom("C1", 0.0, 0.0, 2.5, 1.5);
    t.addAtom("C2", 0.0, 0.0, 2.5000001, 1.5);
    slicePlane(t.m);
    ASSERT_EQ(1, t.m.circleCount);
    EXPECT_EQ(0, t.m.circleAtom[0]);
    EXPECT_EQ(0.0, t.m.circleR2[0]);
    EXPECT_EQ(0.0, t.m.circleR[0]);
}

// A radius cut down at preparation is the square root of its square; that
// root squared can exceed the square, so a touching sphere gives a square
// radius a little below 0. The circle gets radius 0, the square is kept.
TEST_F(SliceTest, RoundedNegativeSquareGivesRadiusZero) {
    int a = t.addAtom("C1", 0.0, 0.0, 0.0, 0.0);
    t.m.atomRadius2[a] = 2.0;
    t.m.atomRadius[a] = std::sqrt(2.0);
    t.m.atomXyz[a][2] = t.m.atomRadius[a];
    ASSERT_LT(2.0 - t.m.atomRadius[a] * t.m.atomRadius[a], 0.0);
    slicePlane(t.m);
    ASSERT_EQ(1, t.m.circleCount);
    EXPECT_LT(t.m.circleR2[0], 0.0);
    EXPECT_EQ(0.0, t.m.circleR[0]);
    EXPECT_FALSE(std::isnan(t.m.circleR[0]));
}

TEST_F(SliceTest, GuestAtomsAreNeverHostCircles) {
    t.addAtom("C1", 0.0, 0.0, 0.0, 1.0);
    int g = t.addAtom("X1", 0.5, 0.0, 0.0, 1.0);
    t.m.guestFlag[g] = 1;
    t.m.guestList[0] = g;
    t.m.guestCount = 1;
    slicePlane(t.m);
    EXPECT_EQ(1, t.m.circleCount);
    EXPECT_EQ(0, t.m.circleAtom[0]);
    EXPECT_EQ(0, t.m.extraCount);
    EXPECT_EQ(1, t.m.allCount);
}

// Guest circles follow the host circles in guest-list order, with no box
// test; a guest that does not reach the plane gives none.
TEST_F(SliceTest, GuestCirclesFollowInGuestListOrder) {
    t.m.guestCircles = 1;
    t.m.listSectionAtoms = 1;
    t.m.sectionW = 0.5;
    int g1 = t.addAtom("X1", 50.0, 0.0, 0.5, 1.0);  // far outside the box
    t.addAtom("C1", 1.0, 1.0, 0.5, 1.0);
    int g2 = t.addAtom("X2", 0.0, -1.0, 1.0, 1.0);
    int g3 = t.addAtom("X3", 0.0, 0.0, 2.0, 1.0);  // 1.5 from the plane
    t.addAtom("C2", -1.0, 1.0, 0.0, 1.0);
    for (int g : {g1, g2, g3}) t.m.guestFlag[g] = 1;
    t.m.guestList[0] = g2;
    t.m.guestList[1] = g3;
    t.m.guestList[2] = g1;
    t.m.guestCount = 3;
    slicePlane(t.m);
    EXPECT_EQ(2, t.m.circleCount);
    EXPECT_EQ(2, t.m.extraCount);
    EXPECT_EQ(4, t.m.allCount);
    const int atoms[] = {1, 4, g2, g1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(atoms[k], t.m.circleAtom[k]) << "entry " << k;
    EXPECT_EQ(50.0, t.m.circleU[3]);
    EXPECT_EQ("ZSEC=    0.50,NATOM=    4\n"
              "C1      1.000000  1.000000  1.000000\n"
              "C2     -1.000000  1.000000  0.866025\n"
              "X2      0.000000 -1.000000  0.866025\n"
              "X1     50.000000  0.000000  1.000000\n",
              t.log());
}

TEST_F(SliceTest, GuestCirclesOffGivesNoGuestCircle) {
    int g = t.addAtom("X1", 0.0, 0.0, 0.0, 1.0);
    t.m.guestFlag[g] = 1;
    t.m.guestList[0] = g;
    t.m.guestCount = 1;
    slicePlane(t.m);
    EXPECT_EQ(0, t.m.allCount);
}

// clipR2 > 0 clips, 0 means no clipping (no sphere; a tangent plane misses it),
// < 0 a plane that misses the sphere. The centre is copied in every case.
TEST_F(SliceTest, ClipCircleHasThreeMeanings) {
    struct Row {
        const char* name;
        double radius, sectionW, clipR2;
    };
    const Row rows[] = {
        {"no sphere", 0.0, 3.0, 0.0},
        {"negative zero is no sphere", -0.0, 3.0, 0.0},
        {"through the centre", 2.0, 3.0, 4.0},
        {"off the centre", 2.0, 4.0, 3.0},
        {"tangent misses the sphere", 2.0, 5.0, -1.0},
        {"tangent below the centre", 2.0, 1.0, -1.0},
        {"missed", 2.0, 6.0, -5.0},
        {"negative radius acts as its size", -2.0, 4.0, 3.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        t.m.sphereCenter[0] = 1.0;
        t.m.sphereCenter[1] = 2.0;
        t.m.sphereCenter[2] = 3.0;
        t.m.sphereRadius = row.radius;
        t.m.sectionW = row.sectionW;
        slicePlane(t.m);
        EXPECT_EQ(1.0, t.m.clipU);
        EXPECT_EQ(2.0, t.m.clipV);
        EXPECT_EQ(row.clipR2, t.m.clipR2);
    }
}

TEST_F(SliceTest, ClipCircleFollowsTheViewAxes) {
    t.m.axisU = 2;
    t.m.axisV = 0;
    t.m.axisW = 1;
    t.m.sphereCenter[0] = 1.0;
    t.m.sphereCenter[1] = 2.0;
    t.m.sphereCenter[2] = 3.0;
    t.m.sphereRadius = 2.0;
    t.m.sectionW = 1.0;
    slicePlane(t.m);
    EXPECT_EQ(3.0, t.m.clipU);
    EXPECT_EQ(1.0, t.m.clipV);
    EXPECT_EQ(3.0, t.m.clipR2);
}

// A plane without circles after one with circles: the counts start again
// and the plane line is written with 0; without the list switch there are
// no circle lines.
TEST_F(SliceTest, PlaneWithoutCirclesStillLogsItsLine) {
    t.addAtom("C1", 0.0, 0.0, 0.0, 1.0);
    t.m.sectionW = -0.25;
    slicePlane(t.m);
    EXPECT_EQ(1, t.m.circleCount);
    t.m.sectionW = -1.25;
    slicePlane(t.m);
    EXPECT_EQ(0, t.m.circleCount);
    EXPECT_EQ(0, t.m.extraCount);
    EXPECT_EQ(0, t.m.allCount);
    EXPECT_EQ("ZSEC=   -0.25,NATOM=    1\nZSEC=   -1.25,NATOM=    0\n", t.log());
}

// Every atom slot but one as a host circle and every guest entry as a
// guest circle: far more than 500 circles in one plane, all of them kept,
// traced and sampled.
TEST(SliceCapacity, EveryAtomAndEveryGuestEntryFit) {
    EngineModel t;
    t.openDrawingFile();
    t.m.fixedRange = 1;
    t.m.guestCircles = 1;
    t.m.areaSampling = 1;
    t.m.gridStep = 1.0;
    t.setBox(-100.0, 100.0, -2.0, 2.0);
    int guest = t.addAtom("X1", 0.0, 0.0, 0.0, 0.5);
    t.m.guestFlag[guest] = 1;
    for (int k = 0; k < MAX_GUESTS; ++k) t.m.guestList[k] = guest;
    t.m.guestCount = MAX_GUESTS;
    // A chain of overlapping host circles along u.
    while (t.m.atomCount < MAX_ATOMS - 1) {
        double u = -60.0 + 0.04 * t.m.atomCount;
        t.addAtom("C", u, 0.0, 0.0, 1.0);
    }
    slicePlane(t.m);
    ASSERT_EQ(MAX_ATOMS - 2, t.m.circleCount);
    ASSERT_EQ(MAX_GUESTS, t.m.extraCount);
    ASSERT_EQ(MAX_ATOMS - 2 + MAX_GUESTS, t.m.allCount);
    EXPECT_EQ(MAX_ATOMS - 2, t.m.circleAtom[t.m.circleCount - 1]);
    EXPECT_EQ(guest, t.m.circleAtom[t.m.allCount - 1]);
    t.m.blockerCount = t.m.allCount;
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    // The two ends of the chain lie on the outline.
    EXPECT_EQ(1, t.m.atomState[1]);
    EXPECT_EQ(1, t.m.atomState[MAX_ATOMS - 2]);
    EXPECT_GT(sampleArea(t.m), 0.0);
}

}  // namespace
