// Faults around a run: an output file on a full device, and a fatal error
// after a view has been drawn. The run must end with status 1 and its one
// error line, and what it could write must stay usable.
#include <gtest/gtest.h>

#include <unistd.h>  // symlink

#include <string>
#include <vector>

#include "tests/support.h"

using namespace testing_support;

namespace {

// A guest atom inside six host atoms; the fixed range lets a run of all
// views reach its second view.
const char* const STRUCTURE =
    "XE1      2       0.0       0.0       0.0\n"
    "C2       1       2.0       0.0       0.0\n"
    "C3       1      -2.0       0.0       0.0\n"
    "C4       1       0.0       2.0       0.0\n"
    "C5       1       0.0      -2.0       0.0\n"
    "C6       1       0.0       0.0       2.0\n"
    "C7       1       0.0       0.0      -2.0\n";

std::string control(const std::string& switches, const std::string& range) {
    return "Fault run\n" + switches + "      2      1      1\n" +
           "  1.000  0.300      1      2      3      4\n" + "      2      3\n      2      3\n" +
           "      1\n  1.800  1.000\n" + range + "\n";
}

const std::string ONE_VIEW = control("      3      1      1      1      0      0",
                                     " -3.000  3.000 -3.000  3.000 -3.000  3.000    0.5");

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The results sections of the log, in their order, each found once.
void expectResultsSections(const std::string& log, bool withVolume) {
    size_t at = 0;
    for (const char* section : {"$ Range\n", "$ OviraAtom\n", "#\n", "$ UsedAtom\n",
                                "$ OviraBond\n", "$ End\n"}) {
        SCOPED_TRACE(section);
        size_t found = log.find(section, at);
        ASSERT_NE(std::string::npos, found);
        at = found + 1;
    }
    EXPECT_TRUE(endsWith(log, "$ End\n"));
    EXPECT_EQ(withVolume, log.find("\nVolume = ") != std::string::npos);
}

struct FullDevice {
    const char* name;
    bool logFull, drawingFull;  // the outputs that cannot be written
    const char* error;
};

TEST(Faults, OutputOnAFullDeviceEndsWithTheWriteError) {
    if (!fileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    const FullDevice cases[] = {
        {"log", true, false, "#Error:Can't Write Log File!\n"},
        {"drawing", false, true, "#Error:Can't Write Output File!\n"},
        // The drawing's failure is the one reported.
        {"both", true, true, "#Error:Can't Write Output File!\n"},
    };
    // The sizes of a complete run: a drawing that may not grow beyond the
    // log's size fails while the log is written whole. (A link of the
    // drawing's name is removed when the run starts.)
    ScratchDir sized;
    sized.write("ovira.cnt", ONE_VIEW);
    sized.write("ovira.dat", STRUCTURE);
    ASSERT_EQ(0, runProgram(sized.path()).status);
    const long logSize = static_cast<long>(sized.read("ovira.log").size());
    ASSERT_LT(logSize, static_cast<long>(sized.read("ovira.ps").size()));
    for (const FullDevice& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir run;
        run.write("ovira.cnt", ONE_VIEW);
        run.write("ovira.dat", STRUCTURE);
        // The log on /dev/full; the drawing may not grow beyond the log's size.
        RunOptions options;
        if (c.logFull) {
            ASSERT_EQ(0, symlink("/dev/full", run.file("ovira.log").c_str()));
        }
        if (c.drawingFull) options.fileSizeLimit = logSize;

        RunResult result = runProgram(run.path(), options);

        EXPECT_EQ(1, result.status);
        EXPECT_EQ(c.error, result.stderrText);
        // The file that could be written is complete: the run went on to
        // the end before the failure was reported.
        if (!c.logFull) expectResultsSections(run.read("ovira.log"), true);
        if (!c.drawingFull) {
            EXPECT_TRUE(endsWith(run.read("ovira.ps"), "%%EOF\n"));
        }
    }
}

// A run of all views whose fixed range has z faces that fit the first view
// (z across the planes: one plane, far away) but not the second, where z is
// in the plane: 2.2e9 steps do not fit the grid. The drawing then holds the
// finished first view and the begun second one.
TEST(Faults, FatalErrorAfterAViewLeavesResultsAndARenderableDrawing) {
    ScratchDir run;
    run.write("ovira.cnt", control("      0      1      1      1      0      0",
                                   " -3.000  3.000 -3.000  3.000 2.2e9  2.0e8      1"));
    run.write("ovira.dat", STRUCTURE);

    RunResult result = runProgram(run.path());

    EXPECT_EQ(1, result.status);
    EXPECT_EQ("#Error:Too Many Grid Points !!\n", result.stderrText);
    expectResultsSections(run.read("ovira.log"), false);

    std::string drawing = run.read("ovira.ps");
    size_t secondView = drawing.find("cc save mesh 2 ne");
    ASSERT_NE(std::string::npos, secondView);
    EXPECT_NE(std::string::npos, drawing.rfind("cc restore\n", secondView))
        << "the first view is closed";
    EXPECT_EQ(std::string::npos, drawing.find("cc restore\n", secondView))
        << "the second view was cut short";
    size_t error = drawing.find("%# mess Too Many Grid Points !!", secondView);
    EXPECT_NE(std::string::npos, error);
    EXPECT_NE(std::string::npos, drawing.find("%# mess Ovira Calculation Error", error));
    EXPECT_TRUE(endsWith(drawing, "%%Trailer\nrestore\nshowpage\n%%EndTrailer\n%%EOF\n"));
    EXPECT_EQ("", renderCropped(run.file("ovira.ps")));
}

}  // namespace
