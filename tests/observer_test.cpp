// The sample observer: the free runs it is shown are exactly the points that
// area sampling counts, on the run walk and on the point-by-point path, and
// a whole run with an observer writes the same bytes as the program.
#include <gtest/gtest.h>


#include <algorithm>  // find
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine/engine.h"
#include "tests/engine_support.h"
#include "tests/support.h"

using engine_testing::EngineModel;

namespace {

struct Seen {
    int planes = 0;
    std::vector<std::vector<int>> free;  // per grid line: the free point indices, in order
    std::vector<double> lineU;           // u of each line, as reported
    std::vector<std::vector<double>> runV;  // per grid line: v of each run's first point
    bool ordered = true;                 // runs came by line, then by point
    int lastLine = -1, lastPoint = -1;
};

void onPlane(void* context, const Model&) { ++static_cast<Seen*>(context)->planes; }

void onRun(void* context, int line, int first, int count, double u, double v) {
    Seen& s = *static_cast<Seen*>(context);
    if (line < s.lastLine || (line == s.lastLine && first <= s.lastPoint)) s.ordered = false;
    s.lastLine = line;
    s.lastPoint = first + count - 1;
    if (static_cast<int>(s.free.size()) <= line) {
        s.free.resize(line + 1);
        s.lineU.resize(line + 1);
        s.runV.resize(line + 1);
    }
    s.lineU[line] = u;
    for (int k = 0; k < count; ++k) s.free[line].push_back(first + k);
    s.runV[line].push_back(v);
}

// The rules with no cached blocker: kept by the clip circle, on or inside no
// outlined circle, strictly inside no other. The planes below keep every
// grid point off every circle, where the cache changes no verdict.
bool freeByRules(const Model& m, double u, double v) {
    if (m.clipR2 > 0.0 && (u - m.clipU) * (u - m.clipU) + (v - m.clipV) * (v - m.clipV) > m.clipR2)
        return false;
    for (int j = 0; j < m.blockerCount; ++j) {
        double du = u - m.circleU[j], dv = v - m.circleV[j];
        double d2 = du * du + dv * dv;
        if (j < m.circleCount && m.circleOnBoundary[j] ? d2 <= m.circleR2[j] : d2 < m.circleR2[j])
            return false;
    }
    return true;
}

// Samples the plane with an observer and checks: the observer's points are
// those the rules keep, given with the grid's own u and v, and the cell added
// once per observed point from 0.0 gives the plane's area exactly.
void expectObserverSeesTheCount(EngineModel& t) {
    Model& m = t.m;
    Seen seen;
    SampleObserver observer;
    observer.beginPlane = onPlane;
    observer.freeRun = onRun;
    observer.context = &seen;
    m.sampleObserver = &observer;
    double area = sampleArea(m);
    m.sampleObserver = nullptr;
    EXPECT_EQ(seen.planes, 1);
    EXPECT_TRUE(seen.ordered);

    const double cell = m.gridStep * m.gridStep * m.gridStep;
    double sum = 0.0;
    long long observed = 0, expected = 0;
    int line = 0;
    for (double u = m.uMin; u <= m.uMax; u += m.gridStep, ++line) {
        std::vector<int> keep;
        std::vector<double> runV;  // v where each run of kept points begins
        int point = 0;
        for (double v = m.vMin; v <= m.vMax; v += m.gridStep, ++point) {
            if (!freeByRules(m, u, v)) continue;
            if (keep.empty() || keep.back() != point - 1) runV.push_back(v);
            keep.push_back(point);
        }
        expected += static_cast<long long>(keep.size());
        bool seenLine = line < static_cast<int>(seen.free.size());
        std::vector<int> got = seenLine ? seen.free[line] : std::vector<int>{};
        ASSERT_EQ(got, keep) << "grid line " << line;
        if (!got.empty()) {
            EXPECT_EQ(seen.lineU[line], u);
            // The walk may split a run where a circle's span begins; each
            // reported start is one of the grid's own v values.
            for (double v : runV) EXPECT_NE(std::find(seen.runV[line].begin(), seen.runV[line].end(), v), seen.runV[line].end());
        }
        for (size_t k = 0; k < got.size(); ++k) sum = sum + cell;
        observed += static_cast<long long>(got.size());
    }
    EXPECT_EQ(observed, expected);
    EXPECT_GT(observed, 0);
    EXPECT_EQ(sum, area);
}

// Three host circles, one outlined, a clip circle and a guest circle; radii
// chosen so that no grid point of step 0.1 lies on a circle.
void addRing(EngineModel& t) {
    t.addHostCircle(0.42, 0.37, 0.613);
    int outlined = t.addHostCircle(1.51, 0.93, 0.447);
    t.m.circleOnBoundary[outlined] = 1;
    t.addHostCircle(0.83, 1.62, 0.529);
    t.addGuestCircle(0.97, 0.88, 0.251);
    t.m.blockerCount = t.m.allCount;
    t.m.clipU = 0.95;
    t.m.clipV = 0.91;
    t.m.clipR2 = 1.07 * 1.07;
}

TEST(SampleObserver, SeesTheCountedPointsOnTheRunWalk) {
    EngineModel t;
    t.m.areaSampling = 1;
    t.m.gridStep = 0.1;
    t.setBox(-0.3, 2.3, -0.2, 2.2);
    addRing(t);
    expectObserverSeesTheCount(t);
}

// A boundary circle that is not a blocking circle makes the run walk step
// aside (every point is then decided one by one); so does a grid line
// longer than the walk's storage.
TEST(SampleObserver, SeesTheCountedPointsPointByPoint) {
    {
        SCOPED_TRACE("boundary circle beyond the blockers");
        EngineModel t;
        t.m.areaSampling = 1;
        t.m.gridStep = 0.1;
        t.setBox(-0.3, 2.3, -0.2, 2.2);
        addRing(t);
        t.m.blockerCount = t.m.circleCount - 1;  // the last host circle blocks nothing
        t.m.circleOnBoundary[t.m.circleCount - 1] = 0;
        expectObserverSeesTheCount(t);
    }
    {
        SCOPED_TRACE("a line longer than the walk's storage");
        EngineModel t;
        t.m.areaSampling = 1;
        t.m.gridStep = 1.0 / 1024;
        double length = (GRID_LINE_POINTS + 100) * t.m.gridStep;
        t.setBox(0.0, 1.5 * t.m.gridStep, 0.0, length);
        t.addHostCircle(0.0013, 17.3, 3.71);
        t.addHostCircle(0.0007, 101.9, 20.13);
        expectObserverSeesTheCount(t);
    }
}

// Runs the whole program in `dir` with an observer that collects what it
// sees; returns its exit status and its error line.
int runWithObserver(const std::string& dir, std::string& errorLine) {
    std::unique_ptr<Model> m = testing_support::newModel();
    Seen seen;
    SampleObserver observer;
    observer.beginPlane = onPlane;
    observer.freeRun = onRun;
    observer.context = &seen;
    m->sampleObserver = &observer;
    int status = 0;
    testing_support::inDirectory(dir, [&] { status = runOvira(*m); });
    errorLine = status == 0 ? "" : std::string("#Error:") + fatalMessage(m->fatal) + "\n";
    return status;
}

// With an observer the program writes the reference bytes: all views, a
// clipping sphere, guest circles, range growth and a fatal run.
TEST(SampleObserver, RunWithObserverWritesTheSameBytes) {
    const char* cases[] = {"good_0003", "good_0009", "case_0000", "edge_growth_past_limit",
                           "bad_too_many_planes"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        std::string reference = std::string(OVIRA_REFERENCE_DIR) + "/" + name;
        testing_support::ScratchDir dir;
        for (const char* input : {"ovira.cnt", "ovira.dat"})
            dir.write(input, testing_support::readFile(reference + "/" + input));
        std::string errorLine;
        int status = runWithObserver(dir.path(), errorLine);
        EXPECT_EQ(std::to_string(status) + "\n", testing_support::readFile(reference + "/expected/status"));
        EXPECT_EQ(errorLine, testing_support::readFile(reference + "/expected/stderr"));
        for (const char* output : {"ovira.log", "ovira.ps"})
            EXPECT_EQ(dir.read(output), testing_support::readFile(reference + "/expected/" + output)) << output;
    }
}

}  // namespace
