// Boundary tracing: which samples of the host circles are free, the arcs
// and colour records that the runs of free samples give, the outline marks,
// the calls of range control, and the arcs of the guest circles.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "tests/engine_support.h"

using engine_testing::arcRecord;
using engine_testing::EngineModel;

namespace {

const char* const PEN1 = "cp        1 p\n";
const char* const PEN3 = "cp        3 p\n";
const char* const COLOR0 = "cC  0 C\n";

// Fixed mode, box u -10..10, v -10..10, plane w = 0.5, drawing open.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.openDrawingFile();
        t.m.fixedRange = 1;
        t.m.gridStep = 0.1;
        t.setBox(-10.0, 10.0, -10.0, 10.0);
        t.m.sectionW = 0.5;
        for (int a = 0; a < 3; ++a) {
            t.m.axisMin[a] = 10000.0;
            t.m.axisMax[a] = -10000.0;
        }
    }
    EngineModel t;
};

TEST_F(TraceTest, LoneCircleIsOneArcAllRound) {
    int c = t.addHostCircle(1.0, 2.0, 1.5, 4);
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) +
                  "cC  4 C\n"
                  "ca     1.000   2.000   1.500    0  360 a %    0.500    H0    \n" +
                  COLOR0,
              t.records());
    EXPECT_EQ(1, t.m.circleOnBoundary[c]);
    EXPECT_EQ(1, t.m.atomState[t.m.circleAtom[c]]);
}

// In a middle plane every free sample goes to range control, which records
// the reach of the outline on both view axes and the plane's position.
TEST_F(TraceTest, AutomaticModeShowsEverySampleToRangeControl) {
    t.m.fixedRange = 0;
    t.addHostCircle(1.0, 2.0, 1.5);
    EXPECT_EQ(1, traceBoundary(t.m, 6, 3));
    EXPECT_DOUBLE_EQ(-0.5, t.m.axisMin[0]);
    EXPECT_DOUBLE_EQ(2.5, t.m.axisMax[0]);
    EXPECT_DOUBLE_EQ(0.5, t.m.axisMin[1]);
    EXPECT_DOUBLE_EQ(3.5, t.m.axisMax[1]);
    EXPECT_EQ(0.5, t.m.axisMin[2]);
    EXPECT_EQ(0.5, t.m.axisMax[2]);
    EXPECT_EQ("", t.log());
    EXPECT_EQ(1, t.m.circleOnBoundary[0]);
}

// Circle 0 at the origin and circle 1 at u = 1.2, both of radius 1: they
// cross at about 53.13 degrees on circle 0 and 126.87 on circle 1. The free
// stretch of circle 1 through angle 0 is drawn as two arcs.
TEST_F(TraceTest, OverlappingCirclesDrawTheirFreeRuns) {
    t.addHostCircle(0.0, 0.0, 1.0, 2);
    t.addHostCircle(1.2, 0.0, 1.0, 5);
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) + "cC  2 C\n" + arcRecord(0.0, 0.0, 1.0, 54, 307, 0.5, "H0") +
                  "cC  5 C\n" + arcRecord(1.2, 0.0, 1.0, 0, 127, 0.5, "H1") + "cC  5 C\n" +
                  arcRecord(1.2, 0.0, 1.0, 234, 360, 0.5, "H1") + COLOR0,
              t.records());
}

// At the point of contact each sample lies exactly on the other circle,
// which does not block it.
TEST_F(TraceTest, TouchingCirclesDoNotBlockEachOther) {
    t.addHostCircle(0.0, 0.0, 1.0);
    t.addHostCircle(2.0, 0.0, 1.0);
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) + COLOR0 + arcRecord(0.0, 0.0, 1.0, 0, 360, 0.5, "H0") + COLOR0 +
                  arcRecord(2.0, 0.0, 1.0, 0, 360, 0.5, "H1") + COLOR0,
              t.records());
}

TEST_F(TraceTest, CircleInsideAnotherDrawsNothing) {
    int inner = t.addHostCircle(0.3, 0.0, 0.5);
    t.addHostCircle(0.0, 0.0, 2.0, 1);
    t.m.atomState[t.m.circleAtom[inner]] = 2;
    t.m.circleOnBoundary[inner] = 1;  // left from an earlier plane
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) + "cC  1 C\n" + arcRecord(0.0, 0.0, 2.0, 0, 360, 0.5, "H1") +
                  COLOR0,
              t.records());
    EXPECT_EQ(0, t.m.circleOnBoundary[inner]);
    EXPECT_EQ(2, t.m.atomState[t.m.circleAtom[inner]]);
    EXPECT_EQ(1, t.m.circleOnBoundary[1]);
}

// A radius-0 circle has all its samples at its centre: free there, it is
// one arc of radius 0; inside another circle it is nothing, and it blocks
// no sample of any other circle.
TEST_F(TraceTest, RadiusZeroCircles) {
    int freeDot = t.addHostCircle(5.0, 5.0, 0.0);
    int coveredDot = t.addHostCircle(0.0, 0.0, 0.0);
    t.addHostCircle(0.0, 0.0, 1.0);
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) + COLOR0 + arcRecord(5.0, 5.0, 0.0, 0, 360, 0.5, "H0") + COLOR0 +
                  arcRecord(0.0, 0.0, 1.0, 0, 360, 0.5, "H2") + COLOR0,
              t.records());
    EXPECT_EQ(1, t.m.atomState[t.m.circleAtom[freeDot]]);
    EXPECT_EQ(0, t.m.atomState[t.m.circleAtom[coveredDot]]);
}

// The unit circle at the origin against a box face or a clip circle that
// passes exactly through one of its samples: that sample is free, its
// neighbours are not.
TEST_F(TraceTest, SamplesExactlyOnTheBoxOrTheClipCircleAreFree) {
    struct Row {
        const char* name;
        double uMin, uMax, vMin, vMax;
        double clipU, clipR2;
        int start, end;
    };
    const Row rows[] = {
        {"on uMin", 1.0, 10.0, -10.0, 10.0, 0.0, 0.0, 0, 1},
        {"on uMax", -10.0, -1.0, -10.0, 10.0, 0.0, 0.0, 180, 181},
        {"on vMin", -10.0, 10.0, 1.0, 10.0, 0.0, 0.0, 90, 91},
        {"on vMax", -10.0, 10.0, -10.0, -1.0, 0.0, 0.0, 270, 271},
        {"box through four samples", -1.0, 1.0, -1.0, 1.0, 0.0, 0.0, 0, 360},
        {"on the clip circle", -10.0, 10.0, -10.0, 10.0, 2.0, 1.0, 0, 1},
        {"clip circle holding it", -10.0, 10.0, -10.0, 10.0, 0.0, 4.0, 0, 360},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineModel one;
        one.openDrawingFile();
        one.m.fixedRange = 1;
        one.setBox(row.uMin, row.uMax, row.vMin, row.vMax);
        one.m.clipU = row.clipU;
        one.m.clipR2 = row.clipR2;
        one.addHostCircle(0.0, 0.0, 1.0);
        EXPECT_EQ(1, traceBoundary(one.m, 0, 0));
        EXPECT_EQ(std::string(PEN1) + COLOR0 +
                      arcRecord(0.0, 0.0, 1.0, row.start, row.end, 0.0, "H0") + COLOR0,
                  one.records());
    }
}

TEST_F(TraceTest, ClipCircleBlocksTheSamplesOutsideIt) {
    t.m.clipU = 1.2;
    t.m.clipR2 = 1.0;
    t.addHostCircle(0.0, 0.0, 1.0);
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) + COLOR0 + arcRecord(0.0, 0.0, 1.0, 0, 54, 0.5, "H0") + COLOR0 +
                  arcRecord(0.0, 0.0, 1.0, 307, 360, 0.5, "H0") + COLOR0,
              t.records());
}

TEST_F(TraceTest, PlaneOutsideTheSphereWritesNothing) {
    t.addHostCircle(0.0, 0.0, 1.0);
    t.m.circleOnBoundary[0] = 1;
    t.m.clipR2 = -0.5;
    EXPECT_EQ(TRACE_OUTSIDE_SPHERE, traceBoundary(t.m, 0, 0));
    EXPECT_EQ("", t.records());
    EXPECT_EQ(1, t.m.circleOnBoundary[0]);
    EXPECT_EQ(0, t.m.atomState[0]);
}

// The pen record comes only when role 1 is not selected yet; the closing
// colour record always.
TEST_F(TraceTest, PlaneWithoutHostCirclesWritesPenAndClosingColour) {
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) + COLOR0, t.records());
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) + COLOR0 + COLOR0, t.records());
}

// A free sample of the first plane moves wMin at once: tracing stops with
// only the pen record written and nothing recorded.
TEST_F(TraceTest, FirstPlaneStopsAtTheFirstFreeSample) {
    t.m.fixedRange = 0;
    t.m.wMin = 0.5;
    t.addHostCircle(0.0, 0.0, 1.0);
    EXPECT_EQ(0, traceBoundary(t.m, 5, 0));
    EXPECT_EQ(PEN1, t.records());
    EXPECT_EQ("RECALCULATION ZMIN = -0.50\n", t.log());
    EXPECT_EQ(10000.0, t.m.axisMin[0]);
}

// Circle 1 crosses uMax = 5.6: its run 54..306 is closed by sample 307,
// which lies beyond the face. That closing sample moves the face before the
// run is drawn; the arc of circle 0 drawn before stays, and no closing
// colour record is written.
TEST_F(TraceTest, SampleThatClosesARunGoesToRangeControlFirst) {
    t.m.fixedRange = 0;
    t.m.uMax = 5.6;
    t.addHostCircle(0.0, 0.0, 1.0, 3);
    int crossing = t.addHostCircle(5.0, 0.0, 1.0, 4);
    EXPECT_EQ(0, traceBoundary(t.m, 6, 3));
    EXPECT_EQ(std::string(PEN1) + "cC  3 C\n" + arcRecord(0.0, 0.0, 1.0, 0, 360, 0.5, "H0"),
              t.records());
    EXPECT_EQ("RECALCULATION XMAX =  6.60\n", t.log());
    EXPECT_DOUBLE_EQ(6.6, t.m.uMax);
    EXPECT_EQ(1, t.m.atomState[0]);
    EXPECT_EQ(0, t.m.circleOnBoundary[crossing]);
    EXPECT_EQ(0, t.m.atomState[t.m.circleAtom[crossing]]);
}

// The crossing circle in fixed mode, in the first plane: no range control,
// the run is drawn.
TEST_F(TraceTest, FixedModeNeverAsksRangeControl) {
    t.m.uMax = 5.6;
    t.addHostCircle(5.0, 0.0, 1.0);
    EXPECT_EQ(1, traceBoundary(t.m, 6, 0));
    EXPECT_EQ(std::string(PEN1) + COLOR0 + arcRecord(5.0, 0.0, 1.0, 54, 307, 0.5, "H0") + COLOR0,
              t.records());
    EXPECT_EQ("", t.log());
    EXPECT_EQ(5.6, t.m.uMax);
    EXPECT_EQ(0.0, t.m.wMin);  // plane 0 would have moved it
}

// Host circle 0 at the origin, guest circle 1 at u = 1.2 (both radius 1).
class GuestArcs : public TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        host = t.addHostCircle(0.0, 0.0, 1.0);
        guest = t.addGuestCircle(1.2, 0.0, 1.0);
    }
    int host = 0, guest = 0;
};

TEST_F(GuestArcs, GuestCirclesBlockTheOutlineWhenTheyAreBlockers) {
    t.m.blockerCount = t.m.allCount;
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) + COLOR0 + arcRecord(0.0, 0.0, 1.0, 54, 307, 0.5, "H0") + COLOR0,
              t.records());
}

TEST_F(GuestArcs, GuestCirclesAreNotBlockersOtherwise) {
    t.m.blockerCount = t.m.circleCount;
    EXPECT_EQ(1, traceBoundary(t.m, 0, 0));
    EXPECT_EQ(std::string(PEN1) + COLOR0 + arcRecord(0.0, 0.0, 1.0, 0, 360, 0.5, "H0") + COLOR0,
              t.records());
}

// Guest arcs: pen role 3, no colour records, blocked by host circles, no
// marks.
TEST_F(GuestArcs, GuestArcsAreBlockedByEveryOtherCircle) {
    EXPECT_EQ(1, traceGuestArcs(t.m));
    EXPECT_EQ(std::string(PEN3) + arcRecord(1.2, 0.0, 1.0, 0, 127, 0.5, "G1") +
                  arcRecord(1.2, 0.0, 1.0, 234, 360, 0.5, "G1"),
              t.records());
    EXPECT_EQ(0, t.m.circleOnBoundary[guest]);
    EXPECT_EQ(0, t.m.atomState[t.m.circleAtom[guest]]);
}

// A guest circle is cut by the box faces but not by the clip circle, and is
// blocked by other guest circles too.
TEST_F(TraceTest, GuestArcsKeepToTheBoxButIgnoreTheClipCircle) {
    t.m.clipU = 0.0;
    t.m.clipR2 = 0.01;
    t.m.uMax = 0.6;
    t.addGuestCircle(0.0, 0.0, 1.0);
    t.addGuestCircle(-0.3, 0.0, 0.2);  // lies inside the first one
    t.addGuestCircle(-5.0, 5.0, 1.0);
    EXPECT_EQ(1, traceGuestArcs(t.m));
    EXPECT_EQ(std::string(PEN3) + arcRecord(0.0, 0.0, 1.0, 54, 307, 0.5, "G0") +
                  arcRecord(-5.0, 5.0, 1.0, 0, 360, 0.5, "G2"),
              t.records());
}

}  // namespace
