// The sweep computes planes on several threads and takes them in plane
// order: every byte written, the exit status and standard error must be
// those of the sweep on one thread, for thread counts below, at and far
// above the number of planes. The cases stress what the threads must hand
// over in order: range growth that restarts planes (and ends the run when
// the box outgrows the grid), the pen left by guest arcs when the first
// planes miss the clipping sphere, and the observer of area sampling, whose
// calls come in plane order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "model/model.h"
#include "tests/support.h"

namespace {

using testing_support::ScratchDir;

std::string exampleFile(const char* name) {
    return testing_support::readFile(std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene/" + name);
}

// The fullerene example with its flags line (views ... guests) and its range
// line replaced.
std::string fullereneControl(const std::string& flags, const std::string& range) {
    std::string text = exampleFile("ovira.cnt");
    size_t flagsAt = text.find("      0      0      1      1      0      0      0     90      1\n");
    size_t rangeAt = text.rfind("  0.000  0.000  0.000  0.000  0.000  0.000  0.100");
    text.replace(rangeAt, text.find('\n', rangeAt) - rangeAt, range);
    text.replace(flagsAt, text.find('\n', flagsAt) - flagsAt, flags);
    return text;
}

struct Case {
    const char* name;
    std::string control, structure;
};

std::vector<Case> cases() {
    const std::string c60 = exampleFile("ovira.dat");
    return {
        {"automatic range grows in every view",
         fullereneControl("      0      0      1      1      0      0      0     90      1",
                          "  0.000  0.000  0.000  0.000  0.000  0.000  0.050"),
         c60},
        {"guest circles, the first planes miss the clipping sphere",
         fullereneControl("      3      1      1      0      1      1      0     90      1",
                          " -5.000  5.000 -5.000  5.000 -5.000  5.000  0.100"),
         c60},
        {"fewer planes than threads, circles listed",
         fullereneControl("      2      1      1      1      1      0      0     90      1",
                          " -2.000  2.000 -2.000  2.000 -0.200  0.200  0.100"),
         c60},
        // Plane 0 moves the lower face by ten steps; then the planes no
        // longer fit an int. The planes computed ahead, each of 10^17 grid
        // points, must be dropped, not finished.
        {"range growth at plane 0 ends the run",
         "range growth then too many planes\n"
         "      3      0      1      0      0      0      0      0      2\n"
         "  1.000  0.300      1      2      3      4\n"
         "      1      2\n"
         "  1.000  1.000\n"
         "  -2.00   2.00  -2.00   2.00  -2.00   2.00 1.0e-08\n",
         "Xe1      1   0.0000000 0.0000000-9.2374182\n"
         "Xe2      1   0.0000000 0.0000000 9.2374182\n"
         "C3       1   0.0000000 0.0000000-11.200000\n"},
        {"all views, range growth at plane 0 of the first ends the run",
         "range growth then too many planes\n"
         "      0      0      1      0      0      0      0      0      2\n"
         "  1.000  0.300      1      2      3      4\n"
         "      1      2\n"
         "  1.000  1.000\n"
         "  -2.00   2.00  -2.00   2.00  -2.00   2.00 1.0e-08\n",
         "Xe1      1   0.0000000 0.0000000-9.2374182\n"
         "Xe2      1   0.0000000 0.0000000 9.2374182\n"
         "C3       1   0.0000000 0.0000000-11.200000\n"},
        // The first view has too many planes; the views after it, computed
        // ahead, would sample 10^17 points a plane and must be dropped.
        {"all views, the first has too many planes",
         "fixed box, too many planes along z\n"
         "      0      1      1      0      0      0      0      0      1\n"
         "  1.000  0.300      1      2      3      4\n"
         "      1\n"
         "  1.000\n"
         "  -2.00   2.00  -2.00   2.00 -15.00  15.00 1.0e-08\n",
         "Xe1      1   0.0000000 0.0000000 0.0000000\n"},
    };
}

struct Outcome {
    testing_support::RunResult result;
    std::string log, drawing;
};

Outcome runWithThreads(const Case& c, int threads) {
    ScratchDir dir;
    dir.write("ovira.cnt", c.control);
    dir.write("ovira.dat", c.structure);
    testing_support::RunOptions options;
    options.threads = threads;
    Outcome out{testing_support::runProgram(dir.path(), options), "", ""};
    out.log = dir.read("ovira.log");
    out.drawing = dir.read("ovira.ps");
    return out;
}

TEST(Threads, EveryThreadCountWritesTheBytesOfOneThread) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Outcome single = runWithThreads(c, 1);
        ASSERT_NE(std::string::npos, single.log.find("$ End")) << "the run wrote its results";
        for (int threads : {2, 3, 8, 64}) {
            SCOPED_TRACE("OVIRA_THREADS=" + std::to_string(threads));
            Outcome many = runWithThreads(c, threads);
            EXPECT_EQ(single.result.status, many.result.status);
            EXPECT_EQ(single.result.stderrText, many.result.stderrText);
            EXPECT_TRUE(single.log == many.log);
            EXPECT_TRUE(single.drawing == many.drawing);
        }
    }
}

TEST(Threads, RangeGrowthThatOutgrowsTheGridEndsTheRunAsOnOneThread) {
    const Case c = cases()[3];
    Outcome many = runWithThreads(c, 8);
    EXPECT_EQ(1, many.result.status);
    EXPECT_EQ("#Error:Too Many Planes !!\n", many.result.stderrText);
    EXPECT_NE(std::string::npos, many.log.find("RECALCULATION ZMIN =-10.74\n$ Range"));
}

// ---- The observer of area sampling -----------------------------------------

struct PlaneLog {
    std::vector<double> planes;  // sectionW of every beginPlane
    long long freePoints = 0;
};

void notePlane(void* context, const Model& m) { static_cast<PlaneLog*>(context)->planes.push_back(m.sectionW); }
void noteRun(void* context, int, int, int count, double, double) {
    static_cast<PlaneLog*>(context)->freePoints += count;
}

PlaneLog observedRun(const Case& c, int threads) {
    ScratchDir dir;
    dir.write("ovira.cnt", c.control);
    dir.write("ovira.dat", c.structure);
    PlaneLog seen;
    SampleObserver observer{notePlane, noteRun, &seen};
    auto model = testing_support::newModel();
    model->threadCount = threads;
    model->sampleObserver = &observer;
    testing_support::inDirectory(dir.path(), [&] { EXPECT_EQ(0, runOvira(*model)); });
    return seen;
}

TEST(Threads, AnObserverSeesThePlanesInOrderWhateverTheThreadCount) {
    const Case c = cases()[0];
    PlaneLog single = observedRun(c, 1);
    PlaneLog many = observedRun(c, 8);
    ASSERT_FALSE(single.planes.empty());
    EXPECT_EQ(single.planes, many.planes);
    EXPECT_EQ(single.freePoints, many.freePoints);
}

}  // namespace
