// ovira-batch with the real ovira-prep and ovira-report on real structures:
// the zeolite atlas of Debian's libavogadro-data with --guest auto (SOD, LTA
// and FAU checked against largest empty spheres and cage volumes computed
// here, independently of the programs), files that are not structures or
// never finish, and the same batch as a job array on a real Slurm.
#include <sys/stat.h>  // mkfifo

#include <algorithm>
#include <array>
#include <map>

#include <nlohmann/json.hpp>

#include "framework_model.h"
#include "support.h"

using namespace batchtest;
using nlohmann::json;

namespace {

std::map<std::string, json> rowsByInput(const std::string& jsonl) {
    std::map<std::string, json> rows;
    for (const std::string& line : lines(jsonl)) {
        json row = json::parse(line);
        rows[row["input"].get<std::string>()] = row;
    }
    return rows;
}

}  // namespace

TEST(ZeoliteScreen, EveryFrameworkGetsARowAndSodLtaFauMatchAnIndependentModel) {
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
    std::vector<std::string> files = zeolites();
    ASSERT_GE(files.size(), 190u) << "the zeolite frameworks of libavogadro-data are missing from " << zeoliteDir;
#if defined(__SANITIZE_ADDRESS__)
    // Built with the sanitizers every program runs many times slower: every
    // tenth framework and the three checked below keep it to minutes.
    std::vector<std::string> some;
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string name = fs::path(files[k]).stem().string();
        if (k % 10 == 0 || name == "SOD" || name == "LTA" || name == "FAU") some.push_back(files[k]);
    }
    files = some;
#endif
    TempDir tmp;
    std::vector<std::string> args = files;
    // --guest auto at step 0.2 (half the time of ovira-prep's 0.1: the whole
    // atlas in about half a minute on eight workers); what is checked here,
    // the empty spheres and whether a cage is closed, does not depend on it.
    // --min-step 0.2: no finer retries of the cages that are not closed.
    args.insert(args.end(), {"--guest", "auto", "--step", "0.2", "--min-step", "0.2", "-o", tmp / "screen", "-j", "8",
                             "--timeout", "300"});
    ProgramRun run = runProgram(batchCommand(args), tmp.path());
    ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == 3) << run.err;
    std::map<std::string, json> rows = rowsByInput(readFile(tmp / "screen/results.jsonl"));
    ASSERT_EQ(rows.size(), files.size());
    EXPECT_EQ(lines(readFile(tmp / "screen/results.csv")).size(), files.size() + 1);
    for (const auto& [input, row] : rows) {
        SCOPED_TRACE(input);
        std::string status = row["status"];
        EXPECT_TRUE(status == "ok" || status == "not enclosed" || status == "failed") << status;
        if (status == "failed") {
            EXPECT_TRUE(row["error"].is_string() && !row["error"].get<std::string>().empty());
        } else {
            EXPECT_TRUE(row["largest_sphere_diameter"].is_number());
            // A cavity's volumes in the volume columns; an open cage's only in the column that says so.
            const bool cavity = status == "ok";
            const bool capped = row["cavity_status"] == "capped";
            for (const char* column : {"volume_x", "volume_y", "volume_z", "accessible_volume", "occupiable_volume"})
                EXPECT_EQ(row[column].is_number(), cavity) << column;
            // The probe balls fill at least the region their centres reach.
            if (cavity) {
                EXPECT_GE(row["occupiable_volume"].get<double>(), row["accessible_volume"].get<double>());
            }
            EXPECT_EQ(row["counted_volume_not_a_cavity"].is_number(), !cavity);
            EXPECT_EQ(row["cavity_status"] == "enclosed" || row["cavity_status"] == "clipped" || capped, cavity)
                << row["cavity_status"];
            EXPECT_EQ(row["pore_limiting_diameter"].is_number(), capped);
        }
    }

    struct Case {
        const char* name;
        size_t sites;  // T + O atoms of the conventional cell
    } cases[] = {{"SOD", 36}, {"LTA", 72}, {"FAU", 576}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = zeoliteDir + "/" + c.name + ".cif";
        ASSERT_TRUE(rows.count(input));
        const json& row = rows[input];
        Framework framework(input, bondi);
        EXPECT_EQ(framework.sitesInCell, c.sites);
        ASSERT_TRUE(row["largest_sphere_diameter"].is_number()) << row.dump();
        const double diameter = framework.largestEmptyDiameter();
        EXPECT_NEAR(row["largest_sphere_diameter"].get<double>(), diameter, 0.02) << "independent: " << diameter;

        // The cage as the run saw it: its free region is open through the
        // windows with point guests and these radii, so the run must not call
        // it a cavity (the independent flood fill escapes as well) ...
        json prep = json::parse(readFile(tmp / ("screen/" + row["run"].get<std::string>() + "/run/prep.json")));
        const json& sphere = prep["guests"]["largest_empty_spheres"][0];
        std::array<double, 3> centre = sphere["center"].get<std::array<double, 3>>();
        std::vector<double> clip;
        if (prep["settings"]["clip_sphere"].is_array()) clip = prep["settings"]["clip_sphere"].get<std::vector<double>>();
        // Closed or open is decided on a coarse grid (0.25 Å), a volume on the run's step.
        const double step = row["step"].get<double>();
        double cage = framework.cageVolume(centre, 0.25, clip, diameter);
        if (row["cavity_status"] == "capped") {
            // Closed only at its rings: open to the flood fill, which knows no caps.
            EXPECT_LT(cage, 0) << "a cap was put on a cage that its atoms close";
            EXPECT_EQ(row["cap"], "windows");
        } else if (row["status"] == "ok") {
            ASSERT_GT(cage, 0) << "the run found a cavity where the free region is open";
            cage = framework.cageVolume(centre, step, clip, diameter);
            for (const char* column : {"volume_x", "volume_y", "volume_z"})
                EXPECT_NEAR(row[column].get<double>(), cage, 0.02 * cage) << column << ", independent: " << cage;
        } else {
            EXPECT_LT(cage, 0) << "the run found no cavity where the free region closes";
        }

    }
}

// Closed by a clipping sphere 1 Å beyond the empty sphere, through the
// windows, each cage is a cavity: a row that says so without a warning must
// hold the volume of the whole cage inside the sphere (counted here on a grid
// of the run's step); a row with a warning may hold less, never more. (FAU's
// supercage is counted short by the engine: its first planes are done before
// the range has grown, and ovira-report warns of it.)
TEST(ZeoliteScreen, ARowThatCallsAClippedCageACavityHoldsAllOfItOrWarns) {
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
    TempDir tmp;
    for (const char* name : {"SOD", "LTA", "FAU"}) {
        SCOPED_TRACE(name);
        const std::string input = zeoliteDir + "/" + name + ".cif";
        Framework framework(input, bondi);
        // Where the cage is: the run's own empty sphere, checked above.
        const std::string first = tmp / (std::string("open-") + name);
        ProgramRun open = runProgram(batchCommand({input, "--guest", "auto", "--min-step", "0.1", "-o", first}),
                                     tmp.path());
        json row = json::parse(lines(readFile(first + "/results.jsonl")).at(0));
        ASSERT_NE(row["status"], "failed") << row.dump();
        json prep = json::parse(readFile(first + "/" + row["run"].get<std::string>() + "/run/prep.json"));
        const json& sphere = prep["guests"]["largest_empty_spheres"][0];
        std::array<double, 3> centre = sphere["center"].get<std::array<double, 3>>();
        const double diameter = sphere["diameter"].get<double>();

        std::vector<double> clip = {centre[0], centre[1], centre[2], diameter / 2 + 1.0};
        char clipText[128];
        std::snprintf(clipText, sizeof clipText, "%.6f,%.6f,%.6f,%.6f", clip[0], clip[1], clip[2], clip[3]);
        const std::string out = tmp / (std::string("clipped-") + name);
        ProgramRun clipped = runProgram(batchCommand({input, "--guest", "auto", "--clip-sphere", clipText, "-o", out}),
                                        tmp.path());
        ASSERT_NE(clipped.status, 1) << clipped.err;
        json clippedRow = json::parse(lines(readFile(out + "/results.jsonl")).at(0));
        const double cage = framework.cageVolume(centre, clippedRow["step"].get<double>(), clip, diameter);
        ASSERT_GT(cage, 0) << "the clipping sphere closes the cage";
        if (clippedRow["status"] != "ok") continue;  // an honest refusal
        // Open through the windows, closed by the sphere alone: the clip's cavity, and the table says so.
        EXPECT_EQ(clippedRow["cavity_status"], "clipped");
        EXPECT_EQ(clippedRow["accessible_volume"], clippedRow["volume_x"]);
        const bool warned = clippedRow["warnings"].is_array();
        for (const char* column : {"volume_x", "volume_y", "volume_z"}) {
            const double volume = clippedRow[column].get<double>();
            if (warned)
                EXPECT_LT(volume, 1.01 * cage) << column << " " << clippedRow["warnings"] << "; the whole cage: " << cage;
            else
                EXPECT_NEAR(volume, cage, 0.01 * cage)
                    << column << " of a row called a cavity without a warning; the whole cage: " << cage;
        }
        std::printf("%s clipped at %s: %s %s (%s), independent %.3f\n", name, clipText, clippedRow["status"].dump().c_str(),
                    clippedRow["volume_x"].dump().c_str(), warned ? "warned" : "no warning", cage);
    }
}

TEST(RealFaults, NotAStructureAndANamedPipeFailAloneWithTheirReasons) {
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
    TempDir tmp;
    writeFile(tmp / "notes.cif", "these are my notes, not a structure\n");
    // A named pipe nobody writes to: reading it would never end, so it is
    // refused before it is opened for reading.
    ASSERT_EQ(mkfifo((tmp / "stuck.cif").c_str(), 0644), 0);
    const std::string sod = zeoliteDir + "/SOD.cif";
    ProgramRun run = runProgram(batchCommand({tmp / "notes.cif", tmp / "stuck.cif", sod, "--guest", "auto", "--step",
                                              "0.2", "--min-step", "0.2", "-o", tmp / "out", "--timeout", "300"}),
                                tmp.path());
    EXPECT_EQ(run.status, 1);
    std::map<std::string, json> rows = rowsByInput(readFile(tmp / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 3u);
    const json& notes = rows[fs::canonical(tmp / "notes.cif").string()];
    EXPECT_EQ(notes["status"], "failed");
    EXPECT_EQ(notes["error"].get<std::string>().rfind("ovira-prep: " + fs::canonical(tmp / "notes.cif").string() + ": error: ", 0), 0u)
        << notes["error"];
    const json& stuck = rows[fs::canonical(tmp / "stuck.cif").string()];
    EXPECT_EQ(stuck["status"], "failed");
    EXPECT_NE(stuck["error"].get<std::string>().find("is a FIFO, not a regular file"), std::string::npos)
        << stuck["error"];
    EXPECT_NE(rows[sod]["status"], "failed") << rows[sod].dump();
}

// A memory limit far too small kills the importer on its first allocations;
// the row says the limit is the likely cause, not only the signal.
TEST(RealFaults, AMemoryLimitTooSmallIsNamedAsTheCause) {
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#endif
    TempDir tmp;
    const std::string sod = zeoliteDir + "/SOD.cif";
    ProgramRun run = runProgram(batchCommand({sod, "--memory", "1", "-o", tmp / "out"}), tmp.path());
    EXPECT_EQ(run.status, 1) << run.err;
    std::map<std::string, json> rows = rowsByInput(readFile(tmp / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[sod]["status"], "failed");
    EXPECT_NE(rows[sod]["error"].get<std::string>().find("--memory"), std::string::npos) << rows[sod]["error"];
}

namespace {

// The keys of a window that ovira.json and prep.json share.
json windowKeys(const json& windows) {
    json out = json::array();
    for (const json& w : windows) out.push_back({{"diameter", w["diameter"]}, {"centre", w["centre"]}, {"rim_atoms", w["rim_atoms"]}});
    return out;
}

}  // namespace

// Oxygens of 1.32 Å and buried silicons: each cage is closed at its rings
// (the checked run's cap, --cap windows by default for a crystal), and that
// verdict reaches the batch's row and ovira-report's ovira.json, the same as
// prep.json's. The largest windows: SOD's 6-rings, LTA's 8-rings, FAU's 12-rings.
TEST(ZeoliteScreen, CagesClosedAtTheirRingsAreCappedRowsWithTheirWindows) {
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
    struct Case {
        const char* name;
        double largestWindow;
    } cases[] = {{"SOD", 2.55}, {"LTA", 4.21}, {"FAU", 7.35}};
    TempDir tmp;
    std::vector<std::string> args;
    for (const Case& c : cases) args.push_back(zeoliteDir + "/" + c.name + ".cif");
    args.insert(args.end(), {"--guest", "auto", "--radius", "O=1.32", "--radius", "Si=0.01", "-o", tmp / "screen", "-j", "3"});
    ProgramRun run = runProgram(batchCommand(args), tmp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, json> rows = rowsByInput(readFile(tmp / "screen/results.jsonl"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json& row = rows[zeoliteDir + "/" + c.name + ".cif"];
        ASSERT_EQ(row["status"], "ok") << row.dump();
        EXPECT_EQ(row["cavity_status"], "capped");
        EXPECT_EQ(row["cap"], "windows");
        ASSERT_TRUE(row["pore_limiting_diameter"].is_number()) << row.dump();
        EXPECT_NEAR(row["pore_limiting_diameter"].get<double>(), c.largestWindow, 0.03);
        EXPECT_GT(row["windows"].get<int>(), 0);
        EXPECT_TRUE(row["counted_volume_not_a_cavity"].is_null());
        // Every view's column holds the capped volume, the result's among them.
        ASSERT_TRUE(row["accessible_volume"].is_number());
        EXPECT_EQ(row["volume_z"], row["accessible_volume"]);
        for (const char* view : {"volume_x", "volume_y"})
            EXPECT_NEAR(row[view].get<double>(), row["accessible_volume"].get<double>(), 0.02 * row["accessible_volume"].get<double>());

        const std::string folder = tmp / ("screen/" + row["run"].get<std::string>() + "/run");
        const json result = json::parse(readFile(folder + "/prep.json"))["run"]["result"];
        for (int pass = 0; pass < 2; ++pass) {  // the batch's report, then ovira-report on the folder again
            SCOPED_TRACE(pass == 0 ? "the batch's ovira.json" : "ovira-report again");
            if (pass == 1) {
                fs::remove(folder + "/ovira.json");
                ProgramRun again = runProgram({OVIRA_REPORT_BINARY, folder}, tmp.path());
                ASSERT_EQ(again.status, 0) << again.err;
                EXPECT_NE(again.out.find("capped"), std::string::npos) << again.out;
            }
            const json ovira = json::parse(readFile(folder + "/ovira.json"));
            const json& mine = ovira["result"];
            for (const char* key : {"status", "accessible_volume", "cap", "probe"}) EXPECT_EQ(mine[key], result[key]) << key;
            EXPECT_EQ(mine["windows"], windowKeys(result["windows"]));
            EXPECT_EQ(mine["pore_limiting_diameter"], result["windows"][0]["diameter"]);
            EXPECT_TRUE(ovira["all_cavities"].get<bool>());
            for (const json& view : ovira["views"]) {
                EXPECT_EQ(view["status"], "capped");
                EXPECT_FALSE(view["windows"].empty());
            }
        }
    }
}

// The record's verdict is this run's only: a folder whose log is no longer
// what its inputs give, or whose inputs were run at another step, is
// reported as the exact run sees it (escaped), with a warning, never capped.
TEST(ZeoliteScreen, ACapIsTakenOnlyFromTheRecordOfThisVeryRun) {
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
    struct Case {
        const char* name;
        const char* warning;
        void (*change)(const std::string& folder);
    } cases[] = {
        {"a log of another run", "not what the inputs give",
         [](const std::string& folder) { writeFile(folder + "/ovira.log", readFile(folder + "/ovira.log") + "\n"); }},
        {"a record of another step", "none of its attempts is this folder's run",
         [](const std::string& folder) {
             json prep = json::parse(readFile(folder + "/prep.json"));
             for (json& a : prep["run"]["attempts"]) a["step"] = a["step"].get<double>() / 2;
             writeFile(folder + "/prep.json", prep.dump(2));
         }},
        {"a record of other volumes", "none of its attempts is this folder's run",
         [](const std::string& folder) {
             json prep = json::parse(readFile(folder + "/prep.json"));
             for (json& a : prep["run"]["attempts"])
                 for (json& v : a["views"]) v["volume"] = v["volume"].get<double>() + 1;
             writeFile(folder + "/prep.json", prep.dump(2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string folder = tmp / "sod";
        ProgramRun prep = runProgram({OVIRA_PREP_BINARY, zeoliteDir + "/SOD.cif", "--guest", "auto", "--radius", "O=1.32",
                                      "--radius", "Si=0.01", "--run", "-o", folder},
                                     tmp.path());
        ASSERT_EQ(prep.status, 0) << prep.err;
        c.change(folder);
        ProgramRun report = runProgram({OVIRA_REPORT_BINARY, folder}, tmp.path());
        EXPECT_EQ(report.status, 3) << report.out << report.err;
        EXPECT_NE(report.err.find(c.warning), std::string::npos) << report.err;
        const json ovira = json::parse(readFile(folder + "/ovira.json"));
        EXPECT_EQ(ovira["result"]["status"], "escaped");
        EXPECT_EQ(ovira["result"]["cap"], "none");
        EXPECT_TRUE(ovira["result"]["windows"].empty());
        EXPECT_TRUE(ovira["result"]["accessible_volume"].is_null());
    }
}
