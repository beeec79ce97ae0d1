// The built ovira-prep, run in a fresh folder: structure file to volume,
// checked against ovira itself run on the files ovira-prep wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "prep_test_util.h"
#include "report/run_files.h"

namespace {

using namespace preptest;

// ovira run by itself in a copy of a prepared folder's two input files.
double ovirasOwnVolume(const TempDir& dir, const std::string& runDir) {
    std::string copy = dir / "by-hand";
    fs::create_directory(copy);
    fs::copy_file(runDir + "/ovira.cnt", copy + "/ovira.cnt");
    fs::copy_file(runDir + "/ovira.dat", copy + "/ovira.dat");
    Ran r = runIn(copy, OVIRA_BINARY, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(companion::readText(copy + "/ovira.log"), companion::readText(runDir + "/ovira.log"));
    return report::parseLog(companion::readText(copy + "/ovira.log"), copy + "/ovira.log").volume;
}

TEST(EndToEnd, FullereneAsXyzGivesItsCavity) {
    TempDir dir;
    Cage c60 = readCage(c60Cml());
    dir.write("C60.xyz", xyzText(c60.atoms, "", "C60"));
    Ran r = prepCli(dir, {"C60.xyz", "--guest-at", pointText(c60.centre), "--radius", "C=1.70", "--step", "0.05", "-o", "run",
                          "--run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    double volume = printedVolume(r.out);
    EXPECT_NEAR(volume, 30.57, 0.002 * 30.57) << r.out;
    EXPECT_EQ(volume, ovirasOwnVolume(dir, dir / "run"));
    for (const char* name : {"ovira.cnt", "ovira.dat", "prep.json", "ovira.log", "ovira.ps"})
        EXPECT_TRUE(fs::exists(dir / ("run/" + std::string(name)))) << name;
}

TEST(EndToEnd, SodaliteWithAutoGuestGivesItsCage) {
    TempDir dir;
    // A water-sized probe: the region a guest's centre reaches; the six-ring
    // windows close for it, and the cage is measured alone.
    Ran r = prepCli(dir, {zeolite("SOD"), "--guest", "auto", "--probe", "1.4", "--step", "0.05", "-o", "sod", "--run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("largest empty sphere 1: diameter 5.82"), std::string::npos) << r.out;
    double volume = printedVolume(r.out);
    // More than the sphere its centre can reach (radius 2.91 - 1.4), far less
    // than a cell: the cage, not the framework's whole void.
    EXPECT_GT(volume, 4.0 / 3.0 * 3.14159 * 1.51 * 1.51 * 1.51);
    EXPECT_LT(volume, 40.0);
    EXPECT_EQ(volume, ovirasOwnVolume(dir, dir / "sod"));
    nlohmann::json j = nlohmann::json::parse(companion::readText(dir / "sod/prep.json"));
    EXPECT_EQ(j["guests"]["how"], "auto");
    EXPECT_NEAR(j["guests"]["largest_empty_spheres"][0]["diameter"].get<double>(), 5.82, 0.01);
}

TEST(EndToEnd, PrepJsonNamesEveryAtomAsTheFileDoes) {
    TempDir dir;
    Ran r = prepCli(dir, {fixture("xe_c60.pdb"), "--guest", "Xe", "--used", "C1", "-o", "run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "run/ovira.log"));  // not run
    nlohmann::json j = nlohmann::json::parse(companion::readText(dir / "run/prep.json"));
    EXPECT_EQ(j["schema_version"], 1);
    EXPECT_EQ(j["source"]["format"], "pdb");
    ASSERT_EQ(j["atoms"].size(), 61u);
    for (size_t n = 1; n <= 61; ++n) EXPECT_EQ(j["atoms"][n - 1]["number"], n);
    const auto& xe = j["atoms"][60];
    EXPECT_EQ(xe["name"], "XE61");
    EXPECT_EQ(xe["label"], "XE");
    EXPECT_EQ(xe["residue"]["name"], "XE");
    EXPECT_EQ(xe["residue"]["chain"], "B");
    EXPECT_EQ(xe["file_index"], 61);
    EXPECT_EQ(xe["role"], "guest");
    EXPECT_EQ(j["atoms"][0]["role"], "used");
    EXPECT_EQ(j["used"]["atoms"], nlohmann::json::array({1}));
    EXPECT_EQ(j["radii"]["types"][0]["elements"], nlohmann::json::array({"C"}));
    // The title is the file's name; ovira.dat numbers atoms by their lines.
    std::string cnt = companion::readText(dir / "run/ovira.cnt");
    EXPECT_NE(cnt.find("\nxe_c60.pdb\n"), std::string::npos);
    std::string dat = companion::readText(dir / "run/ovira.dat");
    EXPECT_EQ(dat.substr(0, 41), "ORIGIN   0   0.00000   0.00000   0.00000\n");
    EXPECT_NE(dat.find("\nXE61     2   0.00000   0.00000   0.00000\n"), std::string::npos);
    // What ovira-prep wrote, --check finds clean.
    Ran check = prepCli(dir, {"--check", "run"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err, "");
}

TEST(EndToEnd, BadInputIsOneLineAndLeavesNothing) {
    TempDir dir;
    dir.write("bad.xyz", "1\nx\nQq 0 0 0\n");
    dir.write("frac.cif",
              "data_x\nloop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 0 0 0\n");
    dir.write("empty.xyz", "0\n\n");
    dir.write("notpdb.pdb", "this is a letter, not a structure\n");
    dir.write("cage.mol2", "@<TRIPOS>MOLECULE\n");
    struct Row { std::vector<std::string> args; std::string error; };
    const Row rows[] = {
        {{"bad.xyz"}, "ovira-prep: bad.xyz:3: error: unknown element 'Qq'"},
        {{"frac.cif"},
         "ovira-prep: frac.cif: error: fractional coordinates but no cell: add _cell_length_a/b/c and _cell_angle_alpha/beta/gamma"},
        {{"empty.xyz"}, "ovira-prep: empty.xyz: error: no atoms in the file: is it really in XYZ format?"},
        {{"notpdb.pdb"}, "ovira-prep: notpdb.pdb: error: no atoms in the file: is it really in PDB format?"},
        {{"cage.mol2"},
         "ovira-prep: cage.mol2: error: unknown structure format '.mol2': name the file .cif, .mmcif, .pdb, .ent, .xyz or .cml"},
        {{"missing.xyz"}, "ovira-prep: missing.xyz: error: cannot read the file: No such file or directory"},
        {{fixture("xe_c60.pdb"), "--guest", "Kr"},
         "ovira-prep: " + fixture("xe_c60.pdb") +
             ": error: --guest Kr matches no atom (by index in the file, element, label or residue name)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-o", "run", "--run"});
        Ran r = prepCli(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.error + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "run"));
    }
    // Nothing of a staging folder is left beside the target either.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("run"), std::string::npos) << entry.path();
    // An existing run folder stays as it was when a new preparation fails.
    fs::create_directory(dir / "run");
    dir.write("run/mine.txt", "keep me");
    EXPECT_EQ(prepCli(dir, {"bad.xyz", "-o", "run"}).status, 1);
    EXPECT_EQ(companion::readText(dir / "run/mine.txt"), "keep me");
}

TEST(EndToEnd, UsageErrorsHelpAndVersion) {
    TempDir dir;
    struct Row { std::vector<std::string> args; std::string error; };
    const Row rows[] = {
        {{}, "ovira-prep: error: give a STRUCTURE file (or --check RUN_DIR); see --help"},
        {{"a.xyz"}, "ovira-prep: error: give the run folder to write with -o RUN_DIR"},
        {{"a.xyz", "-o", "r", "--guest", "Xe", "--guest-at", "0,0,0"}, "ovira-prep: error: give either --guest or --guest-at, not both"},
        {{"a.xyz", "-o", "r", "--guest-at", "0,0"}, "ovira-prep: error: --guest-at 0,0: give 3 numbers separated by commas"},
        {{"a.xyz", "-o", "r", "--radius", "C:1.7"}, "ovira-prep: error: --radius C:1.7: write ELEMENT=R, e.g. C=1.70"},
        {{"a.xyz", "-o", "r", "--step", "0"}, "ovira-prep: error: --step must lie above 0 and below 10"},
        {{"a.xyz", "-o", "r", "--box", "1,0,0,1,0,1"}, "ovira-prep: error: --box 1,0,0,1,0,1: each minimum must lie below its maximum"},
        {{"--check", "r", "a.xyz"}, "ovira-prep: error: --check RUN_DIR takes no structure, -o or --run"},
        {{"a.xyz", "-o", "r", "--view", "w"}, "ovira-prep: error: --view w: choose x, y, z or all"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        Ran r = prepCli(dir, row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, row.error + "\n");
    }
    Ran bad = prepCli(dir, {"a.xyz", "-o", "r", "--vue", "x"});  // CLI11's own errors: status 2 as well
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("ovira-prep: error: ", 0), 0u) << bad.err;
    Ran help = prepCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* said : {"bondi (default", "auto (the default", "default 12", "default 0.1", "Exit status"})
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
    Ran version = prepCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("ovira-prep ", 0), 0u);
}

}  // namespace

namespace {

using namespace preptest;

TEST(EndToEnd, CroppingIsNeverSilent) {
    TempDir dir;
    Ran r = prepCli(dir, {zeolite("FAU"), "--within", "30", "-o", "fau"});
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(companion::readText(dir / "fau/prep.json"));
    const auto& crop = j["cropping"];
    EXPECT_EQ(crop["kept"], 2999);
    int leftOut = crop["left_out"].get<int>();
    EXPECT_EQ(leftOut, crop["candidates"].get<int>() - 2996);
    char distance[32];
    std::snprintf(distance, sizeof distance, "%.2f", crop["nearest_left_out"].get<double>());
    EXPECT_NE(r.err.find("ovira-prep: " + zeolite("FAU") + ": warning: " + std::to_string(leftOut) +
                         " atoms left out: ovira holds 2999; the nearest left out is " + distance + " from the guests\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
