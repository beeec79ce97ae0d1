// View setup: the axes of every view, the initial range box from the guest
// atoms plus the margin or from the fixed range, its two log lines, and the
// reset of the reached extents in automatic mode.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "tests/engine_support.h"

using engine_testing::EngineModel;

namespace {

TEST(SetupViewAxes, EachSelectorGivesItsCyclicAxes) {
    struct Row {
        int selector, u, v, w;
    };
    const Row rows[] = {
        {1, 1, 2, 0}, {2, 2, 0, 1}, {3, 0, 1, 2}, {0, 0, 1, 2}, {4, 0, 1, 2}, {-1, 0, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("viewSelector " + std::to_string(row.selector));
        EngineModel t;
        t.m.fixedRange = 1;
        t.m.viewSelector = row.selector;
        setupView(t.m);
        EXPECT_EQ(row.u, t.m.axisU);
        EXPECT_EQ(row.v, t.m.axisV);
        EXPECT_EQ(row.w, t.m.axisW);
    }
}

// Guests spanning x 0..1, y 2..3, z 4..5; a host atom outside that box and
// the guests' radii play no part.
class GuestBox : public ::testing::Test {
protected:
    void SetUp() override {
        t.addAtom("C1", 9.0, -9.0, 9.0, 1.0);
        int a = t.addAtom("X1", 0.5, 3.0, 4.0, 7.0);
        int b = t.addAtom("X2", 1.0, 2.0, 4.5, 7.0);
        int c = t.addAtom("X3", 0.0, 2.5, 5.0, 7.0);
        t.m.guestList[0] = a;
        t.m.guestList[1] = b;
        t.m.guestList[2] = c;
        t.m.guestCount = 3;
        t.m.gridStep = 0.2;
    }
    EngineModel t;
};

TEST_F(GuestBox, ViewAlongXTakesTheBoxOnItsAxes) {
    t.m.viewSelector = 1;
    setupView(t.m);
    EXPECT_EQ(0.5, t.m.uMin);
    EXPECT_EQ(4.5, t.m.uMax);
    EXPECT_EQ(2.5, t.m.vMin);
    EXPECT_EQ(6.5, t.m.vMax);
    EXPECT_EQ(-1.5, t.m.wMin);
    EXPECT_EQ(2.5, t.m.wMax);
    // The log shows the box by model axis x, y, z, then the step.
    EXPECT_EQ("# Initial Range\n"
              "#  -1.500000  2.500000  0.500000  4.500000  2.500000  6.500000  0.200000\n",
              t.log());
}

TEST_F(GuestBox, AutomaticModeResetsTheReachedExtents) {
    setupView(t.m);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(10000.0, t.m.axisMin[a]);
        EXPECT_EQ(-10000.0, t.m.axisMax[a]);
    }
}

TEST_F(GuestBox, EveryViewStartsAgainFromTheGuests) {
    t.m.viewSelector = 3;
    setupView(t.m);
    // Growth and extents of the first view.
    t.m.uMin = -20.0;
    t.m.wMax = 20.0;
    t.m.axisMin[0] = -3.0;
    t.m.axisMax[2] = 8.0;
    t.m.viewSelector = 2;
    setupView(t.m);
    EXPECT_EQ(2.5, t.m.uMin);  // z
    EXPECT_EQ(6.5, t.m.uMax);
    EXPECT_EQ(-1.5, t.m.vMin);  // x
    EXPECT_EQ(2.5, t.m.vMax);
    EXPECT_EQ(0.5, t.m.wMin);  // y
    EXPECT_EQ(4.5, t.m.wMax);
    const std::string lines =
        "# Initial Range\n"
        "#  -1.500000  2.500000  0.500000  4.500000  2.500000  6.500000  0.200000\n";
    EXPECT_EQ(lines + lines, t.log());
}

TEST(GuestExtents, SingleGuestGetsTheMarginOnEverySide) {
    EngineModel t;
    t.addAtom("C1", 5.0, 5.0, 5.0, 1.0);
    t.m.guestList[0] = t.addAtom("X1", 1.0, 2.0, 3.0, 1.0);
    t.m.guestCount = 1;
    t.m.gridStep = 0.25;
    setupView(t.m);
    EXPECT_EQ("# Initial Range\n"
              "#  -0.500000  2.500000  0.500000  3.500000  1.500000  4.500000  0.250000\n",
              t.log());
    EXPECT_EQ(-0.5, t.m.uMin);
    EXPECT_EQ(4.5, t.m.wMax);
}

// With no guest lines the list still names atom 0, the first atom.
TEST(GuestExtents, NoGuestsTakesTheFirstAtom) {
    EngineModel t;
    t.addAtom("C1", -1.0, 0.0, 1.0, 1.0);
    t.addAtom("C2", 4.0, 4.0, 4.0, 1.0);
    guestExtents(t.m);
    EXPECT_EQ(-2.5, t.m.axisMin[0]);
    EXPECT_EQ(0.5, t.m.axisMax[0]);
    EXPECT_EQ(-1.5, t.m.axisMin[1]);
    EXPECT_EQ(1.5, t.m.axisMax[1]);
    EXPECT_EQ(-0.5, t.m.axisMin[2]);
    EXPECT_EQ(2.5, t.m.axisMax[2]);
}

// Fixed mode: the control-file range, mapped onto each view's axes, with
// nothing reset, so every view logs and uses the same range.
TEST(SetupViewFixed, EveryViewUsesTheControlRange) {
    EngineModel t;
    t.m.fixedRange = 1;
    t.m.guestList[0] = t.addAtom("X1", 100.0, 100.0, 100.0, 1.0);
    t.m.guestCount = 1;
    const double lo[3] = {-1.0, -3.0, -5.0}, hi[3] = {2.0, 4.0, 6.0};
    for (int a = 0; a < 3; ++a) {
        t.m.axisMin[a] = lo[a];
        t.m.axisMax[a] = hi[a];
    }
    t.m.gridStep = 0.5;
    const std::string lines =
        "# Initial Range\n"
        "#  -1.000000  2.000000 -3.000000  4.000000 -5.000000  6.000000  0.500000\n";
    std::string expectedLog;
    for (int view = 3; view >= 1; --view) {
        SCOPED_TRACE("view " + std::to_string(view));
        t.m.viewSelector = view;
        setupView(t.m);
        expectedLog += lines;
        EXPECT_EQ(lo[t.m.axisU], t.m.uMin);
        EXPECT_EQ(hi[t.m.axisU], t.m.uMax);
        EXPECT_EQ(lo[t.m.axisV], t.m.vMin);
        EXPECT_EQ(hi[t.m.axisV], t.m.vMax);
        EXPECT_EQ(lo[t.m.axisW], t.m.wMin);
        EXPECT_EQ(hi[t.m.axisW], t.m.wMax);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(lo[a], t.m.axisMin[a]);
            EXPECT_EQ(hi[a], t.m.axisMax[a]);
        }
    }
    EXPECT_EQ(expectedLog, t.log());
    // View 2 is the one that puts z on u, x on v and y on w.
    t.m.viewSelector = 2;
    setupView(t.m);
    EXPECT_EQ(-5.0, t.m.uMin);
    EXPECT_EQ(2.0, t.m.vMax);
    EXPECT_EQ(-3.0, t.m.wMin);
}

}  // namespace
