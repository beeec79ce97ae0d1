// Every drawing the suite produces is run through a real PostScript
// interpreter (Ghostscript): any interpreter error fails the test. The
// drawings are the expected drawings of the reference runs, the drawings of
// the result runs and the bundled example, and one drawing written record by
// record with awkward values.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"
#include "output/output.h"
#include "tests/support.h"

extern char** environ;

// Defined with the result runs (results_test.cpp): name, control file,
// structure file of every run there that leaves a drawing.
std::vector<std::array<std::string, 3>> resultRunInputs();

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct Drawing {
    std::string label;
    std::string path;
};

// The four values of the "%%BoundingBox:" line, or false when it is missing.
bool boundingBox(const std::string& text, int box[4]) {
    std::string::size_type at = text.find("%%BoundingBox:");
    return at != std::string::npos &&
           std::sscanf(text.c_str() + at, "%%%%BoundingBox: %d %d %d %d", &box[0], &box[1],
                       &box[2], &box[3]) == 4;
}

struct Render {
    Drawing drawing;
    std::vector<std::string> args;
    std::string outputPath;
    pid_t pid = -1;
    int status = -1;
};

// Cropped to its bounding box at 20 dpi, or less for a large drawing. The
// interpreter refuses an empty box as a page and cannot make a page of
// half a million points, so such drawings are rendered on the default page,
// which still runs every record.
std::vector<std::string> renderArguments(const std::string& text, const std::string& png,
                                         const std::string& input) {
    std::vector<std::string> args = {"gs", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=png16m"};
    int box[4] = {0, 0, 0, 0};
    bool haveBox = boundingBox(text, box);
    int side = std::max(box[2] - box[0], box[3] - box[1]);
    double resolution = 20.0;
    if (haveBox && side > 0 && side <= 100000) {
        args.push_back("-dEPSCrop");
        resolution = std::max(2.0, std::min(20.0, 4000.0 * 72.0 / side));
        // At least one pixel: the box of a drawing with nothing drawn is one point.
        resolution = std::max(resolution, 72.0 / side);
    }
    char option[32];
    std::snprintf(option, sizeof option, "-r%.2f", resolution);
    args.push_back(option);
    args.push_back("-sOutputFile=" + png);
    args.push_back(input);
    return args;
}

bool start(Render& r) {
    std::vector<char*> argv;
    for (std::string& a : r.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, r.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int failed = posix_spawnp(&r.pid, "gs", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0;
}

// Reference drawings that no interpreter can run as they stand, with the
// reason. The test expects them to fail, so that a mended program (and its
// mended expectation) shows up here as a drawing to take off this list.
struct KnownFault {
    const char* label;
    const char* reason;
};
const KnownFault KNOWN_FAULTS[] = {
    {"bad_huge_coordinates",
     "an atom at x = 1e308 is written as a 309-digit number, beyond the range of a "
     "PostScript real (limitcheck while reading the number)"},
};

const KnownFault* knownFault(const std::string& label) {
    for (const KnownFault& fault : KNOWN_FAULTS)
        if (label == fault.label) return &fault;
    return nullptr;
}

void finish(Render& r) {
    int status = 0;
    if (waitpid(r.pid, &status, 0) == r.pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs one interpreter per drawing, several at a time, and checks each.
void renderAll(const std::vector<Drawing>& drawings) {
    ScratchDir out;
    std::vector<Render> renders;
    for (std::size_t k = 0; k < drawings.size(); ++k) {
        Render r;
        r.drawing = drawings[k];
        std::string png = out.file(std::to_string(k) + ".png");
        r.outputPath = out.file(std::to_string(k) + ".txt");
        r.args = renderArguments(readFile(drawings[k].path), png, drawings[k].path);
        renders.push_back(r);
    }
    const std::size_t parallel = std::max(2u, std::thread::hardware_concurrency());
    std::size_t next = 0, done = 0;
    while (done < renders.size()) {
        while (next < renders.size() && next - done < parallel) {
            ASSERT_TRUE(start(renders[next]))
                << "cannot run gs (install Debian's ghostscript package)";
            ++next;
        }
        finish(renders[done++]);
    }
    for (std::size_t k = 0; k < renders.size(); ++k) {
        const Render& r = renders[k];
        SCOPED_TRACE(r.drawing.label);
        std::string output = readFile(r.outputPath);
        std::string png = out.file(std::to_string(k) + ".png");
        bool rendered = r.status == 0 && output.find("Error") == std::string::npos &&
                        fs::is_regular_file(png) && fs::file_size(png) > 0;
        if (const KnownFault* fault = knownFault(r.drawing.label)) {
            EXPECT_FALSE(rendered) << "renders now, take it off the known faults: " << fault->reason;
            continue;
        }
        EXPECT_EQ(0, r.status) << output;
        EXPECT_EQ(std::string::npos, output.find("Error")) << output;
        EXPECT_TRUE(rendered) << output;
    }
}

std::vector<Drawing> referenceDrawings() {
    std::vector<Drawing> drawings;
    for (const auto& entry : fs::directory_iterator(OVIRA_REFERENCE_DIR)) {
        const std::string name = entry.path().filename();
        fs::path expected = entry.path() / "expected" / "ovira.ps";
        // A mended expectation replaces the reference file (see its README).
        fs::path mended = fs::path(OVIRA_SOURCE_DIR) / "tests" / "reference-mended" / name / "ovira.ps";
        if (fs::is_regular_file(mended)) expected = mended;
        if (fs::is_regular_file(expected)) drawings.push_back({name, expected});
    }
    std::sort(drawings.begin(), drawings.end(),
              [](const Drawing& a, const Drawing& b) { return a.label < b.label; });
    return drawings;
}

TEST(Render, ReferenceDrawingsRenderWithoutError) {
    std::vector<Drawing> drawings = referenceDrawings();
    ASSERT_FALSE(drawings.empty());
    renderAll(drawings);
}

TEST(Render, DrawingsOfTheRunsRenderWithoutError) {
    std::vector<std::unique_ptr<ScratchDir>> dirs;
    std::vector<Drawing> drawings;
    auto run = [&](const std::string& label, const std::string& control,
                   const std::string& structure) {
        dirs.push_back(std::make_unique<ScratchDir>());
        const ScratchDir& dir = *dirs.back();
        dir.write("ovira.cnt", control);
        if (!structure.empty()) dir.write("ovira.dat", structure);
        runProgram(dir.path());
        ASSERT_TRUE(dir.exists("ovira.ps")) << label;
        drawings.push_back({label, dir.file("ovira.ps")});
    };
    for (const auto& inputs : resultRunInputs()) run(inputs[0], inputs[1], inputs[2]);
    const std::string example = std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene/";
    run("bundled example", readFile(example + "ovira.cnt"), readFile(example + "ovira.dat"));
    ASSERT_GE(drawings.size(), 3u);
    renderAll(drawings);
}

// Every record kind, every pen and colour, a title full of string specials,
// numbers that fill their fields, and the fatal-path messages.
TEST(Render, EveryRecordKindRendersWithoutError) {
    ScratchDir dir;
    auto m = newModel();
    for (int k = 0; k < ANGLE_STEPS; ++k) {
        m->sinTable[k] = std::sin(k * ANGLE_PI / 180);
        m->cosTable[k] = std::cos(k * ANGLE_PI / 180);
    }
    m->drawScale = 0.01;  // keeps the page small for the large numbers
    m->origin[0] = -1.5;
    for (int k = 0; k < 3; ++k) m->reverseMatrix[k][k] = 1.0;
    m->penTable[0] = 0, m->penTable[1] = 2, m->penTable[2] = 3, m->penTable[3] = 4;
    openDrawing(*m, dir.file("ovira.ps").c_str());
    defineMesh(*m, 2);
    for (int view = 3; view >= 1; --view) {
        beginViewGroup(*m, view);
        m->axisU = view == 1 ? 1 : view == 2 ? 2 : 0;
        m->axisV = (m->axisU + 1) % 3;
        m->axisW = (m->axisU + 2) % 3;
        writeReverseMatrix(*m);
        if (view == 1) m->penTable[0] = 1;
        for (int role = 1; role <= 4; ++role) selectPen(*m, role);
        writeTitle(*m, ") showpage (x) (w) file \\");
        writeTitle(*m, "((((((((((((((((((((((((((((((((((((((\\");
        writeComment(*m, "free comment");
        for (int colour = 0; colour < 8; ++colour) {
            selectColor(*m, colour);
            drawArc(*m, 0.5 * colour, -0.5, 0.0, 1.0, 45 * colour, 360, "C1");
        }
        drawArc(*m, -100.0, 1000.0, -5000.0, 999.9996, 0, 360, "WIDE");
        drawArc(*m, -0.0004, 0.0, 0.0, 0.0, 90, 90, "ZERO");
        drawLine(*m, -100.0, 1000.0, -4000.0, 2000.0, -123.5, 12345.678, "A(", ")B");
        drawLine(*m, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, "X\\", "%Y");
        writeMessage(*m, "Z =  -2.500 (   0/  25) IView=3");
        writeMessage(*m, "a message much longer than forty columns, written whole");
        flushDrawing(*m);
        endViewGroup(*m);
    }
    beginViewGroup(*m, 1);
    writeMessage(*m, "Auto Range Over Flow / ZMAX !!");
    writeMessage(*m, "Ovira Calculation Error\n");
    closeDrawing(*m);
    renderAll({{"every record kind", dir.file("ovira.ps")}});
}

}  // namespace
