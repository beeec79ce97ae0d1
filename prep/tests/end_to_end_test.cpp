// The built ovira-prep, run in a fresh folder: structure file to volume,
// checked against ovira itself run on the files ovira-prep wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>  // umask

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "prep_test_util.h"
#include "report/run_files.h"

namespace {

using namespace preptest;

// ovira run by itself in a copy of a prepared folder's two input files.
double ovirasOwnVolume(const TempDir& dir, const std::string& runDir) {
    // The copy lives inside the test's own TempDir under one fixed name. copy_file refuses a
    // target that already exists, so call this once per TempDir.
    std::string copy = dir / "by-hand";
    fs::create_directory(copy);
    fs::copy_file(runDir + "/ovira.cnt", copy + "/ovira.cnt");
    fs::copy_file(runDir + "/ovira.dat", copy + "/ovira.dat");
    // No arguments are passed: the two copied files are the whole input, and prep.json is left out
    // of the copy on purpose of the comparison.
    Ran r = runIn(copy, OVIRA_BINARY, {});
    EXPECT_EQ(r.status, 0) << r.err;
    // The logs are compared as whole texts, so any differing line fails, not just another volume.
    // EXPECT lets the function go on and still return the volume.
    EXPECT_EQ(companion::readText(copy + "/ovira.log"), companion::readText(runDir + "/ovira.log"));
    return report::parseLog(companion::readText(copy + "/ovira.log"), copy + "/ovira.log").volume;
}

// The XYZ text holds the carbons and no guest, so the cage's centre is handed over as a point with
// --guest-at.
TEST(EndToEnd, FullereneAsXyzGivesItsCavity) {
    TempDir dir;
    Cage c60 = readCage(c60Cml());
    dir.write("C60.xyz", xyzText(c60.atoms, "", "C60"));
    Ran r = prepCli(dir, {"C60.xyz", "--guest-at", pointText(c60.centre), "--radius", "C=1.70", "--step", "0.05", "-o", "run",
                          "--run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    double volume = printedVolume(r.out);
    // The tolerance is 0.2 percent: 0.002 * 30.57 is about 0.061, so volumes from about 30.51 to
    // 30.63 pass.
    EXPECT_NEAR(volume, 30.57, 0.002 * 30.57) << r.out;
    // Compared exactly, without a tolerance: one number is read from what ovira-prep printed, the
    // other from the log of the separate run, and they must be the same double.
    EXPECT_EQ(volume, ovirasOwnVolume(dir, dir / "run"));
    // ovira.log is there because of --run; a preparation without it leaves no log, as
    // PrepJsonNamesEveryAtomAsTheFileDoes checks.
    for (const char* name : {"ovira.cnt", "ovira.dat", "prep.json", "ovira.log", "ovira.ps"})
        EXPECT_TRUE(fs::exists(dir / ("run/" + std::string(name)))) << name;
}

// Here the guest position is not given but found: --guest auto takes it from the largest empty
// sphere, which is checked in the printed text and again in prep.json.
TEST(EndToEnd, SodaliteWithAutoGuestGivesItsCage) {
    TempDir dir;
    // A water-sized probe: the region a guest's centre reaches; the six-ring
    // windows close for it, and the cage is measured alone.
    Ran r = prepCli(dir, {zeolite("SOD"), "--guest", "auto", "--probe", "1.4", "--step", "0.05", "-o", "sod", "--run"});
    // ASSERT, not EXPECT: after a failed run there would be no prep.json to parse further down.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("largest empty sphere 1: diameter 5.82"), std::string::npos) << r.out;
    double volume = printedVolume(r.out);
    // More than the sphere its centre can reach (radius 2.91 - 1.4), far less
    // than a cell: the cage, not the framework's whole void.
    EXPECT_GT(volume, 4.0 / 3.0 * 3.14159 * 1.51 * 1.51 * 1.51);
    // With the bound above, 4/3 * 3.14159 * 1.51^3, the volume has to lie between about 14.42 and
    // 40.
    EXPECT_LT(volume, 40.0);
    EXPECT_EQ(volume, ovirasOwnVolume(dir, dir / "sod"));
    nlohmann::json j = nlohmann::json::parse(companion::readText(dir / "sod/prep.json"));
    EXPECT_EQ(j["guests"]["how"], "auto");
    // The printed text is matched to two decimals; the JSON value is a number that may carry more,
    // so it gets a tolerance of 0.01.
    EXPECT_NEAR(j["guests"]["largest_empty_spheres"][0]["diameter"].get<double>(), 5.82, 0.01);
}

TEST(EndToEnd, PrepJsonNamesEveryAtomAsTheFileDoes) {
    TempDir dir;
    // The guest is named by element or label and the used atom by its label, C1. Without --run the
    // folder is prepared and ovira is not started.
    Ran r = prepCli(dir, {fixture("xe_c60.pdb"), "--guest", "Xe", "--used", "C1", "-o", "run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "run/ovira.log"));  // not run
    nlohmann::json j = nlohmann::json::parse(companion::readText(dir / "run/prep.json"));
    EXPECT_EQ(j["schema_version"], 1);
    EXPECT_EQ(j["source"]["format"], "pdb");
    // This must stop the test on a wrong size: operator[] on a non-const nlohmann array fills
    // missing places with null, so the lookups below would quietly lengthen a short list.
    ASSERT_EQ(j["atoms"].size(), 61u);
    // Numbers count from 1 while the array counts from 0: atoms[0] has number 1 and atoms[60] has
    // number 61.
    for (size_t n = 1; n <= 61; ++n) EXPECT_EQ(j["atoms"][n - 1]["number"], n);
    const auto& xe = j["atoms"][60];
    // The name is the label with the atom's number appended, XE and 61, which tells atoms with
    // equal labels apart; the label itself stays as it is in the file.
    EXPECT_EQ(xe["name"], "XE61");
    EXPECT_EQ(xe["label"], "XE");
    EXPECT_EQ(xe["residue"]["name"], "XE");
    EXPECT_EQ(xe["residue"]["chain"], "B");
    EXPECT_EQ(xe["file_index"], 61);
    EXPECT_EQ(xe["role"], "guest");
    EXPECT_EQ(j["atoms"][0]["role"], "used");
    // The used atoms are listed by number, not by label: C1 on the command line becomes 1 here.
    EXPECT_EQ(j["used"]["atoms"], nlohmann::json::array({1}));
    EXPECT_EQ(j["radii"]["types"][0]["elements"], nlohmann::json::array({"C"}));
    // The title is the file's name; ovira.dat numbers atoms by their lines.
    std::string cnt = companion::readText(dir / "run/ovira.cnt");
    // The line ends on both sides make this match a whole line, not a part of a longer title.
    EXPECT_NE(cnt.find("\nxe_c60.pdb\n"), std::string::npos);
    std::string dat = companion::readText(dir / "run/ovira.dat");
    // The first line is 41 characters: name and integer fill 10, each of the three coordinates
    // fills 10, and the line end is the last. A shifted column fails here.
    EXPECT_EQ(dat.substr(0, 41), "ORIGIN   0   0.00000   0.00000   0.00000\n");
    // The guest's line has the same columns as ORIGIN and the same zero coordinates, so the xenon
    // sits at the origin of ovira.dat.
    EXPECT_NE(dat.find("\nXE61     2   0.00000   0.00000   0.00000\n"), std::string::npos);
    // What ovira-prep wrote, --check finds clean.
    Ran check = prepCli(dir, {"--check", "run"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err, "");
}

TEST(EndToEnd, BadInputIsOneLineAndLeavesNothing) {
    TempDir dir;
    // The unknown element stands on the third line of the file, after the atom count and the
    // comment line, hence the :3: in the expected message.
    dir.write("bad.xyz", "1\nx\nQq 0 0 0\n");
    dir.write("frac.cif",
              "data_x\nloop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 0 0 0\n");
    dir.write("empty.xyz", "0\n\n");
    dir.write("notpdb.pdb", "this is a letter, not a structure\n");
    dir.write("cage.mol2", "@<TRIPOS>MOLECULE\n");
    ASSERT_EQ(mkfifo((dir / "fifo.xyz").c_str(), 0600), 0);  // nobody writes: a read would wait forever
    // The args leave out -o and --run, which the loop appends to each row; the error leaves out
    // its line end, which the comparison adds.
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
        {{"fifo.xyz"}, "ovira-prep: fifo.xyz: error: is a FIFO, not a regular file"},
        {{fixture("xe_c60.pdb"), "--radii", "/dev/zero"}, "ovira-prep: /dev/zero: error: is a device, not a regular file"},
        {{fixture("xe_c60.pdb"), "--guest", "Kr"},
         "ovira-prep: " + fixture("xe_c60.pdb") +
             ": error: --guest Kr matches no atom (by index in the file, element, label or residue name)"},
    };
    // The rows share one target folder, run. A folder left behind by one row would therefore also
    // fail the check in the rows after it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-o", "run", "--run"});
        Ran r = prepCli(dir, args);
        EXPECT_EQ(r.status, 1);
        // Standard error is compared as a whole, so a second line or an extra warning fails the
        // row as much as a wrong message does.
        EXPECT_EQ(r.err, row.error + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "run"));
    }
    // Nothing of a staging folder is left beside the target either.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("run"), std::string::npos) << entry.path();
    // An existing run folder stays as it was when a new preparation fails.
    fs::create_directory(dir / "run");
    // The file's content is read back after the failed run, so a folder that was emptied, or
    // removed and made anew, would be noticed.
    dir.write("run/mine.txt", "keep me");
    EXPECT_EQ(prepCli(dir, {"bad.xyz", "-o", "run"}).status, 1);
    EXPECT_EQ(companion::readText(dir / "run/mine.txt"), "keep me");
}

// No a.xyz is ever written here. Status 2 with these messages shows that the command line is
// judged before the structure is opened; a missing structure gives status 1 instead.
TEST(EndToEnd, UsageErrorsHelpAndVersion) {
    TempDir dir;
    struct Row { std::vector<std::string> args; std::string error; };
    // Messages repeat the value as typed, but c=1.8 counts as a second radius for C, so element
    // case does not matter. In --steps 0.1,0.00125 the first step fits four decimals and the
    // second, with five, gets the whole list refused.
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
        // An empty value would mean the default without a word.
        {{"a.xyz", "-o", "r", "--probe", ""}, "ovira-prep: error: --probe: the value is empty"},
        {{"a.xyz", "-o", "r", "--guest", ""}, "ovira-prep: error: --guest: the value is empty"},
        {{"a.xyz", "-o", ""}, "ovira-prep: error: --output: the value is empty"},
        {{"a.xyz", "-o", "r", "--probe", "0x1"}, "ovira-prep: error: --probe 0x1: '0x1' is not a number"},
        {{"a.xyz", "-o", "r", "--radius", "C=1.7", "--radius", "c=1.8"}, "ovira-prep: error: --radius c=1.8: C is given twice"},
        // Steps that ovira.cnt cannot hold as they are: not rounded, refused.
        {{"a.xyz", "-o", "r", "--step", "0.00004"},
         "ovira-prep: error: --step 0.00004: ovira.cnt holds a step of at most four decimals, from 0.0001 up to 9.9999"},
        {{"a.xyz", "-o", "r", "--step", "0.00015"},
         "ovira-prep: error: --step 0.00015: ovira.cnt holds a step of at most four decimals, from 0.0001 up to 9.9999"},
        {{"a.xyz", "-o", "r", "--run", "--steps", "0.1,0.00125"},
         "ovira-prep: error: --steps 0.1,0.00125: ovira.cnt holds a step of at most four decimals, from 0.0001 up to 9.9999"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        Ran r = prepCli(dir, row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, row.error + "\n");
    }
    Ran bad = prepCli(dir, {"a.xyz", "-o", "r", "--vue", "x"});  // CLI11's own errors: status 2 as well
    EXPECT_EQ(bad.status, 2);
    // rfind with position 0 can match at the start alone, so this tests a prefix. The rest of the
    // message is worded by CLI11 and is not fixed here.
    EXPECT_EQ(bad.err.rfind("ovira-prep: error: ", 0), 0u) << bad.err;
    Ran help = prepCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    // Fragments are searched for rather than the full help text, so rewording elsewhere in it does
    // not break the test, but changing one of these defaults does.
    for (const char* said : {"bondi (default", "auto (the default", "default 12", "default 0.1", "Exit status"})
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
    Ran version = prepCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    // Just the program name and the space after it are fixed; the version may change freely.
    EXPECT_EQ(version.out.rfind("ovira-prep ", 0), 0u);
}

}  // namespace

namespace {

using namespace preptest;

// A large framework with a wide --within gives more atoms than ovira holds. The loss has to show
// twice, in prep.json and as a warning, although the status stays 0.
TEST(EndToEnd, CroppingIsNeverSilent) {
    TempDir dir;
    Ran r = prepCli(dir, {zeolite("FAU"), "--within", "30", "-o", "fau"});
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(companion::readText(dir / "fau/prep.json"));
    const auto& crop = j["cropping"];
    EXPECT_EQ(crop["kept"], 2999);
    int leftOut = crop["left_out"].get<int>();
    // Three of the 2999 kept atoms are not counted among the candidates, so 2996 places remain for
    // those. With 4000 candidates, 1004 would be left out.
    EXPECT_EQ(leftOut, crop["candidates"].get<int>() - 2996);
    char distance[32];
    // The JSON number is formatted to two decimals, as the warning prints it, so that the two can
    // be compared as text.
    std::snprintf(distance, sizeof distance, "%.2f", crop["nearest_left_out"].get<double>());
    // Count and distance come from prep.json instead of being written out here: the test demands
    // that the warning and the file agree.
    EXPECT_NE(r.err.find("ovira-prep: " + zeolite("FAU") + ": warning: " + std::to_string(leftOut) +
                         " atoms left out: ovira holds 2999; the nearest left out is " + distance + " from the guests\n"),
              std::string::npos)
        << r.err;
}

}  // namespace

namespace {

using namespace preptest;

// The run folder replaces only a folder ovira-prep wrote (one that holds
// prep.json); never a file, nor a folder that holds the input, --force or
// not; a foreign folder only with --force.
TEST(EndToEnd, TheRunFolderReplacesOnlyWhatOviraPrepWrote) {
    TempDir dir;
    fs::create_directory(dir / "proj");
    // The input is copied into proj so that a run folder named proj would hold the very file being
    // read.
    fs::copy_file(c60Cml(), dir / "proj/c60.cml");
    dir.write("file.txt", "notes");
    fs::create_directory(dir / "foreign");
    dir.write("foreign/mine.txt", "keep me");
    fs::create_directory(dir / "empty");
    // own has to be made by a real run, since prep.json inside is what marks a folder as
    // replaceable.
    ASSERT_EQ(prepCli(dir, {"proj/c60.cml", "-o", "own"}).status, 0);
    // This stands in for an old result. The later run into own has no --run, so an ovira.log found
    // there afterwards could only be this one.
    dir.write("own/ovira.log", "an earlier run");
    // kept names a file that must exist after the run: for a refused row the one that had to
    // survive, for a successful row the new prep.json.
    struct Row { std::vector<std::string> args; int status; std::string error; std::string kept; };
    // The rows work on the same folders, so their order matters: foreign must be refused before
    // the last row replaces it with --force, because from then on it holds a prep.json.
    const Row rows[] = {
        {{"-o", "proj", "--run"}, 1,
         "ovira-prep: proj: error: holds proj/c60.cml, which this run reads: it is never replaced; write the run elsewhere",
         "proj/c60.cml"},
        {{"-o", "proj/", "--run", "--force"}, 1,
         "ovira-prep: proj: error: holds proj/c60.cml, which this run reads: it is never replaced; write the run elsewhere",
         "proj/c60.cml"},
        {{"-o", "file.txt"}, 1, "ovira-prep: file.txt: error: is a file, not a run folder: it is never replaced; name a new folder",
         "file.txt"},
        {{"-o", "file.txt", "--force"}, 1,
         "ovira-prep: file.txt: error: is a file, not a run folder: it is never replaced; name a new folder", "file.txt"},
        {{"-o", "foreign"}, 1,
         "ovira-prep: foreign: error: is a folder without prep.json, not one this program wrote: it is not replaced; "
         "name a new folder, or give --force to replace it",
         "foreign/mine.txt"},
        {{"-o", "."}, 1, "ovira-prep: .: error: is not the name of a folder that can be written: name a new folder", "file.txt"},
        {{"-o", "own"}, 0, "", "own/prep.json"},
        {{"-o", "empty"}, 0, "", "empty/prep.json"},
        {{"-o", "fresh/"}, 0, "", "fresh/prep.json"},
        {{"-o", "foreign", "--force"}, 0, "", "foreign/prep.json"},
    };
    for (const Row& row : rows) {
        // args[1] is the folder, since each row begins with -o; args[2], where there is one, is
        // the first flag after it.
        SCOPED_TRACE(row.args[1] + (row.args.size() > 2 ? " " + row.args[2] : ""));
        std::vector<std::string> args = {"proj/c60.cml"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        Ran r = prepCli(dir, args);
        EXPECT_EQ(r.status, row.status) << r.err;
        // An empty error means that standard error must be empty too, so a successful replacement
        // may not print even a warning.
        EXPECT_EQ(r.err, row.error.empty() ? "" : row.error + "\n");
        EXPECT_TRUE(fs::exists(dir / row.kept)) << row.kept;
    }
    EXPECT_EQ(companion::readText(dir / "file.txt"), "notes");
    EXPECT_FALSE(fs::exists(dir / "own/ovira.log"));       // the earlier run is replaced as a whole
    EXPECT_FALSE(fs::exists(dir / "foreign/mine.txt"));    // --force
    // A new folder has the mode mkdir gives it; nothing staged is left.
    mode_t mask = umask(0);
    // umask cannot be read without setting it, so the call above sets 0 to learn the old mask and
    // this one puts it back at once.
    umask(mask);
    // With a mask of 022 this expects 0755. A folder that kept the 0700 mkdtemp gives would fail.
    EXPECT_EQ(fs::status(dir / "fresh").permissions(), static_cast<fs::perms>(0777 & ~mask));
    // Staging folders have names such as .run.tmp-PID-XXXXXX beside the target; directory_iterator
    // lists names with a leading dot too, so one left over is seen.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// A file name, a title or a comment line with control characters: none of
// them reaches ovira.cnt, where a line end would shift every line after it.
TEST(EndToEnd, NoControlCharacterReachesTheRunFiles) {
    TempDir dir;
    Cage c60 = readCage(c60Cml());
    // Line end, carriage return and escape are legal in a POSIX file name. Copied raw, the part
    // after the line end would stand as a line of its own, looking like an atom.
    const std::string name = "cage\nXE 0 0 0\r\x1b[31m.xyz";
    dir.write(name, xyzText(c60.atoms, "", "title\twith\x1b[1m escapes\x7f"));
    dir.write("plain.xyz", xyzText(c60.atoms, "", "title"));
    // Both files have the same atoms and guest point and differ in name and title, so the plain
    // run gives the line count the odd one must match.
    for (const std::string& file : {name, std::string("plain.xyz")}) {
        Ran r = prepCli(dir, {file, "--guest-at", pointText(c60.centre), "-o", file == name ? "odd" : "plain"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string odd = companion::readText(dir / "odd/ovira.cnt"), plain = companion::readText(dir / "plain/ovira.cnt");
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // comparison with 0x20, though they are not the control characters meant here.
    for (char c : odd) EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) << int(c);
    EXPECT_EQ(std::count(odd.begin(), odd.end(), '\n'), std::count(plain.begin(), plain.end(), '\n'));
    // Each control character becomes one space, so carriage return and escape give the two before
    // [31m. File name and title are joined by a space and cut at 39 characters, which drops the
    // word escapes.
    EXPECT_NE(odd.find("\ncage XE 0 0 0  [31m.xyz title with [1m \n"), std::string::npos) << odd;  // 39 characters
    Ran check = prepCli(dir, {"--check", "odd"});
    EXPECT_EQ(check.status, 0) << check.err;
}

// A given step too coarse for the cavity is refused before anything runs;
// a guests' centre inside a host atom is said, and does not drive the
// step down to 0.01; the message names the steps that were tried.
TEST(EndToEnd, CheckedRunStepsAreTrueToTheCavity) {
    TempDir dir;
    const std::string c60 = c60Cml();
    // The limit is a tenth of the sphere's diameter: 3.699 across allows a step of at most 0.3699,
    // and 5 is far above it.
    Ran coarse = prepCli(dir, {c60, "--radius", "C=1.70", "--step", "5", "-o", "coarse", "--run"});
    EXPECT_EQ(coarse.status, 1);
    EXPECT_EQ(coarse.err, "ovira-prep: " + c60 +
                              ": error: step 5 is coarser than 1/10 of the empty sphere at the guests' centre (3.699 across): "
                              "too few grid points cross the cavity; give at most 0.3699, or leave the step to be chosen\n");
    EXPECT_FALSE(fs::exists(dir / "coarse"));
    Cage cage = readCage(c60);
    // The guest point is the first atom's own position, hence the distance of 0.000 in the
    // warning. No --step is given, so the program has to choose one.
    Ran inside = prepCli(dir, {c60, "--radius", "C=1.70", "--guest-at", pointText(cage.atoms[0]), "-o", "inside", "--run"});
    // Status 3 is the answer for a run that was carried out but found no cavity, apart from 1 for
    // refused input and 2 for usage errors.
    EXPECT_EQ(inside.status, 3) << inside.err;
    // The warning must be the first thing on standard error; the final error is searched for
    // further on in the same text.
    EXPECT_EQ(inside.err.rfind("ovira-prep: " + c60 + ": warning: the guests' centre lies inside a host atom (C1, 0.000 from it, "
                                   "radius 1.700): no empty sphere there chooses the step; the default 0.1 is taken",
                               0),
              0u)
        << inside.err;
    EXPECT_NE(inside.out.find("step: 0.1 (the default: the guests' centre lies inside a host atom)\n"), std::string::npos);
    EXPECT_NE(inside.err.find("error: not a cavity: not reached at every step tried, down to 0.05 (--min-step 0.05)"),
              std::string::npos)
        << inside.err;
    // Unlike the refused coarse run, this one leaves its folder, and prep.json records that the
    // step was the default and not drawn from a sphere.
    nlohmann::json j = nlohmann::json::parse(companion::readText(dir / "inside/prep.json"));
    EXPECT_EQ(j["run"]["step"]["how"], "default");
    // A first step already finer than the floor is the only one tried.
    Ran fine = prepCli(dir, {c60, "--radius", "C=1.70", "--guest-at", pointText(cage.atoms[0]), "--step", "0.04",
                             "-o", "fine", "--run"});
    // 0.04 already lies below the floor of 0.05, so there is no finer step to go on to and the
    // message speaks of a single step.
    EXPECT_EQ(fine.status, 3) << fine.err;
    EXPECT_NE(fine.err.find("error: not a cavity: not reached at step 0.04, the only step tried (it is already finer than "
                            "--min-step 0.05)"),
              std::string::npos)
        << fine.err;
}

}  // namespace
