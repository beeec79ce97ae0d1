// The structure drawing of a view: used-atom markers and bonds, their pen
// roles, their projection onto the view's axes and their share of the extent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "model/model.h"
#include "output/output.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

// Two host atoms and two guest atoms, named as the structure reader stores
// them; pens 1..4 for roles 1..4; the drawing open in a scratch directory.
class StructureView : public ::testing::Test {
protected:
    void SetUp() override {
        m = newModel();
        for (int k = 0; k < ANGLE_STEPS; ++k) {
            m->sinTable[k] = std::sin(k * ANGLE_PI / 180);
            m->cosTable[k] = std::cos(k * ANGLE_PI / 180);
        }
        m->drawScale = 1.0;
        for (int role = 1; role <= 4; ++role) m->penTable[role - 1] = role;
        addAtom("C1    ", 0.0, 0.0, 0.0, false);
        addAtom("O2    ", 1.5, -0.5, 2.0, false);
        addAtom("XE1   ", 0.25, 0.75, -1.0, true);
        addAtom("XE2   ", -1.0, -1.0, 1.0, true);
        setView(0, 1, 2);
        openDrawing(*m, dir.file("ovira.ps").c_str());
        prologSize = dir.read("ovira.ps").size();
    }
    void TearDown() override {
        if (m->psFile) std::fclose(m->psFile);
    }

    void addAtom(const char* name, double x, double y, double z, bool guest) {
        int i = m->atomCount++;
        std::strcpy(m->atomName[i], name);
        m->atomXyz[i][0] = x;
        m->atomXyz[i][1] = y;
        m->atomXyz[i][2] = z;
        m->guestFlag[i] = guest ? 1 : 0;
    }
    void setView(int u, int v, int w) {
        m->axisU = u;
        m->axisV = v;
        m->axisW = w;
    }
    void addBond(int a, int b) {
        m->bondFirst[m->bondCount] = a;
        m->bondSecond[m->bondCount] = b;
        ++m->bondCount;
    }
    std::string records() {
        flushDrawing(*m);
        return dir.read("ovira.ps").substr(prologSize);
    }

    ScratchDir dir;
    std::unique_ptr<Model> m;
    std::string::size_type prologSize = 0;
};

TEST_F(StructureView, MarkersThenBondsEachInItsPenRole) {
    m->markerRadius = 0.3;
    m->usedList[0] = 0;
    m->usedList[1] = 2;
    m->usedCount = 2;
    addBond(0, 1);  // two hosts: role 2
    addBond(1, 0);  // same role again: no pen record
    addBond(0, 2);  // one guest end: still role 2
    addBond(2, 3);  // two guests: role 3
    addBond(3, 2);
    addBond(1, 2);  // back to role 2
    drawStructureView(*m);
    EXPECT_EQ(
        "cp        4 p\n"
        "ca     0.000   0.000   0.300    0  360 a %    0.000    C1    \n"
        "ca     0.250   0.750   0.300    0  360 a %   -1.000    XE1   \n"
        "cp        2 p\n"
        "cl     0.000   0.000   1.500  -0.500 l %    0.000   2.000 C1     O2    \n"
        "cl     1.500  -0.500   0.000   0.000 l %    2.000   0.000 O2     C1    \n"
        "cl     0.000   0.000   0.250   0.750 l %    0.000  -1.000 C1     XE1   \n"
        "cp        3 p\n"
        "cl     0.250   0.750  -1.000  -1.000 l %   -1.000   1.000 XE1    XE2   \n"
        "cl    -1.000  -1.000   0.250   0.750 l %    1.000  -1.000 XE2    XE1   \n"
        "cp        2 p\n"
        "cl     1.500  -0.500   0.250   0.750 l %    2.000  -1.000 O2     XE1   \n",
        records());
    // Markers and bonds all count in the extent: the lines reach -1 and 1.5,
    // the marker of XE1 reaches v = 1.05.
    EXPECT_NEAR(-1.0, m->drawBox[0], 1e-12);
    EXPECT_NEAR(-1.0, m->drawBox[1], 1e-12);
    EXPECT_NEAR(1.5, m->drawBox[2], 1e-12);
    EXPECT_NEAR(1.05, m->drawBox[3], 1e-12);
}

TEST_F(StructureView, EveryViewProjectsOntoItsOwnAxes) {
    struct Row {
        int view, axisU, axisV, axisW;
        const char* text;
    };
    const Row rows[] = {
        {1, 1, 2, 0,
         "ca     0.750  -1.000   0.500    0  360 a %    0.250    XE1   \n"
         "cl     0.000   0.000  -0.500   2.000 l %    0.000   1.500 C1     O2    \n"},
        {2, 2, 0, 1,
         "ca    -1.000   0.250   0.500    0  360 a %    0.750    XE1   \n"
         "cl     0.000   0.000   2.000   1.500 l %    0.000  -0.500 C1     O2    \n"},
        {3, 0, 1, 2,
         "ca     0.250   0.750   0.500    0  360 a %   -1.000    XE1   \n"
         "cl     0.000   0.000   1.500  -0.500 l %    0.000   2.000 C1     O2    \n"},
    };
    m->markerRadius = 0.5;
    m->usedList[0] = 2;
    m->usedCount = 1;
    addBond(0, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE("view " + std::to_string(row.view));
        setView(row.axisU, row.axisV, row.axisW);
        // Roles 4 and 2 stand selected from the view before: select another
        // role so that each view writes the same two pen records.
        selectPen(*m, 1);
        std::string before = records();
        drawStructureView(*m);
        std::string written = records().substr(before.size());
        std::string marker(row.text, std::strchr(row.text, '\n') + 1);
        std::string line(std::strchr(row.text, '\n') + 1);
        EXPECT_EQ("cp        4 p\n" + marker + "cp        2 p\n" + line, written);
    }
}

TEST_F(StructureView, NoMarkersWithoutAPositiveRadius) {
    struct Row {
        const char* label;
        double markerRadius;
        int currentRole;  // role selected before the call, -1 for none
        const char* text;
    };
    const Row rows[] = {
        {"radius 0", 0.0, -1, "cp        4 p\n"},
        {"negative radius", -0.3, 1, "cp        4 p\n"},
        {"role 4 already selected", 0.0, 4, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        m->markerRadius = row.markerRadius;
        m->usedList[0] = 0;
        m->usedCount = 1;
        m->currentPen = -1;
        if (row.currentRole > 0) selectPen(*m, row.currentRole);
        std::string before = records();
        drawStructureView(*m);
        EXPECT_EQ(row.text, records().substr(before.size()));
        EXPECT_EQ(10000.0, m->drawBox[0]);  // nothing drawn
    }
}

TEST_F(StructureView, FarAtomsAreDrawnAndWidenTheBoundingBox) {
    addAtom("C5    ", 50.0, -40.0, 3.0, false);
    m->markerRadius = 0.5;
    m->usedList[0] = 4;
    m->usedCount = 1;
    addBond(0, 4);
    drawStructureView(*m);
    closeDrawing(*m);
    // u -> 300 + 50 x (-0 .. 50.5), v -> 300 + 50 x (-40.5 .. 0)
    EXPECT_NE(std::string::npos,
              dir.read("ovira.ps").find("%%BoundingBox:    300  -1725   2825    300\n"));
}

}  // namespace
