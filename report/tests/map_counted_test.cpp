// The counted points the engine hands out, against what the run itself
// wrote: every plane's area and the last view's volume, on every valid
// reference run and the bundled example; and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "companion/files.h"
#include "companion/tool.h"
#include "report/counted_points.h"
#include "report/tests/map_support.h"

namespace fs = std::filesystem;
using namespace map_testing;

namespace {

// "%<width>.3f", as the log and the drawing write volumes.
std::string fixed3(int width, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%*.3f", width, value);
    return text;
}

// The per-plane volume messages of a drawing, in order, as written.
std::vector<std::string> planeMessages(const std::string& drawing) {
    std::vector<std::string> found;
    std::istringstream lines(drawing);
    const std::string tag = "%# mess Volume/Plane =";
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, tag.size(), tag) == 0) found.push_back(line.substr(tag.size(), 7));
    return found;
}

// The number of the log's "Volume =" line (the last view's volume).
std::string logVolume(const std::string& log) {
    const std::string tag = "Volume =  ";
    size_t at = log.find("\n" + tag);
    return at == std::string::npos ? "" : log.substr(at + 1 + tag.size(), 10);
}

// Everything the counted points say must agree with the run's own records;
// the running volume the engine had before each plane is matched exactly.
void expectAgreesWithRun(const report::CountedPoints& counted, const std::string& log,
                         const std::string& drawing) {
    EXPECT_EQ(counted.engineStatus, 0);
    std::vector<std::string> messages = planeMessages(drawing);
    size_t next = 0;
    for (const report::CountedView& view : counted.views) {
        double total = 0.0;
        for (const report::CountedPlane& plane : view.planes) {
            SCOPED_TRACE("view " + std::to_string(view.selector) + " w " + std::to_string(plane.w));
            EXPECT_EQ(plane.engineVolumeBefore, total);  // exact: the same additions
            double area = plane.area;
            ASSERT_LT(next, messages.size());
            EXPECT_EQ(fixed3(7, area), messages[next++]);
            total = total + area;
            // Every free point lies inside the plane's grid and the view's.
            for (const report::FreeRun& run : plane.runs) {
                EXPECT_GE(run.line, 0);
                EXPECT_LT(run.line, plane.lines);
                EXPECT_GE(run.firstPoint, 0);
                EXPECT_LE(run.firstPoint + run.count, plane.points);
            }
            EXPECT_LE(plane.lineOffset + plane.lines, view.nu);
            EXPECT_LE(plane.pointOffset + plane.points, view.nv);
            EXPECT_LT(plane.index, view.nw);
        }
        EXPECT_EQ(view.volume(), total);
    }
    if (counted.views.empty()) {  // area sampling off: every plane adds 0
        for (const std::string& m : messages) EXPECT_EQ(m, "  0.000");
        return;
    }
    EXPECT_EQ(next, messages.size());  // one message per sampled plane
    if (!counted.views.empty()) {
        EXPECT_EQ(fixed3(10, counted.views.back().volume()), logVolume(log));
    }
}

TEST(CountedPoints, AgreeWithEveryValidReferenceRun) {
    int sampled = 0;
    for (const fs::path& run : validReferenceRuns()) {
        SCOPED_TRACE(run.filename().string());
        report::CountedPoints counted = report::countPoints(run.string());
        expectAgreesWithRun(counted, companion::readText(run / "expected/ovira.log"),
                            companion::readText(run / "expected/ovira.ps"));
        sampled += !counted.views.empty();
    }
    EXPECT_GT(sampled, 10);  // the table holds runs that sample areas
}

TEST(CountedPoints, AgreeWithTheBundledCage) {
    // Xe in C60 (carbon 1.70, step 0.1): a real cage, all three views, run
    // here by the program itself for its log and drawing.
    RunFolder run(SOURCE / "examples/fullerene");
    ASSERT_EQ(run.runOvira(), 0);
    report::CountedPoints counted = report::countPoints(run.dir.string());
    expectAgreesWithRun(counted, companion::readText(run.dir / "ovira.log"), companion::readText(run.dir / "ovira.ps"));
    ASSERT_EQ(counted.views.size(), 3u);  // all views: along z, y, x
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(counted.views[k].selector, 3 - k);
        EXPECT_EQ(counted.views[k].axisW, 2 - k);
        EXPECT_NEAR(counted.views[k].volume(), 31.5, 0.1);
    }
    EXPECT_EQ(counted.atoms.size(), 61u);
    EXPECT_TRUE(counted.atoms[60].guest);
}

TEST(CountedPoints, RefusesAFolderWithoutItsInputs) {
    cages::TempDir scratch;
    try {
        report::countPoints(scratch.path());
        ADD_FAILURE() << "no failure";
    } catch (const companion::Failure& f) {
        EXPECT_NE(std::string(f.what()).find("no ovira.cnt"), std::string::npos) << f.what();
    }
    EXPECT_TRUE(fs::is_empty(scratch.path()));  // nothing written into the run folder
}

TEST(CountedPoints, FatalRunIsReported) {
    fs::path run = SOURCE / "tests/reference/bad_too_many_planes";
    report::CountedPoints counted = report::countPoints(run.string());
    EXPECT_EQ(counted.engineStatus, 1);
    EXPECT_EQ(counted.engineError + "\n", companion::readText(run / "expected/stderr"));
}

}  // namespace
