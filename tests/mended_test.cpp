// Three results that were plainly wrong: a plane tangent to the clipping
// sphere counted as wholly free, an empty drawing whose bounding box no
// cropper accepts, and a failed run leaving the drawing of an earlier run
// beside its new log. Every case runs the built program in a fresh folder.
#include <gtest/gtest.h>


#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr double PI = 3.14159265358979323846;

// The value of the log's volume line, or -2 when there is none.
double loggedVolume(const std::string& log) {
    const std::string key = "\nVolume =  ";
    std::string::size_type at = log.find(key);
    return at == std::string::npos ? -2.0 : std::stod(log.substr(at + key.size()));
}

std::string rangeLine(double low, double high, double step) {
    char line[80];
    std::snprintf(line, sizeof line, "%7.3f%7.3f%7.3f%7.3f%7.3f%7.3f%7.3f", low, high, low, high,
                  low, high, step);
    return line;
}

// One view along z in a fixed box of +-2.5; the only atom is the guest at
// the centre, so nothing blocks and the void is the clipping sphere itself.
double clippedBoxVolume(double sphereRadius, double step) {
    ScratchDir dir;
    dir.write("ovira.cnt", joinLines({"Sphere in a fixed box",
                                      "      3      1      1      0      0      0      0      0      1",
                                      "  1.000  0.300      0      0      0      0", "      1", "  1.000",
                                      rangeLine(-2.5, 2.5, step)}));
    char sphere[80];
    std::snprintf(sphere, sizeof sphere, "SPHERE   0   0.00000   0.00000   0.00000%10.5f",
                  sphereRadius);
    dir.write("ovira.dat", joinLines({sphere, "XE1      1   0.00000   0.00000   0.00000"}));
    RunResult result = runProgram(dir.path());
    EXPECT_EQ(0, result.status) << result.stderrText;
    return loggedVolume(dir.read("ovira.log"));
}

// Radii 1.95 and 2.05 keep every plane off the sphere's poles; at 2.0 the
// planes at z = +-2 touch them at both steps. A touching plane adds nothing:
// counted as free it added the whole box, (5/h + 1)² h³ each (2.6 at 0.1).
// The lattice count of a ball differs from 4/3 pi r³ by far less than one
// plane's disc through the centre, pi r² h.
TEST(MendedFaults, TangentPlanesAddNothingAndTheBallConverges) {
    for (double radius : {1.95, 2.0, 2.05}) {
        for (double step : {0.1, 0.05}) {
            SCOPED_TRACE("sphere radius " + std::to_string(radius) + ", step " + std::to_string(step));
            const double ball = 4.0 / 3.0 * PI * radius * radius * radius;
            EXPECT_NEAR(ball, clippedBoxVolume(radius, step), PI * radius * radius * step);
        }
    }
}

// The bundled examples at coarser steps: each stays within one slab of the
// void's widest section (that of a ball of the same volume) of its volume at
// step 0.05. In the C60 example some planes touch the clipping sphere of
// radius 3 at 0.15 and 0.3; counted as free they gave 36.66 and 42.42
// instead of about 31.5.
TEST(MendedFaults, BundledExamplesAgreeAcrossSteps) {
    struct Row {
        const char* folder;
        double volume;  // about, at step 0.05
    };
    const Row rows[] = {{"fullerene", 31.5}, {"crown", 55.3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        const std::string example = std::string(OVIRA_SOURCE_DIR) + "/examples/" + row.folder + "/";
        const std::string control = readFile(example + "ovira.cnt");
        const std::string structure = readFile(example + "ovira.dat");
        // The range line ends the file; its last field, DIV, is replaced.
        const std::string::size_type lastLine = control.rfind('\n', control.size() - 2) + 1;
        ASSERT_EQ(50u, control.size() - lastLine) << control.substr(lastLine);
        auto volumeAt = [&](double step) {
            char div[8];
            std::snprintf(div, sizeof div, "%7.3f", step);
            ScratchDir dir;
            dir.write("ovira.cnt", control.substr(0, control.size() - 8) + div + "\n");
            dir.write("ovira.dat", structure);
            RunResult result = runProgram(dir.path());
            EXPECT_EQ(0, result.status) << result.stderrText;
            return loggedVolume(dir.read("ovira.log"));
        };
        const double fine = volumeAt(0.05);
        EXPECT_NEAR(row.volume, fine, 0.5);
        const double ballRadius = std::cbrt(3.0 * fine / (4.0 * PI));
        for (double step : {0.15, 0.3}) {
            SCOPED_TRACE("step " + std::to_string(step));
            EXPECT_NEAR(fine, volumeAt(step), PI * ballRadius * ballRadius * step);
        }
    }
}

// A small complete run: a guest inside six host atoms in a fixed box.
const std::vector<std::string> CONTROL = {
    "Stale drawing",
    "      3      1      1      0      0      0      0      0      1",
    "  1.000  0.300      0      0      0      0",
    "      1",
    "  1.800  1.000",
    " -3.000  3.000 -3.000  3.000 -3.000  3.000  0.500",
};
const std::vector<std::string> STRUCTURE = {
    "XE1      2       0.0       0.0       0.0", "C2       1       2.0       0.0       0.0",
    "C3       1      -2.0       0.0       0.0", "C4       1       0.0       2.0       0.0",
    "C5       1       0.0      -2.0       0.0", "C6       1       0.0       0.0       2.0",
    "C7       1       0.0       0.0      -2.0",
};

const char* const OLD_DRAWING = "%!PS-Adobe-3.0 EPSF-3.0\n%# mess Volume =   99.999\n";

struct Patch {
    int line;  // index into the lines; -1 appends
    std::string text;
};

std::string patched(std::vector<std::string> lines, const std::vector<Patch>& patches) {
    for (const Patch& p : patches) {
        if (p.line < 0) lines.push_back(p.text);
        else lines[p.line] = p.text;
    }
    return joinLines(lines);
}

struct EarlyFatal {
    const char* label;
    std::vector<Patch> control;
    std::vector<Patch> structure;
    const char* message;
    bool noControl = false;
    bool noStructure = false;
};

std::string manyAtoms(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += "C        1       9.0       9.0       9.0\n";
    return text;
}

// Each fatal error that comes before the drawing is opened. Such a run
// writes no drawing of its own, so an earlier run's drawing must not stay.
TEST(MendedFaults, EarlyFatalErrorLeavesNoDrawing) {
    const EarlyFatal rows[] = {
        {"control file missing", {}, {}, "Can't Open Control File!", true, false},
        {"data file missing", {}, {}, "Can't Open Data File!", false, true},
        {"too many used atoms", {{1, "      3      1      1      0      0      0    401      0      1"}}, {},
         "Too Many Used Atoms !!"},
        {"too many bonds", {{1, "      3      1      1      0      0      0      0    401      1"}}, {},
         "Too Many Bonds !!"},
        {"too many guests", {{1, "      3      1      1      0      0      0      0      0    201"}}, {},
         "Too Many Guest Atoms !!"},
        {"too many atoms", {}, {{-1, manyAtoms(2993)}}, "Too Many Atoms !!"},
        {"matrix row out of range", {}, {{0, "VMT3      1.0       0.0       0.0"}},
         "Matrix Row Out Of Range !!"},
        {"guest number out of range", {{3, "      8"}}, {}, "Atom Number Out Of Range !!"},
        {"atom type out of range", {}, {{1, "C2      11       2.0       0.0       0.0"}},
         "Atom Type Out Of Range !!"},
        {"draw scale not a number", {{2, "    nan  0.300      0      0      0      0"}}, {},
         "Bad Draw Scale !!"},
        {"pen out of range", {{2, "  1.000  0.300      1      2      3      5"}}, {},
         "Pen Number Out Of Range !!"},
        {"radius not a number", {{4, "  1.800    nan"}}, {}, "Bad Atom Radius !!"},
        {"marker radius infinite", {{2, "  1.000    inf      0      0      0      0"}}, {},
         "Bad Marker Radius !!"},
        {"coordinate infinite", {}, {{2, "C3       1      -inf       0.0       0.0"}},
         "Bad Atom Coordinates !!"},
        {"sphere radius not a number", {}, {{-1, "SPHERE   0       0.0       0.0       0.0       nan"}},
         "Bad Sphere !!"},
    };
    for (const EarlyFatal& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        if (!row.noControl) dir.write("ovira.cnt", patched(CONTROL, row.control));
        if (!row.noStructure) dir.write("ovira.dat", patched(STRUCTURE, row.structure));
        dir.write("ovira.ps", OLD_DRAWING);

        RunResult result = runProgram(dir.path());

        EXPECT_EQ(1, result.status);
        EXPECT_EQ(std::string("#Error:") + row.message + "\n", result.stderrText);
        EXPECT_FALSE(dir.exists("ovira.ps"));
        const std::string log = dir.read("ovira.log");
        EXPECT_NE(std::string::npos, log.find("$ End\n")) << log;
        EXPECT_EQ(-2.0, loggedVolume(log));
    }
}

// A symbolic link named ovira.ps is removed, never written through: the
// run's own drawing, if any, is a new regular file and the link's target
// (or missing target) stays as it was.
TEST(MendedFaults, LinkNamedLikeTheDrawingIsRemovedAndItsTargetKept) {
    struct Row {
        const char* label;
        bool complete;       // a complete run, or one without its data file
        bool targetExists;
    };
    const Row rows[] = {
        {"complete run, link to a file", true, true},
        {"failed run, link to a file", false, true},
        {"complete run, dangling link", true, false},
        {"failed run, dangling link", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir, elsewhere;
        const std::string target = elsewhere.file("precious.ps");
        if (row.targetExists) writeFile(target, OLD_DRAWING);
        fs::create_symlink(target, dir.file("ovira.ps"));
        dir.write("ovira.cnt", joinLines(CONTROL));
        if (row.complete) dir.write("ovira.dat", joinLines(STRUCTURE));

        RunResult result = runProgram(dir.path());

        EXPECT_EQ(row.complete ? 0 : 1, result.status) << result.stderrText;
        fs::file_status drawing = fs::symlink_status(dir.file("ovira.ps"));
        if (row.complete) {
            EXPECT_TRUE(fs::is_regular_file(drawing));
            EXPECT_NE(std::string::npos, dir.read("ovira.ps").find("%%EOF\n"));
        } else {
            EXPECT_FALSE(fs::exists(drawing));
        }
        EXPECT_EQ(row.targetExists, fileExists(target));
        if (row.targetExists) {
            EXPECT_EQ(OLD_DRAWING, readFile(target));
        }
    }
}

// Anything else of that name is not removed: a directory stays with what it
// holds, and the run fails when it cannot create its drawing.
TEST(MendedFaults, DirectoryNamedLikeTheDrawingIsLeftAlone) {
    ScratchDir dir;
    fs::create_directory(dir.file("ovira.ps"));
    dir.write("ovira.ps/kept", "kept\n");
    dir.write("ovira.cnt", joinLines(CONTROL));
    dir.write("ovira.dat", joinLines(STRUCTURE));

    RunResult result = runProgram(dir.path());

    EXPECT_EQ(1, result.status);
    EXPECT_EQ("#Error:Can't Open Output File!\n", result.stderrText);
    EXPECT_TRUE(fs::is_directory(dir.file("ovira.ps")));
    EXPECT_EQ("kept\n", dir.read("ovira.ps/kept"));
    EXPECT_EQ(-2.0, loggedVolume(dir.read("ovira.log")));
}

// Runs that draw nothing: no host atom cuts a plane, or the run stops at a
// range limit before its first plane. Their box is one point, which
// Ghostscript crops to.
TEST(MendedFaults, EmptyDrawingRendersCropped) {
    struct Row {
        const char* label;
        std::vector<Patch> control;
        std::vector<std::string> structure;
        int status;
    };
    const Row rows[] = {
        {"complete run, nothing cut", {}, {"XE1      2       0.0       0.0       0.0"}, 0},
        {"stopped at the range limit",
         {{1, "      3      0      1      0      0      0      0      0      1"}},
         {"XE1      2      14.0       0.0       0.0", "C2       1      20.0       0.0       0.0"},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        dir.write("ovira.cnt", patched(CONTROL, row.control));
        dir.write("ovira.dat", joinLines(row.structure));
        RunResult result = runProgram(dir.path());
        EXPECT_EQ(row.status, result.status) << result.stderrText;
        const std::string drawing = dir.read("ovira.ps");
        EXPECT_NE(std::string::npos, drawing.find("\n%%BoundingBox:      0      0      1      1\n"));
        EXPECT_EQ("", renderCropped(dir.file("ovira.ps")));
    }
}

}  // namespace
