// ovira-report --map end to end: the files it writes, the scripts naming
// exactly those files and the contour level that shows the counted points,
// the structure with the run's own radii, and (where Debian's pymol is
// installed) PyMOL itself opening the scene with the void inside the cage.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "companion/files.h"
#include "report/run_files.h"
#include "report/tests/map_support.h"

namespace fs = std::filesystem;
using namespace map_testing;

namespace {

// The inputs of `from` in a fresh folder, run by ovira.
struct MapRun : RunFolder {
    explicit MapRun(const fs::path& from) : RunFolder(from) { EXPECT_EQ(runOvira(), 0); }
    int map(const std::string& format) const {
        return report({"--map", format});
    }
};


// The scripts name the structure and every map, all present in the run
// folder, and contour the maps at 0.5.
void expectScriptsNameTheFiles(const RunFolder& run, const std::vector<std::string>& maps) {
    std::string pml = companion::readText(run.dir / "ovira-view.pml");
    std::string cxc = companion::readText(run.dir / "ovira-view.cxc");
    std::vector<std::string> wanted{"ovira-atoms.pqr"};
    wanted.insert(wanted.end(), maps.begin(), maps.end());
    EXPECT_EQ(arguments(pml, "load"), wanted);
    EXPECT_EQ(arguments(cxc, "open"), wanted);
    for (const std::string& name : wanted) EXPECT_TRUE(fs::exists(run.dir / name)) << name;
    size_t levels = 0;
    std::istringstream lines(pml);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("isosurface ", 0) == 0) {
            EXPECT_EQ(line.substr(line.rfind(", ") + 2), "0.5") << line;
            ++levels;
        }
    EXPECT_EQ(levels, maps.size());
    size_t at = 0, cxcLevels = 0;
    while ((at = cxc.find("style surface level 0.5 ", at)) != std::string::npos) ++cxcLevels, ++at;
    EXPECT_EQ(cxcLevels, maps.size());
}

// The PQR against the log: one atom per echo line, the run's final radius,
// the outlined atoms as LIN and the guests as GST.
void expectStructureOfTheRun(const RunFolder& run) {
    report::RunLog log = report::parseLog(companion::readText(run.dir / "ovira.log"), "ovira.log");
    std::set<int> outlined;
    for (const report::VoidAtom& a : log.outlined) outlined.insert(a.index + 1);
    std::istringstream lines(companion::readText(run.dir / "ovira-atoms.pqr"));
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("ATOM  ", 0) != 0) continue;
        ASSERT_LT(n, log.atoms.size());
        std::istringstream fields(line.substr(6));
        int serial, residueNumber;
        std::string name, residue, chain;
        double x, y, z, charge, radius;
        fields >> serial >> name >> residue >> chain >> residueNumber >> x >> y >> z >> charge >> radius;
        ASSERT_FALSE(fields.fail()) << line;
        const report::LogAtom& atom = log.atoms[n++];
        EXPECT_EQ(serial, atom.number);
        EXPECT_NEAR(radius, atom.radius, 5e-5) << line;
        EXPECT_NEAR(x, atom.xyz[0], 5e-4);
        EXPECT_NEAR(z, atom.xyz[2], 5e-4);
        if (residue != "GST") {
            EXPECT_EQ(residue == "LIN", outlined.count(atom.number) == 1) << line;
        }
    }
    EXPECT_EQ(n, log.atoms.size());
}

TEST(VoidMapScripts, ThreeViewsGiveAMapEachAndScriptsThatNameThem) {
    MapRun run(SOURCE / "examples/fullerene");
    for (const std::string format : {"dx", "ccp4", "cube"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(run.map(format), 0);
        std::string ext = format;
        expectScriptsNameTheFiles(run, {"ovira-void-view3." + ext, "ovira-void-view2." + ext, "ovira-void-view1." + ext});
    }
    expectStructureOfTheRun(run);
}

TEST(VoidMapScripts, OneViewGivesOneMap) {
    // good_0002: one view along z in a fixed box.
    MapRun run(SOURCE / "tests/reference/good_0002");
    int status = run.map("dx");
    ASSERT_TRUE(status == 0 || status == 3) << status;  // 3: a fixed box is no cavity, the map is written all the same
    expectScriptsNameTheFiles(run, {"ovira-void.dx"});
    EXPECT_FALSE(fs::exists(run.dir / "ovira-void-view3.dx"));
    expectStructureOfTheRun(run);
}

// The run's title reaches the scripts' comment lines only, without the
// semicolon that would end a comment in both viewers.
TEST(VoidMapScripts, TitleStaysAComment) {
    MapRun run(SOURCE / "examples/fullerene");
    run.retitle("C60; print('INJECTED')");
    EXPECT_EQ(run.runOvira(), 0);
    ASSERT_EQ(run.map("dx"), 0);
    for (const char* script : {"ovira-view.pml", "ovira-view.cxc"}) {
        std::istringstream lines(companion::readText(run.dir / script));
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.find(';'), std::string::npos) << script << ": " << line;
            if (line.find("INJECTED") != std::string::npos) {
                EXPECT_EQ(line[0], '#') << script << ": " << line;
            }
        }
    }
}

// PyMOL opens the scene of each format without an error: 61 atoms, 60 of
// them lining the cage, and the map placed alike for every format (the
// CCP4 map by its grid start, as PyMOL reads it), around the cage's centre
// at the origin, inside the clipping sphere of radius 3; the title it was
// given runs nothing.
TEST(VoidMapScripts, PymolOpensTheScene) {
    if (shell("command -v pymol >/dev/null 2>&1") != 0) GTEST_SKIP() << "Debian's pymol is not installed";
    MapRun run(SOURCE / "examples/fullerene");
    run.retitle("C60; print('INJECTED')");
    EXPECT_EQ(run.runOvira(), 0);
    std::vector<std::vector<double>> extents;
    for (const std::string format : {"dx", "ccp4", "cube"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(run.map(format), 0);
        fs::path out = run.dir / "pymol.out", picture = run.dir / "void.png";
        // The Debian wrapper runs the python3 on PATH; it must be the system's.
        std::string command = "cd " + quoted(run.dir) +
                              " && PATH=/usr/bin:/bin:$PATH pymol -cq ovira-view.pml -d '"
                              "print(\"atoms\", cmd.count_atoms(\"structure\"), cmd.count_atoms(\"resn LIN\"));"
                              "print(\"extent\", *[round(v, 3) for c in cmd.get_extent(\"void_view1_map\") for v in c]);"
                              "png " + picture.string() + ", width=400, height=300, ray=1' >" + quoted(out) + " 2>&1";
        ASSERT_EQ(shell(command), 0) << companion::readText(out);
        std::string said = companion::readText(out);
        for (const char* fault : {"Error", "error", "Traceback", "INJECTED\n"})
            EXPECT_EQ(said.find(fault), std::string::npos) << fault << " in\n" << said;
        std::istringstream lines(said);
        int atoms = 0, lining = 0;
        std::vector<double> extent(6);
        bool sawExtent = false;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string tag;
            words >> tag;
            if (tag == "atoms") words >> atoms >> lining;
            if (tag == "extent") {
                for (double& v : extent) words >> v;
                sawExtent = !words.fail();
            }
        }
        EXPECT_EQ(atoms, 61);
        EXPECT_EQ(lining, 60);
        ASSERT_TRUE(sawExtent) << said;
        for (int a = 0; a < 3; ++a) {
            EXPECT_GT(extent[a], -3.0);
            EXPECT_LT(extent[3 + a], 3.0);
            EXPECT_LT(std::fabs(extent[a] + extent[3 + a]), 0.3);
        }
        // PyMOL gives a cube map's extent by its cells, half a step beyond
        // the first and the last point on every side.
        const double half = format == "cube" ? 0.05 : 0.0;
        if (!extents.empty()) {
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(extent[k], extents.front()[k] + (k < 3 ? -half : half), 1e-3) << "against the dx map";
        }
        extents.push_back(extent);
        EXPECT_GT(fs::file_size(picture), 10000u);
    }
}

}  // namespace
