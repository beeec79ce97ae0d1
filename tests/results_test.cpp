// The results sections of the log and the result messages of the drawing:
// writeResults on a prepared model, then whole runs of the program compared
// byte for byte, on the normal path, the fatal paths and failed writes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/model.h"
#include "output/output.h"
#include "tests/drawing_text.h"
#include "tests/support.h"

using namespace testing_support;


namespace {

const char* const RANGE_HEAD =
    "$ Range\n"
    "     XMIN,     XMAX,     YMIN,     YMAX,     ZMIN,     ZMAX,     DIV\n";

std::string message(const std::string& text) {
    std::string record = "%# mess " + text;
    if (text.size() < 40) record += std::string(40 - text.size(), ' ');
    return record + "\n";
}

// ---- writeResults on a model prepared by hand ------------------------------

// Four atoms with their states, two used atoms and two bonds; the last view
// swept was view 1 (u = y, v = z, w = x) with the box y -3..3, z -2.5..2.5,
// x -1..4. The outline reached x -0.8..3.9 and y -2..2.9, and nothing on z.
class Results : public ::testing::Test {
protected:
    void SetUp() override {
        m = newModel();
        m->drawScale = 1.0;
        addAtom("C1    ", 1, 0.5, -1.25, 2.0, 1.6, 1);
        addAtom("O22   ", 3, 1.0, 2.0, 3.0, 1.52, 0);
        addAtom("N3    ", 2, -4.5, 0.125, -0.75, 1.55, 2);
        addAtom("XE1   ", 4, 0.0, 0.0, 0.0, 2.16, 2);
        m->usedList[0] = 0;
        m->usedList[1] = 3;
        m->usedCount = 2;
        m->bondFirst[0] = 0;
        m->bondSecond[0] = 1;
        m->bondFirst[1] = 2;
        m->bondSecond[1] = 3;
        m->bondCount = 2;
        m->axisU = 1;
        m->axisV = 2;
        m->axisW = 0;
        m->uMin = -3.0, m->uMax = 3.0;
        m->vMin = -2.5, m->vMax = 2.5;
        m->wMin = -1.0, m->wMax = 4.0;
        const double reachedMin[3] = {-0.8, -2.0, 10000.0};
        const double reachedMax[3] = {3.9, 2.9, -10000.0};
        for (int a = 0; a < 3; ++a) {
            m->axisMin[a] = reachedMin[a];
            m->axisMax[a] = reachedMax[a];
        }
        m->gridStep = 0.2;
        m->areaSampling = 1;
        m->totalVolume = 12.3456;
        m->logFile = std::fopen(dir.file("ovira.log").c_str(), "w");
        ASSERT_NE(nullptr, m->logFile);
    }
    void TearDown() override {
        if (m->logFile) std::fclose(m->logFile);
        if (m->psFile) std::fclose(m->psFile);
    }

    void addAtom(const char* name, int type, double x, double y, double z, double radius,
                 int state) {
        int i = m->atomCount++;
        std::strcpy(m->atomName[i], name);
        m->atomType[i] = type;
        m->atomXyz[i][0] = x;
        m->atomXyz[i][1] = y;
        m->atomXyz[i][2] = z;
        m->atomRadius[i] = radius;
        m->atomState[i] = state;
    }
    // A fresh model and log for the next row of a table.
    void fresh() {
        TearDown();
        SetUp();
    }
    std::string::size_type openTheDrawing() {
        openDrawing(*m, dir.file("ovira.ps").c_str());
        flushDrawing(*m);
        return dir.read("ovira.ps").size();
    }

    ScratchDir dir;
    std::unique_ptr<Model> m;
};

const char* const RANGE_VIEW1 =
    "   -1.0000    4.0000   -2.4000    3.0000 9999.6000-9999.6000    0.2000\n";

const char* const LISTS =
    "$ OviraAtom\n"
    "C1       0  0.500000 -1.250000  2.000000  1.600000\n"
    "N3       2 -4.500000  0.125000 -0.750000  1.550000\n"
    "XE1      3  0.000000  0.000000  0.000000  2.160000\n"
    "#\n"
    "N3       2 -4.500000  0.125000 -0.750000  1.550000\n"
    "XE1      3  0.000000  0.000000  0.000000  2.160000\n"
    "$ UsedAtom\n"
    "C1       1   0.50000  -1.25000   2.00000   1.60000\n"
    "XE1      4   0.00000   0.00000   0.00000   2.16000\n"
    "$ OviraBond\n"
    "C1        0.50000  -1.25000   2.00000 O22       1.00000   2.00000   3.00000 \n"
    "N3       -4.50000   0.12500  -0.75000 XE1       0.00000   0.00000   0.00000 \n"
    "$ End\n";

TEST_F(Results, NormalEndWritesEverySectionAndClosesBothFiles) {
    auto prolog = openTheDrawing();
    EXPECT_EQ(1, writeResults(*m));
    EXPECT_EQ(nullptr, m->logFile);
    EXPECT_EQ(nullptr, m->psFile);
    EXPECT_EQ(std::string(RANGE_HEAD) + RANGE_VIEW1 + "Volume =      12.346\n" + LISTS,
              dir.read("ovira.log"));
    EXPECT_EQ(message("XRANGE =    -1.0000    4.0000") + message("YRANGE =    -2.4000    3.0000") +
                  message("ZRANGE =  9999.6000-9999.6000") + message("Volume =   12.346") +
                  output_text::expectedTrailer(),
              dir.read("ovira.ps").substr(prolog));
    EXPECT_EQ(0, m->logWriteError);
}

// What the volume and the error flag change: the volume line and the last
// drawing message; every other section stays as it is.
TEST_F(Results, VolumeLineAndMessageFollowSamplingAndTheErrorFlag) {
    struct Row {
        const char* label;
        int areaSampling, errorFlag;
        bool drawing;
        const char* volumeLine;
        std::string lastMessages;
    };
    const Row rows[] = {
        {"sampling off", 0, 0, true, "Volume =      -1.000\n", ""},
        {"error", 1, 1, true, "", "%# mess Ovira Calculation Error\n" + std::string(16, ' ') + "\n"},
        {"error, sampling off", 0, 1, true, "", "%# mess Ovira Calculation Error\n" + std::string(16, ' ') + "\n"},
        {"error before the drawing was opened", 1, 1, false, "", ""},
        {"no drawing, sampling on", 1, 0, false, "Volume =      12.346\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fresh();
        std::filesystem::remove(dir.file("ovira.ps"));
        m->areaSampling = row.areaSampling;
        m->errorFlag = row.errorFlag;
        std::string::size_type prolog = row.drawing ? openTheDrawing() : 0;
        writeResults(*m);
        EXPECT_EQ(std::string(RANGE_HEAD) + RANGE_VIEW1 + row.volumeLine + LISTS, dir.read("ovira.log"));
        ASSERT_EQ(row.drawing, dir.exists("ovira.ps"));
        if (row.drawing) {
            EXPECT_EQ(message("XRANGE =    -1.0000    4.0000") +
                          message("YRANGE =    -2.4000    3.0000") +
                          message("ZRANGE =  9999.6000-9999.6000") + row.lastMessages +
                          output_text::expectedTrailer(),
                      dir.read("ovira.ps").substr(prolog));
        }
    }
}

// The reached extents, two steps wider, are clamped to the last view's box
// axis by axis (u, v, w mapped back to x, y, z); fixed mode reports the box.
TEST_F(Results, ReportedRangeIsClampedToTheLastBox) {
    struct Row {
        const char* label;
        int fixedRange;
        int axisU, axisV, axisW;
        const char* rangeLine;
    };
    const Row rows[] = {
        {"view 1", 0, 1, 2, 0, RANGE_VIEW1},
        {"view 1, fixed", 1, 1, 2, 0,
         "   -1.0000    4.0000   -3.0000    3.0000   -2.5000    2.5000    0.2000\n"},
        // Same box numbers, now read as x = u, y = v, z = w.
        {"view 3", 0, 0, 1, 2,
         "   -1.2000    3.0000   -2.4000    2.5000 9999.6000-9999.6000    0.2000\n"},
        {"view 3, fixed", 1, 0, 1, 2,
         "   -3.0000    3.0000   -2.5000    2.5000   -1.0000    4.0000    0.2000\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fresh();
        m->fixedRange = row.fixedRange;
        m->axisU = row.axisU;
        m->axisV = row.axisV;
        m->axisW = row.axisW;
        writeResults(*m);
        std::string log = dir.read("ovira.log");
        EXPECT_EQ(std::string(RANGE_HEAD) + row.rangeLine, log.substr(0, log.find("Volume")));
    }
}

TEST_F(Results, VoidAtomListsStatesOneAndTwoAroundTheHash) {
    for (int i = 0; i < m->atomCount; ++i) m->atomState[i] = 0;
    listVoidAtoms(*m);
    m->atomState[1] = 1;
    m->atomState[3] = 2;
    listVoidAtoms(*m);
    std::fclose(m->logFile);
    m->logFile = nullptr;
    EXPECT_EQ(
        "#\n"
        "O22      1  1.000000  2.000000  3.000000  1.520000\n"
        "XE1      3  0.000000  0.000000  0.000000  2.160000\n"
        "#\n"
        "XE1      3  0.000000  0.000000  0.000000  2.160000\n",
        dir.read("ovira.log"));
}

// Before the atom numbers are checked a list may name atoms that do not
// exist: only entries that name an atom are listed.
TEST_F(Results, UncheckedListsListOnlyEntriesThatNameAnAtom) {
    m->errorFlag = 1;
    const int used[] = {0, 4, -1, 3, 3000};
    const int bonds[][2] = {{0, 1}, {1, 4}, {-1, 2}, {2, 3}, {3, -7}};
    m->usedCount = 5;
    m->bondCount = 5;
    for (int k = 0; k < 5; ++k) {
        m->usedList[k] = used[k];
        m->bondFirst[k] = bonds[k][0];
        m->bondSecond[k] = bonds[k][1];
    }
    writeResults(*m);
    std::string log = dir.read("ovira.log");
    EXPECT_EQ(LISTS, log.substr(log.find("$ OviraAtom")));
}

TEST_F(Results, CountsBeyondCapacityOnAnEmptyAtomTableListNothing) {
    m->errorFlag = 1;
    m->atomCount = 0;
    m->usedCount = MAX_USED + 1;
    m->bondCount = MAX_BONDS + 1;
    writeResults(*m);
    std::string log = dir.read("ovira.log");
    EXPECT_EQ("$ OviraAtom\n#\n$ UsedAtom\n$ OviraBond\n$ End\n", log.substr(log.find("$ OviraAtom")));
}

// ---- Whole runs ------------------------------------------------------------

// One view along z with a fixed range and a single plane at z = 0. C1 is the
// only atom the plane cuts: its outline is one full circle, and area sampling
// counts the 68 of the 81 grid points that lie outside it (8.5 at 0.125 per
// point). O1 lies outside the range; XE1 is the guest. Both markers and both
// bonds (host-host in role 2, guest-guest in role 3) are drawn.
const char* const NORMAL_CONTROL =
    "cage\n"
    "      3      1      1      1      0      0      2      2      1\n"
    "  1.000  0.250      0      0      0      0\n"
    "      1      2\n"
    "      1      2      3      3\n"
    "      3\n"
    "  1.000  0.500\n"
    " -2.000  2.000 -2.000  2.000  0.000  0.000  0.500\n";

const char* const NORMAL_STRUCTURE =
    "C1       1   0.00000   0.00000   0.00000\n"
    "O1       1   4.50000   0.00000   0.00000\n"
    "XE1      2   0.00000   0.00000   3.00000\n";

const char* const NORMAL_LOG =
    "C1       1  0.000000  0.000000  0.000000  1.000000\n"
    "O1       2  4.500000  0.000000  0.000000  1.000000\n"
    "XE1      3  0.000000  0.000000  3.000000  0.500000\n"
    "# Initial Range\n"
    "#  -2.000000  2.000000 -2.000000  2.000000  0.000000  0.000000  0.500000\n"
    "ZSEC=    0.00,NATOM=    1\n"
    "$ Range\n"
    "     XMIN,     XMAX,     YMIN,     YMAX,     ZMIN,     ZMAX,     DIV\n"
    "   -2.0000    2.0000   -2.0000    2.0000    0.0000    0.0000    0.5000\n"
    "Volume =       8.500\n"
    "$ OviraAtom\n"
    "C1       0  0.000000  0.000000  0.000000  1.000000\n"
    "#\n"
    "$ UsedAtom\n"
    "C1       1   0.00000   0.00000   0.00000   1.00000\n"
    "O1       1   4.50000   0.00000   0.00000   1.00000\n"
    "$ OviraBond\n"
    "C1        0.00000   0.00000   0.00000 O1        4.50000   0.00000   0.00000 \n"
    "XE1       0.00000   0.00000   3.00000 XE1       0.00000   0.00000   3.00000 \n"
    "$ End\n";

const std::string IDENTITY_MATRIX =
    "%# RVMT1 =  1.000000  0.000000  0.000000\n"
    "%# RVMT2 =  0.000000  1.000000  0.000000\n"
    "%# RVMT3 =  0.000000  0.000000  1.000000\n";

const std::string GROUP_3 =
    "cc save mesh 3 ne { \n"
    "cc -100 -100 m 0 0 rl 0 0 rl 0 0 rl 0 0 rl clip newpath } if\n";

// Extent u -1 .. 4.75 (outline and O1's marker), v -1 .. 1.
std::string normalDrawing() {
    return output_text::expectedProlog("%%BoundingBox:    250    250    537    350",
                                       "    1.0000    1.0000 scale",
                                       "%# ORIGIN=  0.000000  0.000000  0.000000") +
           "cc /mesh {3} def\n" + GROUP_3 + IDENTITY_MATRIX +
           "cp        1 p\n"
           "ct (cage                                    ) tt\n"
           "cp        4 p\n"
           "ca     0.000   0.000   0.250    0  360 a %    0.000    C1    \n"
           "ca     4.500   0.000   0.250    0  360 a %    0.000    O1    \n"
           "cp        2 p\n"
           "cl     0.000   0.000   4.500   0.000 l %    0.000   0.000 C1     O1    \n"
           "cp        3 p\n"
           "cl     0.000   0.000   0.000   0.000 l %    3.000   3.000 XE1    XE1   \n"
           "cp        1 p\n" +
           message("Ovira Start") + message("Z =   0.000 (   0/   0) IView=3") +
           "cC  0 C\n"
           "ca     0.000   0.000   1.000    0  360 a %    0.000    C1    \n"
           "cC  0 C\n" +
           message("Volume/Plane =  8.500") + "cc restore\n" +
           message("XRANGE =    -2.0000    2.0000") + message("YRANGE =    -2.0000    2.0000") +
           message("ZRANGE =     0.0000    0.0000") + message("Volume =    8.500") +
           output_text::expectedTrailer();
}

// Automatic mode: the guest box around XE1 reaches z = 15.5, past the limit,
// so the run stops right after the "Ovira Start" message of view 3.
const char* const LIMIT_CONTROL =
    "guest near the limit\n"
    "      3      0      0      1      0      0      1      1      1\n"
    "  2.000  0.250      0      0      0      0\n"
    "      1\n"
    "      1      2\n"
    "      2\n"
    "  1.000  0.500\n"
    "  0.000  0.000  0.000  0.000  0.000  0.000  0.500\n";

const char* const LIMIT_STRUCTURE =
    "C1       1   0.00000   0.00000  12.00000\n"
    "XE1      2   0.50000  -0.25000  14.00000\n";

const char* const LIMIT_LOG =
    "C1       1  0.000000  0.000000 12.000000  1.000000\n"
    "XE1      2  0.500000 -0.250000 14.000000  0.500000\n"
    "# Initial Range\n"
    "#  -1.000000  2.000000 -1.750000  1.250000 12.500000 15.500000  0.500000\n"
    "$ Range\n"
    "     XMIN,     XMAX,     YMIN,     YMAX,     ZMIN,     ZMAX,     DIV\n"
    " 9999.0000-9999.0000 9999.0000-9999.0000 9999.0000-9999.0000    0.5000\n"
    "$ OviraAtom\n"
    "#\n"
    "$ UsedAtom\n"
    "C1       1   0.00000   0.00000  12.00000   1.00000\n"
    "$ OviraBond\n"
    "C1        0.00000   0.00000  12.00000 XE1       0.50000  -0.25000  14.00000 \n"
    "$ End\n";

// Extent u -0.25 .. 0.5, v -0.25 .. 0.25 at scale 2.
std::string limitDrawing() {
    return output_text::expectedProlog("%%BoundingBox:    275    275    350    325",
                                       "    2.0000    2.0000 scale",
                                       "%# ORIGIN=  0.000000  0.000000  0.000000") +
           "cc /mesh {3} def\n" + GROUP_3 + IDENTITY_MATRIX +
           "cp        1 p\n"
           "ct (guest near the limit                    ) tt\n"
           "cp        4 p\n"
           "ca     0.000   0.000   0.250    0  360 a %   12.000    C1    \n"
           "cp        2 p\n"
           "cl     0.000   0.000   0.500  -0.250 l %   12.000  14.000 C1     XE1   \n"
           "cp        1 p\n" +
           message("Ovira Start") + message("Auto Range Over Flow / ZMAX !!") +
           message("XRANGE =  9999.0000-9999.0000") + message("YRANGE =  9999.0000-9999.0000") +
           message("ZRANGE =  9999.0000-9999.0000") + message("Ovira Calculation Error\n") +
           output_text::expectedTrailer();
}

// The normal control file with atom numbers 5 in the used and bond lists,
// beyond the three atoms: refused before the drawing is opened.
const char* const BAD_NUMBER_CONTROL =
    "cage\n"
    "      3      1      1      1      0      0      2      2      1\n"
    "  1.000  0.250      0      0      0      0\n"
    "      1      5\n"
    "      1      2      2      5\n"
    "      3\n"
    "  1.000  0.500\n"
    " -2.000  2.000 -2.000  2.000  0.000  0.000  0.500\n";

// Nothing but the counts line read; two used atoms were announced.
const char* const TOO_MANY_BONDS_CONTROL =
    "cage\n"
    "      3      1      1      1      0      0      2    401      1\n"
    "  1.000  0.250      0      0      0      0\n";

// Before any view the range box is all zero with every axis on x.
const char* const EARLY_RANGE =
    "$ Range\n"
    "     XMIN,     XMAX,     YMIN,     YMAX,     ZMIN,     ZMAX,     DIV\n"
    "    0.0000    0.0000   -3.0000    3.0000   -1.0000    1.0000    0.5000\n";

struct RunCase {
    const char* name;
    const char* control;
    const char* structure;  // null: no structure file
    int status;
    const char* stderrText;
    std::string log;
    std::string drawing;  // empty: no drawing file
};

std::vector<RunCase> runCases() {
    return {
        {"normal", NORMAL_CONTROL, NORMAL_STRUCTURE, 0, "", NORMAL_LOG, normalDrawing()},
        {"missing structure file", NORMAL_CONTROL, nullptr, 1, "#Error:Can't Open Data File!\n",
         std::string(EARLY_RANGE) + "$ OviraAtom\n#\n$ UsedAtom\n$ OviraBond\n$ End\n", ""},
        {"range limit at the start of a view", LIMIT_CONTROL, LIMIT_STRUCTURE, 1,
         "#Error:Auto Range Over Flow / ZMAX !!\n", LIMIT_LOG, limitDrawing()},
        {"atom number out of range", BAD_NUMBER_CONTROL, NORMAL_STRUCTURE, 1,
         "#Error:Atom Number Out Of Range !!\n",
         std::string(EARLY_RANGE) +
             "$ OviraAtom\n"
             "#\n"
             "$ UsedAtom\n"
             "C1       1   0.00000   0.00000   0.00000   0.00000\n"
             "$ OviraBond\n"
             "C1        0.00000   0.00000   0.00000 O1        4.50000   0.00000   0.00000 \n"
             "$ End\n",
         ""},
        {"too many bonds", TOO_MANY_BONDS_CONTROL, NORMAL_STRUCTURE, 1, "#Error:Too Many Bonds !!\n",
         std::string(RANGE_HEAD) +
             "    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000\n"
             "$ OviraAtom\n#\n$ UsedAtom\n$ OviraBond\n$ End\n",
         ""},
    };
}

void writeInputs(const ScratchDir& dir, const char* control, const char* structure) {
    dir.write("ovira.cnt", control);
    if (structure) dir.write("ovira.dat", structure);
}

TEST(ResultRuns, LogAndDrawingMatchByteForByte) {
    for (const RunCase& c : runCases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        writeInputs(dir, c.control, c.structure);
        RunResult result = runProgram(dir.path());
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.stderrText, result.stderrText);
        EXPECT_EQ("", result.stdoutText);
        EXPECT_EQ(c.log, dir.read("ovira.log"));
        ASSERT_EQ(!c.drawing.empty(), dir.exists("ovira.ps"));
        if (!c.drawing.empty()) {
            EXPECT_EQ(c.drawing, dir.read("ovira.ps"));
        }
    }
}

// A file that takes no data: the run goes on as usual and fails at its end,
// with the drawing's failure reported when both fail.
TEST(ResultRuns, FailedWritesEndTheRunWithStatusOne) {
    struct Row {
        const char* label;
        bool logFull, drawingFull;
        const char* stderrText;
    };
    const Row rows[] = {
        {"drawing", false, true, "#Error:Can't Write Output File!\n"},
        {"log", true, false, "#Error:Can't Write Log File!\n"},
        {"both", true, true, "#Error:Can't Write Output File!\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        writeInputs(dir, NORMAL_CONTROL, NORMAL_STRUCTURE);
        // A link of the drawing's name is removed when the run starts, so
        // the drawing is kept from growing beyond the log's size instead.
        if (row.logFull) std::filesystem::create_symlink("/dev/full", dir.file("ovira.log"));
        RunOptions options;
        const long logSize = static_cast<long>(std::strlen(NORMAL_LOG));
        ASSERT_LT(logSize, static_cast<long>(normalDrawing().size()));
        if (row.drawingFull) options.fileSizeLimit = logSize;
        RunResult result = runProgram(dir.path(), options);
        EXPECT_EQ(1, result.status);
        EXPECT_EQ(row.stderrText, result.stderrText);
        // The file that could be written is complete and unchanged.
        if (!row.logFull) {
            EXPECT_EQ(NORMAL_LOG, dir.read("ovira.log"));
        }
        if (!row.drawingFull) {
            EXPECT_EQ(normalDrawing(), dir.read("ovira.ps"));
        }
    }
}

}  // namespace

// The inputs of the runs above that leave a drawing, for the render test:
// name, control file, structure file.
std::vector<std::array<std::string, 3>> resultRunInputs() {
    std::vector<std::array<std::string, 3>> inputs;
    for (const RunCase& c : runCases())
        if (!c.drawing.empty()) inputs.push_back({c.name, c.control, c.structure ? c.structure : ""});
    return inputs;
}
