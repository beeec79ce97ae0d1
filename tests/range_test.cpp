// Range control: the face that one outline point moves, in the order of the
// tests, with its log line; the reached extents; and the absolute limits
// checked at the start of a view.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "tests/engine_support.h"

using engine_testing::EngineModel;

namespace {

struct Box {
    double uMin, uMax, vMin, vMax, wMin, wMax;
};

// Box u, v -3..3, w -2..2, step 0.2, plane w = 0.4 of planes 0..20.
void setUpBox(EngineModel& t) {
    t.m.gridStep = 0.2;
    t.setBox(-3.0, 3.0, -3.0, 3.0);
    t.m.wMin = -2.0;
    t.m.wMax = 2.0;
    t.m.sectionW = 0.4;
    for (int a = 0; a < 3; ++a) {
        t.m.axisMin[a] = 10000.0;
        t.m.axisMax[a] = -10000.0;
    }
}

// One point per row; at most one face moves. ZMIN, ZMAX, XMIN and XMAX show
// the face after the move, YMIN and YMAX before it.
TEST(CheckRange, OnePointMovesAtMostOneFace) {
    struct Row {
        const char* name;
        int last, plane;
        double u, v;
        int result;
        const char* line;
        Box box;
    };
    const Box start = {-3.0, 3.0, -3.0, 3.0, -2.0, 2.0};
    const Row rows[] = {
        {"first plane, inside", 20, 0, 0.0, 0.0, 0, "RECALCULATION ZMIN = -4.00\n",
         {-3.0, 3.0, -3.0, 3.0, -4.0, 2.0}},
        {"first plane, outside in u", 20, 0, -9.0, 0.0, 0, "RECALCULATION ZMIN = -4.00\n",
         {-3.0, 3.0, -3.0, 3.0, -4.0, 2.0}},
        {"first and last plane at once", 0, 0, 0.0, 0.0, 0, "RECALCULATION ZMIN = -4.00\n",
         {-3.0, 3.0, -3.0, 3.0, -4.0, 2.0}},
        {"last plane", 20, 20, 0.0, 0.0, 0, "RECALCULATION ZMAX =  4.00\n",
         {-3.0, 3.0, -3.0, 3.0, -2.0, 4.0}},
        {"past the last plane", 20, 21, 0.0, 0.0, 0, "RECALCULATION ZMAX =  4.00\n",
         {-3.0, 3.0, -3.0, 3.0, -2.0, 4.0}},
        {"last plane, outside in u", 20, 20, -3.5, 0.0, 0, "RECALCULATION ZMAX =  4.00\n",
         {-3.0, 3.0, -3.0, 3.0, -2.0, 4.0}},
        {"below uMin", 20, 5, -3.5, 0.0, 0, "RECALCULATION XMIN = -5.00\n",
         {-5.0, 3.0, -3.0, 3.0, -2.0, 2.0}},
        {"above uMax", 20, 5, 3.5, 0.0, 0, "RECALCULATION XMAX =  5.00\n",
         {-3.0, 5.0, -3.0, 3.0, -2.0, 2.0}},
        {"below vMin", 20, 5, 0.0, -3.5, 0, "RECALCULATION YMIN = -3.00\n",
         {-3.0, 3.0, -5.0, 3.0, -2.0, 2.0}},
        {"above vMax", 20, 5, 0.0, 3.5, 0, "RECALCULATION YMAX =  3.00\n",
         {-3.0, 3.0, -3.0, 5.0, -2.0, 2.0}},
        {"below uMin and above vMax", 20, 5, -3.5, 3.5, 0, "RECALCULATION XMIN = -5.00\n",
         {-5.0, 3.0, -3.0, 3.0, -2.0, 2.0}},
        {"above uMax and below vMin", 20, 5, 3.5, -3.5, 0, "RECALCULATION XMAX =  5.00\n",
         {-3.0, 5.0, -3.0, 3.0, -2.0, 2.0}},
        {"on the u faces", 20, 5, -3.0, 0.0, 1, "", start},
        {"on the v face", 20, 5, 3.0, 3.0, 1, "", start},
        {"inside", 20, 19, 1.0, -1.0, 1, "", start},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineModel t;
        setUpBox(t);
        EXPECT_EQ(row.result, checkRange(t.m, row.last, row.plane, row.u, row.v));
        EXPECT_EQ(row.line, t.log());
        EXPECT_DOUBLE_EQ(row.box.uMin, t.m.uMin);
        EXPECT_DOUBLE_EQ(row.box.uMax, t.m.uMax);
        EXPECT_DOUBLE_EQ(row.box.vMin, t.m.vMin);
        EXPECT_DOUBLE_EQ(row.box.vMax, t.m.vMax);
        EXPECT_DOUBLE_EQ(row.box.wMin, t.m.wMin);
        EXPECT_DOUBLE_EQ(row.box.wMax, t.m.wMax);
    }
}

// The extents are kept by model axis: in view 1 u is y, v is z, w is x.
// They take in every point shown after the first plane, also one that
// moves a face, and nothing of the first plane.
TEST(CheckRange, RecordsTheReachedExtentsByModelAxis) {
    EngineModel t;
    setUpBox(t);
    t.m.axisU = 1;
    t.m.axisV = 2;
    t.m.axisW = 0;
    checkRange(t.m, 20, 0, -8.0, 8.0);  // first plane: nothing recorded
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(10000.0, t.m.axisMin[a]);
        EXPECT_EQ(-10000.0, t.m.axisMax[a]);
    }
    EXPECT_EQ(1, checkRange(t.m, 20, 5, 1.0, -1.0));
    EXPECT_EQ(1, checkRange(t.m, 20, 5, -0.5, 2.0));
    EXPECT_EQ(0, checkRange(t.m, 20, 5, 3.5, 0.0));  // moves uMax, still recorded
    t.m.sectionW = 1.4;
    EXPECT_EQ(0, checkRange(t.m, 20, 20, 0.0, -2.5));  // last plane, still recorded
    EXPECT_EQ(-0.5, t.m.axisMin[1]);
    EXPECT_EQ(3.5, t.m.axisMax[1]);
    EXPECT_EQ(-2.5, t.m.axisMin[2]);
    EXPECT_EQ(2.0, t.m.axisMax[2]);
    EXPECT_EQ(0.4, t.m.axisMin[0]);
    EXPECT_EQ(1.4, t.m.axisMax[0]);
}

// A box beyond the limit of 15 ends the run before the first plane. The
// faces are tested in the order ZMIN, ZMAX, XMIN, XMAX, YMIN, YMAX.
TEST(CheckRangeLimitsFatal, EachFaceHasItsMessage) {
    struct Row {
        const char* face;
        Box box;
    };
    const Row rows[] = {
        {"ZMIN", {-15.0, 15.0, -15.0, 15.0, -15.01, 15.0}},
        {"ZMAX", {-15.0, 15.0, -15.0, 15.0, -15.0, 15.01}},
        {"XMIN", {-15.01, 15.0, -15.0, 15.0, -15.0, 15.0}},
        {"XMAX", {-15.0, 15.01, -15.0, 15.0, -15.0, 15.0}},
        {"YMIN", {-15.0, 15.0, -15.01, 15.0, -15.0, 15.0}},
        {"YMAX", {-15.0, 15.0, -15.0, 15.01, -15.0, 15.0}},
        {"ZMIN", {-20.0, 20.0, -20.0, 20.0, -20.0, 20.0}},
        {"ZMAX", {-20.0, 20.0, -20.0, 20.0, 0.0, 20.0}},
        {"XMIN", {-20.0, 20.0, -20.0, 20.0, 0.0, 0.0}},
        {"XMAX", {0.0, 20.0, -20.0, 20.0, 0.0, 0.0}},
        {"YMIN", {0.0, 0.0, -20.0, 20.0, 0.0, 0.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.face);
        auto m = testing_support::newModel();
        m->uMin = row.box.uMin;
        m->uMax = row.box.uMax;
        m->vMin = row.box.vMin;
        m->vMax = row.box.vMax;
        m->wMin = row.box.wMin;
        m->wMax = row.box.wMax;
        EXPECT_EQ(0, checkRangeLimits(*m));
        EXPECT_EQ(std::string("Auto Range Over Flow / ") + row.face + " !!", fatalMessage(m->fatal));
    }
}

TEST(CheckRangeLimits, FacesAtTheLimitPass) {
    auto m = testing_support::newModel();
    m->uMin = m->vMin = m->wMin = -15.0;
    m->uMax = m->vMax = m->wMax = 15.0;
    EXPECT_EQ(1, checkRangeLimits(*m));
    EXPECT_EQ(Fatal::None, m->fatal);
}

TEST(CheckRangeLimits, FixedModeChecksNothing) {
    auto m = testing_support::newModel();
    m->fixedRange = 1;
    m->uMin = m->vMin = m->wMin = -1000.0;
    m->uMax = m->vMax = m->wMax = 1000.0;
    EXPECT_EQ(1, checkRangeLimits(*m));
    EXPECT_EQ(Fatal::None, m->fatal);
}

}  // namespace
