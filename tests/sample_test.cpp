// Area sampling: the grid walked by repeated addition of the step, the five
// rules in their order with their strict and inclusive senses, the cached
// blocker that starts again at circle 0 on every grid line, and the marks.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "tests/engine_support.h"

using engine_testing::EngineModel;

namespace {

// The number of grid lines is the number of values reached by adding the
// step to the lower bound while the bound is not passed; in double
// arithmetic that can differ from counting by multiples of the step.
TEST(SampleAreaGrid, LinesAreCountedByRepeatedAddition) {
    struct Row {
        double uMax, vMax;
        int points;
    };
    const Row rows[] = {
        {0.3, 0.0, 3},    // 0.1 + 0.1 + 0.1 lies just above 0.3
        {0.6, 0.0, 7},    // six additions stay just below 0.6, 6 * 0.1 is above
        {1.5, 0.0, 15},   // fifteen additions pass 1.5, 15 * 0.1 does not
        {0.0, 0.6, 7},
        {0.3, 0.3, 9},
        {0.0, 0.0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("uMax " + std::to_string(row.uMax) + " vMax " + std::to_string(row.vMax));
        EngineModel t;
        t.m.areaSampling = 1;
        t.m.gridStep = 0.1;
        t.setBox(0.0, row.uMax, 0.0, row.vMax);
        const double cell = 0.1 * 0.1 * 0.1;
        double expected = 0.0;
        for (int k = 0; k < row.points; ++k) expected = expected + cell;
        EXPECT_EQ(expected, sampleArea(t.m));
    }
}

TEST(SampleAreaGrid, EmptyRangeCountsNothing) {
    EngineModel t;
    t.m.areaSampling = 1;
    t.m.gridStep = 0.5;
    t.setBox(1.0, 0.5, 0.0, 1.0);
    EXPECT_EQ(0.0, sampleArea(t.m));
    t.setBox(0.0, 1.0, 1.0, 0.5);
    EXPECT_EQ(0.0, sampleArea(t.m));
}

// A step so small that its cube underflows to 0 adds nothing to the volume,
// but every point is still decided and still marks the atom that covers
// it; on a short line and on one too long to be walked by runs.
TEST(SampleAreaGrid, CellThatUnderflowsStillMarks) {
    const double step = 1e-110;
    for (int points : {10, GRID_LINE_POINTS + 10}) {
        SCOPED_TRACE(std::to_string(points) + " points");
        EngineModel t;
        t.m.areaSampling = 1;
        t.m.gridStep = step;
        t.setBox(0.0, 0.0, 0.0, (points - 0.5) * step);
        t.addHostCircle(100.0, 100.0, 1.0);
        int c = t.addHostCircle(0.0, 0.0, 1.0);
        EXPECT_EQ(0.0, sampleArea(t.m));
        EXPECT_EQ(2, t.m.atomState[t.m.circleAtom[c]]);
    }
}

// Grid u, v = 0..4 with step 1: 25 points, each counting 1.
class SampleRules : public ::testing::Test {
protected:
    void SetUp() override {
        t.m.areaSampling = 1;
        t.m.gridStep = 1.0;
        t.setBox(0.0, 4.0, 0.0, 4.0);
    }
    EngineModel t;
};

TEST_F(SampleRules, PlaneWithoutCirclesCountsEveryPoint) {
    EXPECT_EQ(25.0, sampleArea(t.m));
}

// Stale entries of an earlier plane do not count when there are no
// blocking circles.
TEST_F(SampleRules, NoBlockersMeansNoCachedBlocker) {
    t.addHostCircle(2.0, 2.0, 1.0);
    t.m.circleCount = t.m.allCount = t.m.blockerCount = 0;
    EXPECT_EQ(25.0, sampleArea(t.m));
}

// Clip circle about (2, 2) of squared radius 4: the 13 points with
// du² + dv² <= 4 are inside, the four on the circle among them. A clipR2 of
// 0 or below is no clipping.
TEST_F(SampleRules, ClipCircleKeepsThePointsOnIt) {
    struct Row {
        double clipR2, area;
    };
    const Row rows[] = {{4.0, 13.0}, {0.0, 25.0}, {-4.0, 25.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE("clipR2 " + std::to_string(row.clipR2));
        t.m.clipU = 2.0;
        t.m.clipV = 2.0;
        t.m.clipR2 = row.clipR2;
        EXPECT_EQ(row.area, sampleArea(t.m));
    }
}

// A circle with an outline arc excludes the points on it as well as inside.
TEST_F(SampleRules, BoundaryCircleIsInclusiveAndMarksNothing) {
    t.addHostCircle(100.0, 100.0, 1.0);
    int b = t.addHostCircle(2.0, 2.0, 1.0);
    t.m.circleOnBoundary[b] = 1;
    EXPECT_EQ(20.0, sampleArea(t.m));
    EXPECT_EQ(0, t.m.atomState[t.m.circleAtom[b]]);
    EXPECT_EQ(b, t.m.boundaryList[0]);
}

// Circle 1 about (2, 2) without an outline arc: only its centre is strictly
// inside. The centre makes it the cached blocker, so (2, 3), reached next on
// the same grid line and lying on it, is excluded too; (2, 1) before it and
// (1, 2), (3, 2) on other lines, where circle 0 is cached again, are free.
// The centre marks the circle's atom.
TEST_F(SampleRules, OtherBlockersAreStrictAndTheCacheStartsAgainPerLine) {
    int far = t.addHostCircle(100.0, 100.0, 1.0);
    int c = t.addHostCircle(2.0, 2.0, 1.0);
    EXPECT_EQ(23.0, sampleArea(t.m));
    EXPECT_EQ(2, t.m.atomState[t.m.circleAtom[c]]);
    EXPECT_EQ(0, t.m.atomState[t.m.circleAtom[far]]);
}

// Circle 0 is the cached blocker at the start of every line, so its points
// are excluded by the cache, which marks nothing.
TEST_F(SampleRules, CircleZeroCoveredWhileCachedIsNotMarked) {
    int c = t.addHostCircle(2.0, 2.0, 1.5);
    EXPECT_EQ(16.0, sampleArea(t.m));
    EXPECT_EQ(0, t.m.atomState[t.m.circleAtom[c]]);
}

// The point (1, 1) lies strictly inside circles 1, 2 and 3; the lowest
// index marks its atom; an atom in state 1 keeps it.
TEST_F(SampleRules, LowestStrictBlockerIsMarkedFromStateZeroOnly) {
    t.addHostCircle(100.0, 100.0, 1.0);
    int first = t.addHostCircle(1.0, 1.0, 0.5);
    int second = t.addHostCircle(1.0, 1.0, 0.5);
    int outlined = t.addHostCircle(3.0, 3.0, 0.5);
    t.m.atomState[t.m.circleAtom[outlined]] = 1;
    EXPECT_EQ(23.0, sampleArea(t.m));
    EXPECT_EQ(2, t.m.atomState[t.m.circleAtom[first]]);
    EXPECT_EQ(0, t.m.atomState[t.m.circleAtom[second]]);
    EXPECT_EQ(1, t.m.atomState[t.m.circleAtom[outlined]]);
}

// A point covered by a boundary circle marks no other circle there.
TEST_F(SampleRules, BoundaryCirclesComeBeforeTheStrictScan) {
    t.addHostCircle(100.0, 100.0, 1.0);
    int under = t.addHostCircle(2.0, 2.0, 0.5);
    int b = t.addHostCircle(2.0, 2.0, 1.0);
    t.m.circleOnBoundary[b] = 1;
    EXPECT_EQ(20.0, sampleArea(t.m));
    EXPECT_EQ(0, t.m.atomState[t.m.circleAtom[under]]);
}

// Guest circles block when they are among the blockers, and their atoms can
// be marked; a stale outline flag on a guest entry does not make it a
// boundary circle.
TEST_F(SampleRules, GuestCirclesBlockAsBlockers) {
    t.addHostCircle(100.0, 100.0, 1.0);
    int g = t.addGuestCircle(2.0, 2.0, 1.0);
    t.m.circleOnBoundary[g] = 1;
    t.m.boundaryList[0] = -1;
    t.m.blockerCount = t.m.circleCount;
    EXPECT_EQ(25.0, sampleArea(t.m));
    t.m.blockerCount = t.m.allCount;
    EXPECT_EQ(23.0, sampleArea(t.m));
    EXPECT_EQ(2, t.m.atomState[t.m.circleAtom[g]]);
    EXPECT_EQ(-1, t.m.boundaryList[0]);
}

TEST_F(SampleRules, SamplingOffCountsAndMarksNothing) {
    t.m.areaSampling = 0;
    int c = t.addHostCircle(1.0, 1.0, 0.5);
    int b = t.addHostCircle(3.0, 3.0, 1.0);
    t.m.circleOnBoundary[b] = 1;
    t.m.boundaryList[0] = -1;
    EXPECT_EQ(0.0, sampleArea(t.m));
    EXPECT_EQ(-1, t.m.boundaryList[0]);
    EXPECT_EQ(0, t.m.atomState[t.m.circleAtom[c]]);
}

}  // namespace
