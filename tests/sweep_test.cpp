// Section sweep: the opening records of a view, the planes it walks (the
// truncated count, one plane for an inverted box), planes redone after the
// range grew, planes outside the clipping sphere, the summed volume, the two
// fatal box checks, and whole runs of the program compared byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/drawing_text.h"
#include "tests/engine_support.h"

using engine_testing::arcRecord;
using engine_testing::EngineModel;
using engine_testing::messageRecord;
using testing_support::RunResult;
using testing_support::ScratchDir;

namespace {

const char* const PEN1 = "cp        1 p\n";
const char* const PEN3 = "cp        3 p\n";
const char* const COLOR0 = "cC  0 C\n";
const char* const TITLE = "ct (sweep                                   ) tt\n";

// Lines of `text` that begin with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

std::string planeMessage(const char* text) {
    std::string record = messageRecord(text);
    return record.substr(0, record.size() - 1);
}

// Fixed mode, no atoms, drawing open, title "sweep".
class SweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.openDrawingFile();
        std::snprintf(t.m.title, sizeof t.m.title, "sweep");
        t.m.fixedRange = 1;
        t.m.gridStep = 0.25;
    }
    EngineModel t;
};

TEST_F(SweepTest, OpeningRecordsThenOnePlane) {
    EXPECT_EQ(1, sweepView(t.m));
    EXPECT_EQ(std::string(PEN1) + TITLE + messageRecord("Ovira Start") +
                  messageRecord("Z =   0.000 (   0/   0) IView=3") + COLOR0 +
                  messageRecord("Volume/Plane =  0.000"),
              t.records());
    // Pen role 1 is still selected when the next view starts.
    std::string before = t.records();
    sweepView(t.m);
    EXPECT_EQ(TITLE, t.records().substr(before.size(), std::string(TITLE).size()));
}

TEST_F(SweepTest, StructureIsDrawnBetweenTitleAndStart) {
    t.m.drawStructure = 1;
    t.m.markerRadius = 0.5;
    t.m.usedList[0] = t.addAtom("C1", 1.0, 2.0, 30.0, 1.0);
    t.m.usedCount = 1;
    t.m.wMin = t.m.wMax = 5.0;  // the plane cuts no atom
    sweepView(t.m);
    EXPECT_EQ(std::string(PEN1) + TITLE + "cp        4 p\n" +
                  arcRecord(1.0, 2.0, 0.5, 0, 360, 30.0, "C1") + PEN1 +
                  messageRecord("Ovira Start") + messageRecord("Z =   5.000 (   0/   0) IView=3") +
                  COLOR0 + messageRecord("Volume/Plane =  0.000"),
              t.records());
}

// The last plane index is the quotient truncated toward zero, so 0.6 / 0.2
// (just below 3) gives planes 0..2; an inverted box gives one plane with a
// negative last index.
TEST_F(SweepTest, PlaneCountIsTheTruncatedQuotient) {
    struct Row {
        const char* name;
        double wMin, wMax, step;
        int view;
        std::vector<std::string> messages;
        const char* log;
    };
    const Row rows[] = {
        {"0.6 in steps of 0.2", 0.0, 0.6, 0.2, 3,
         {"Z =   0.000 (   0/   2) IView=3", "Z =   0.200 (   1/   2) IView=3",
          "Z =   0.400 (   2/   2) IView=3"},
         "ZSEC=    0.00,NATOM=    0\nZSEC=    0.20,NATOM=    0\nZSEC=    0.40,NATOM=    0\n"},
        {"two and a half steps", -1.0, 0.25, 0.5, 1,
         {"Z =  -1.000 (   0/   2) IView=1", "Z =  -0.500 (   1/   2) IView=1",
          "Z =   0.000 (   2/   2) IView=1"},
         "ZSEC=   -1.00,NATOM=    0\nZSEC=   -0.50,NATOM=    0\nZSEC=    0.00,NATOM=    0\n"},
        {"wMax below wMin", 1.0, 0.5, 0.25, 2, {"Z =   1.000 (   0/  -2) IView=2"},
         "ZSEC=    1.00,NATOM=    0\n"},
        {"lowest last index", 0.0, -2147483648.0, 1.0, 3,
         {"Z =   0.000 (   0/-2147483648) IView=3"}, "ZSEC=    0.00,NATOM=    0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineModel one;
        one.openDrawingFile();
        one.m.fixedRange = 1;
        one.m.viewSelector = row.view;
        one.m.wMin = row.wMin;
        one.m.wMax = row.wMax;
        one.m.gridStep = row.step;
        EXPECT_EQ(1, sweepView(one.m));
        std::vector<std::string> expected;
        for (const std::string& text : row.messages) expected.push_back(planeMessage(text.c_str()));
        EXPECT_EQ(expected, linesStartingWith(one.records(), "%# mess Z ="));
        EXPECT_EQ(row.log, one.log());
    }
}

// Grid u, v = 0..0.5 in steps of 0.25: nine points of 0.25³ per plane.
TEST_F(SweepTest, VolumeIsTheSumOfThePlanes) {
    t.m.areaSampling = 1;
    t.setBox(0.0, 0.5, 0.0, 0.5);
    t.m.wMin = 0.0;
    t.m.wMax = 0.5;
    sweepView(t.m);
    EXPECT_EQ(3 * 0.140625, t.m.totalVolume);
    EXPECT_EQ(0.140625, t.m.planeArea);
    EXPECT_EQ(std::vector<std::string>(3, planeMessage("Volume/Plane =  0.141")),
              linesStartingWith(t.records(), "%# mess Volume"));
}

TEST_F(SweepTest, SamplingOffGivesZeroPerPlane) {
    t.setBox(0.0, 0.5, 0.0, 0.5);
    t.m.wMax = 0.5;
    t.m.totalVolume = 7.0;  // left from the view before
    sweepView(t.m);
    EXPECT_EQ(0.0, t.m.totalVolume);
    EXPECT_EQ(std::vector<std::string>(3, planeMessage("Volume/Plane =  0.000")),
              linesStartingWith(t.records(), "%# mess Volume"));
}

// Sphere of radius 0.3 about the origin: the plane w = 0 keeps three grid
// points, w = 0.25 one, and w = 0.5 misses the sphere: its progress message
// comes and nothing else.
TEST_F(SweepTest, PlaneOutsideTheClippingSphereAddsNothing) {
    t.m.areaSampling = 1;
    t.setBox(0.0, 0.5, 0.0, 0.5);
    t.m.wMax = 0.5;
    t.m.sphereRadius = 0.3;
    sweepView(t.m);
    EXPECT_EQ(std::string(PEN1) + TITLE + messageRecord("Ovira Start") +
                  messageRecord("Z =   0.000 (   0/   2) IView=3") + COLOR0 +
                  messageRecord("Volume/Plane =  0.047") +
                  messageRecord("Z =   0.250 (   1/   2) IView=3") + COLOR0 +
                  messageRecord("Volume/Plane =  0.016") +
                  messageRecord("Z =   0.500 (   2/   2) IView=3"),
              t.records());
    EXPECT_EQ(4 * 0.015625, t.m.totalVolume);
    EXPECT_EQ(0.015625, t.m.planeArea);
}

// Guest arcs are drawn for every traced plane, also one no guest reaches,
// so the pen goes back and forth between roles 1 and 3.
TEST_F(SweepTest, GuestArcsRunForEveryTracedPlane) {
    t.m.guestCircles = 1;
    t.m.wMax = 0.25;
    sweepView(t.m);
    EXPECT_EQ(std::string(PEN1) + TITLE + messageRecord("Ovira Start") +
                  messageRecord("Z =   0.000 (   0/   1) IView=3") + COLOR0 + PEN3 +
                  messageRecord("Volume/Plane =  0.000") +
                  messageRecord("Z =   0.250 (   1/   1) IView=3") + PEN1 + COLOR0 + PEN3 +
                  messageRecord("Volume/Plane =  0.000"),
              t.records());
}

// Automatic mode, one atom of radius 1 at the origin, box w -0.5..0.5 in
// steps of 0.25. Plane 0 cuts the atom, so wMin drops to -3 and plane 0 is
// set up again there; the last plane, w = 0.5, cuts it too, so wMax rises to
// 3 and the sweep goes on past it.
TEST_F(SweepTest, GrowthAtTheFirstAndTheLastPlane) {
    t.m.fixedRange = 0;
    t.setBox(-2.0, 2.0, -2.0, 2.0);
    t.m.wMin = -0.5;
    t.m.wMax = 0.5;
    for (int a = 0; a < 3; ++a) {
        t.m.axisMin[a] = 10000.0;
        t.m.axisMax[a] = -10000.0;
    }
    t.addAtom("C1", 0.0, 0.0, 0.0, 1.0);
    sweepView(t.m);

    auto zsec = [](double w) {
        char line[64];
        std::snprintf(line, sizeof line, "ZSEC=%8.2f,NATOM=%5d\n", w, std::fabs(w) <= 1.0 ? 1 : 0);
        return std::string(line);
    };
    std::string expected = zsec(-0.5) + "RECALCULATION ZMIN = -3.00\n";
    for (int k = 0; k <= 14; ++k) expected += zsec(-3.0 + 0.25 * k);
    expected += "RECALCULATION ZMAX =  3.00\n";
    for (int k = 14; k <= 24; ++k) expected += zsec(-3.0 + 0.25 * k);
    EXPECT_EQ(expected, t.log());

    std::vector<std::string> z = linesStartingWith(t.records(), "%# mess Z =");
    ASSERT_EQ(27u, z.size());
    EXPECT_EQ(planeMessage("Z =  -0.500 (   0/   4) IView=3"), z[0]);
    EXPECT_EQ(planeMessage("Z =  -3.000 (   0/  14) IView=3"), z[1]);
    EXPECT_EQ(planeMessage("Z =   0.500 (  14/  14) IView=3"), z[15]);
    EXPECT_EQ(planeMessage("Z =   0.500 (  14/  24) IView=3"), z[16]);
    EXPECT_EQ(planeMessage("Z =   3.000 (  24/  24) IView=3"), z[26]);
    // Each plane is summed once: 25 planes, not the 27 passes.
    EXPECT_EQ(25u, linesStartingWith(t.records(), "%# mess Volume").size());
    // Traced planes -1 .. 1: nine arcs, the two at |w| = 1 of radius 0.
    EXPECT_EQ(9u, linesStartingWith(t.records(), "ca ").size());
    EXPECT_DOUBLE_EQ(-1.0, t.m.axisMin[0]);
    EXPECT_DOUBLE_EQ(1.0, t.m.axisMax[1]);
    EXPECT_EQ(-1.0, t.m.axisMin[2]);
    EXPECT_EQ(1.0, t.m.axisMax[2]);
    EXPECT_EQ(-3.0, t.m.wMin);
    EXPECT_EQ(3.0, t.m.wMax);
}

// Automatic mode, step 0.5, box u, v -2..2, planes w = 0, 0.5, 1. An atom
// of radius 0.4 at (1.8, 0, 0.5) crosses uMax in the middle plane: uMax
// rises to 7 and that plane is done again with the wider box. The plane
// before keeps its smaller grid: 81 points, then 171 less the two inside
// the circle, then 171, each 0.125.
TEST_F(SweepTest, GrowthOfAFaceRedoesThePlane) {
    t.m.fixedRange = 0;
    t.m.areaSampling = 1;
    t.m.gridStep = 0.5;
    t.setBox(-2.0, 2.0, -2.0, 2.0);
    t.m.wMin = 0.0;
    t.m.wMax = 1.0;
    for (int a = 0; a < 3; ++a) {
        t.m.axisMin[a] = 10000.0;
        t.m.axisMax[a] = -10000.0;
    }
    t.addAtom("C1", 1.8, 0.0, 0.5, 0.4);
    sweepView(t.m);
    EXPECT_EQ("ZSEC=    0.00,NATOM=    0\n"
              "ZSEC=    0.50,NATOM=    1\n"
              "RECALCULATION XMAX =  7.00\n"
              "ZSEC=    0.50,NATOM=    1\n"
              "ZSEC=    1.00,NATOM=    0\n",
              t.log());
    EXPECT_EQ((std::vector<std::string>{planeMessage("Volume/Plane = 10.125"),
                                        planeMessage("Volume/Plane = 21.125"),
                                        planeMessage("Volume/Plane = 21.375")}),
              linesStartingWith(t.records(), "%# mess Volume"));
    EXPECT_EQ(52.625, t.m.totalVolume);
    EXPECT_EQ(std::vector<std::string>{"ca     1.800   0.000   0.400    0  360 a %    0.500    C1    "},
              linesStartingWith(t.records(), "ca "));
    EXPECT_EQ(7.0, t.m.uMax);
}

// The plane count and the four in-plane faces must stay within an int32
// number of steps; beyond that the run ends at the start of the plane loop.
TEST(SweepViewFatal, BoxBeyondTheGridEndsTheRun) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        double wMin, wMax, uMin, uMax, vMin, vMax, step;
        const char* message;
    };
    const Row rows[] = {
        {"infinite wMax", 0.0, inf, 0.0, 1.0, 0.0, 1.0, 1.0, "Too Many Planes !!"},
        {"infinite wMin", -inf, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, "Too Many Planes !!"},
        {"both infinite", inf, inf, 0.0, 1.0, 0.0, 1.0, 1.0, "Too Many Planes !!"},
        {"one plane too many", 0.0, 2147483648.0, 0.0, 1.0, 0.0, 1.0, 1.0,
         "Too Many Planes !!"},
        {"one below the lowest", 0.0, -2147483649.0, 0.0, 1.0, 0.0, 1.0, 1.0,
         "Too Many Planes !!"},
        {"tiny step", -1.0, 1.0, 0.0, 1.0, 0.0, 1.0, 1e-300, "Too Many Planes !!"},
        {"infinite uMax", 0.0, 1.0, 0.0, inf, 0.0, 1.0, 1.0, "Too Many Grid Points !!"},
        {"uMin below the range", 0.0, 1.0, -2147483648.0, 1.0, 0.0, 1.0, 1.0,
         "Too Many Grid Points !!"},
        {"vMin not a number", 0.0, 1.0, 0.0, 1.0, nan, 1.0, 1.0, "Too Many Grid Points !!"},
        {"vMax above the range", 0.0, 1.0, 0.0, 1.0, 0.0, 2147483648.0, 1.0,
         "Too Many Grid Points !!"},
        {"faces far in tiny steps", 0.0, 0.0, -1.0, 1.0, -1.0, 1.0, 1e-300,
         "Too Many Grid Points !!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineModel t;
        t.openDrawingFile();
        t.m.fixedRange = 1;
        t.m.areaSampling = 1;
        t.m.wMin = row.wMin;
        t.m.wMax = row.wMax;
        t.setBox(row.uMin, row.uMax, row.vMin, row.vMax);
        t.m.gridStep = row.step;
        EXPECT_EQ(0, sweepView(t.m));
        EXPECT_STREQ(row.message, fatalMessage(t.m.fatal));
    }
}

// The last values inside the range pass: one grid point per plane.
TEST_F(SweepTest, FacesAtTheEdgeOfTheGridRangePass) {
    t.m.areaSampling = 1;
    t.m.gridStep = 1.0;
    t.setBox(-2147483647.0, -2147483647.0, 2147483647.0, 2147483647.0);
    EXPECT_EQ(1, sweepView(t.m));
    EXPECT_EQ(1.0, t.m.totalVolume);
}

// ---- Whole runs of the program ---------------------------------------------

// The drawing's header and prolog for drawing scale 1, origin 0 and the
// given bounding-box line (without its newline).
std::string drawingHeader(const std::string& boxLine) {
    return output_text::expectedProlog(boxLine, "    1.0000    1.0000 scale",
                                       "%# ORIGIN=  0.000000  0.000000  0.000000");
}

const std::string TRAILER = output_text::expectedTrailer();

std::string viewGroupStart(int view, const char* rvmt) {
    return "cc save mesh " + std::to_string(view) +
           " ne { \ncc -100 -100 m 0 0 rl 0 0 rl 0 0 rl 0 0 rl clip newpath } if\n" + rvmt;
}

// One atom of radius 0.5 at (0.25, 0, 0) in the fixed box -1..1 on every
// axis, step 0.5: five planes per view, 25 grid points of 0.125 per plane.
// The planes at distance 0.5 from the atom cut it in a circle of radius 0.
// Views 3 and 2: the circle of radius 0.5 covers two grid points; view 1:
// the planes x = 0 and x = 0.5 each cover the one point at the centre.
// Every view comes to 15.375.
TEST(WholeRun, ThreeViewsInFixedMode) {
    ScratchDir dir;
    dir.write("ovira.cnt",
              "three views\n"
              "      0      1      1      0      0      0      0      0      0\n"
              "  1.000  0.000      0      0      0      0\n"
              "  0.500\n"
              " -1.000  1.000 -1.000  1.000 -1.000  1.000  0.500\n");
    dir.write("ovira.dat", "C1       1   0.25000   0.00000   0.00000\n");
    RunResult result = testing_support::runProgram(dir.path());
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.stderrText);

    const std::string range =
        "# Initial Range\n"
        "#  -1.000000  1.000000 -1.000000  1.000000 -1.000000  1.000000  0.500000\n";
    const std::string cutPlanes =
        "ZSEC=   -1.00,NATOM=    0\nZSEC=   -0.50,NATOM=    1\nZSEC=    0.00,NATOM=    1\n"
        "ZSEC=    0.50,NATOM=    1\nZSEC=    1.00,NATOM=    0\n";
    EXPECT_EQ("C1       1  0.250000  0.000000  0.000000  0.500000\n" + range + cutPlanes + range +
                  cutPlanes + range +
                  "ZSEC=   -1.00,NATOM=    0\nZSEC=   -0.50,NATOM=    0\n"
                  "ZSEC=    0.00,NATOM=    1\nZSEC=    0.50,NATOM=    1\n"
                  "ZSEC=    1.00,NATOM=    0\n"
                  "$ Range\n"
                  "     XMIN,     XMAX,     YMIN,     YMAX,     ZMIN,     ZMAX,     DIV\n"
                  "   -1.0000    1.0000   -1.0000    1.0000   -1.0000    1.0000    0.5000\n"
                  "Volume =      15.375\n"
                  "$ OviraAtom\n"
                  "C1       0  0.250000  0.000000  0.000000  0.500000\n"
                  "#\n"
                  "$ UsedAtom\n"
                  "$ OviraBond\n"
                  "$ End\n",
              dir.read("ovira.log"));

    auto plane = [](const char* z, const std::string& arcs, const char* volume) {
        std::string records = messageRecord(z) + COLOR0;
        if (!arcs.empty()) records += arcs + COLOR0;
        return records + messageRecord(volume);
    };
    const std::string opening =
        "ct (three views                             ) tt\n" + messageRecord("Ovira Start");
    const std::string view3 =
        viewGroupStart(3,
                       "%# RVMT1 =  1.000000  0.000000  0.000000\n"
                       "%# RVMT2 =  0.000000  1.000000  0.000000\n"
                       "%# RVMT3 =  0.000000  0.000000  1.000000\n") +
        PEN1 + opening + plane("Z =  -1.000 (   0/   4) IView=3", "", "Volume/Plane =  3.125") +
        plane("Z =  -0.500 (   1/   4) IView=3",
              "ca     0.250   0.000   0.000    0  360 a %   -0.500    C1    \n",
              "Volume/Plane =  3.125") +
        plane("Z =   0.000 (   2/   4) IView=3",
              "ca     0.250   0.000   0.500    0  360 a %    0.000    C1    \n",
              "Volume/Plane =  2.875") +
        plane("Z =   0.500 (   3/   4) IView=3",
              "ca     0.250   0.000   0.000    0  360 a %    0.500    C1    \n",
              "Volume/Plane =  3.125") +
        plane("Z =   1.000 (   4/   4) IView=3", "", "Volume/Plane =  3.125") + "cc restore\n";
    const std::string view2 =
        viewGroupStart(2,
                       "%# RVMT1 =  0.000000  1.000000  0.000000\n"
                       "%# RVMT2 =  0.000000  0.000000  1.000000\n"
                       "%# RVMT3 =  1.000000  0.000000  0.000000\n") +
        opening + plane("Z =  -1.000 (   0/   4) IView=2", "", "Volume/Plane =  3.125") +
        plane("Z =  -0.500 (   1/   4) IView=2",
              "ca     0.000   0.250   0.000    0  360 a %   -0.500    C1    \n",
              "Volume/Plane =  3.125") +
        plane("Z =   0.000 (   2/   4) IView=2",
              "ca     0.000   0.250   0.500    0  360 a %    0.000    C1    \n",
              "Volume/Plane =  2.875") +
        plane("Z =   0.500 (   3/   4) IView=2",
              "ca     0.000   0.250   0.000    0  360 a %    0.500    C1    \n",
              "Volume/Plane =  3.125") +
        plane("Z =   1.000 (   4/   4) IView=2", "", "Volume/Plane =  3.125") + "cc restore\n";
    const std::string view1 =
        viewGroupStart(1,
                       "%# RVMT1 =  0.000000  0.000000  1.000000\n"
                       "%# RVMT2 =  1.000000  0.000000  0.000000\n"
                       "%# RVMT3 =  0.000000  1.000000  0.000000\n") +
        opening + plane("Z =  -1.000 (   0/   4) IView=1", "", "Volume/Plane =  3.125") +
        plane("Z =  -0.500 (   1/   4) IView=1", "", "Volume/Plane =  3.125") +
        plane("Z =   0.000 (   2/   4) IView=1",
              "ca     0.000   0.000   0.433    0  360 a %    0.000    C1    \n",
              "Volume/Plane =  3.000") +
        plane("Z =   0.500 (   3/   4) IView=1",
              "ca     0.000   0.000   0.433    0  360 a %    0.500    C1    \n",
              "Volume/Plane =  3.000") +
        plane("Z =   1.000 (   4/   4) IView=1", "", "Volume/Plane =  3.125") + "cc restore\n";
    // Extent of the arcs: u -0.5 (view 2) .. 0.75 (view 3), v the same.
    EXPECT_EQ(drawingHeader("%%BoundingBox:    275    275    337    337") +
                  "cc /mesh {3} def\n" + view3 + view2 + view1 +
                  messageRecord("XRANGE =    -1.0000    1.0000") +
                  messageRecord("YRANGE =    -1.0000    1.0000") +
                  messageRecord("ZRANGE =    -1.0000    1.0000") +
                  messageRecord("Volume =   15.375") + TRAILER,
              dir.read("ovira.ps"));
}

// A box too long for the plane count, or too wide for the grid, ends the
// run at the first pass of the plane loop, after the view's opening records.
TEST(WholeRun, BoxBeyondTheGridIsFatal) {
    struct Row {
        const char* name;
        const char* rangeLine;
        const char* logRange;
        const char* resultRange;
        const char* message;
        const char* xRange;
        const char* zRange;
    };
    const Row rows[] = {
        {"too many planes", " -1.000  1.000 -1.000  1.000 -2.000  2.000 1.0e-9\n",
         "#  -1.000000  1.000000 -1.000000  1.000000 -2.000000  2.000000  0.000000\n",
         "   -1.0000    1.0000   -1.0000    1.0000   -2.0000    2.0000    0.0000\n",
         "Too Many Planes !!", "XRANGE =    -1.0000    1.0000", "ZRANGE =    -2.0000    2.0000"},
        {"too many grid points", " -1.000  3.000 -1.000  1.000 -1.000  1.000 1.0e-9\n",
         "#  -1.000000  3.000000 -1.000000  1.000000 -1.000000  1.000000  0.000000\n",
         "   -1.0000    3.0000   -1.0000    1.0000   -1.0000    1.0000    0.0000\n",
         "Too Many Grid Points !!", "XRANGE =    -1.0000    3.0000",
         "ZRANGE =    -1.0000    1.0000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        dir.write("ovira.cnt", std::string("far box\n"
                                           "      3      1      1      0      0      0      0"
                                           "      0      0\n"
                                           "  1.000  0.000      0      0      0      0\n"
                                           "  0.500\n") +
                                   row.rangeLine);
        dir.write("ovira.dat", "C1       1   0.25000   0.00000   0.00000\n");
        RunResult result = testing_support::runProgram(dir.path());
        EXPECT_EQ(1, result.status);
        EXPECT_EQ(std::string("#Error:") + row.message + "\n", result.stderrText);
        EXPECT_EQ(std::string("C1       1  0.250000  0.000000  0.000000  0.500000\n"
                              "# Initial Range\n") +
                      row.logRange +
                      "$ Range\n"
                      "     XMIN,     XMAX,     YMIN,     YMAX,     ZMIN,     ZMAX,     DIV\n" +
                      row.resultRange +
                      "$ OviraAtom\n"
                      "#\n"
                      "$ UsedAtom\n"
                      "$ OviraBond\n"
                      "$ End\n",
                  dir.read("ovira.log"));
        EXPECT_EQ(drawingHeader("%%BoundingBox:      0      0      1      1") +
                      "cc /mesh {3} def\n" +
                      viewGroupStart(3,
                                     "%# RVMT1 =  1.000000  0.000000  0.000000\n"
                                     "%# RVMT2 =  0.000000  1.000000  0.000000\n"
                                     "%# RVMT3 =  0.000000  0.000000  1.000000\n") +
                      PEN1 + "ct (far box                                 ) tt\n" +
                      messageRecord("Ovira Start") + messageRecord(row.message) +
                      messageRecord(row.xRange) + messageRecord("YRANGE =    -1.0000    1.0000") +
                      messageRecord(row.zRange) + messageRecord("Ovira Calculation Error\n") +
                      TRAILER,
                  dir.read("ovira.ps"));
    }
}

}  // namespace
