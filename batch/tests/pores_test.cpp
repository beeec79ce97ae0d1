// ovira-batch --pores with the real ovira-pores on zeolite CIFs of Debian's
// libavogadro-data and files that are no periodic structure: each row's pore
// columns are those of ovira-pores's own document on the same file, the
// diameters and dimensionalities those published, a bad file fails alone,
// and a resumed batch keeps what finished.
#include <map>

#include <nlohmann/json.hpp>

#include "support.h"

using namespace batchtest;
using nlohmann::json;

namespace {

bool poresBuilt() { return std::string(OVIRA_PORES_BINARY) != ""; }

std::vector<std::string> poresBatch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {OVIRA_BATCH_BINARY, "--pores", "--pores-program", OVIRA_PORES_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::map<std::string, json> rowsByInput(const std::string& jsonl) {
    std::map<std::string, json> rows;
    for (const std::string& line : lines(jsonl)) {
        json row = json::parse(line);
        rows[row["input"].get<std::string>()] = row;
    }
    return rows;
}

// The IZA's radii: oxygen 1.32, silicon buried inside its oxygens.
const std::vector<std::string> izaRadii = {"--radius", "O=1.32", "--radius", "Si=0"};

}  // namespace

TEST(PoreScreen, ZeoliteRowsMatchTheProgramsDocumentAndABadFileFailsAlone) {
    if (!poresBuilt()) GTEST_SKIP() << "ovira-pores is not built";
    TempDir tmp;
    struct Case {
        const char* name;
        double lcd, pldA, pldB, pldC;  // published, point probe
        int dimensionality;            // water-sized probe
    } cases[] = {{"SOD", 6.32, 2.53, 2.53, 2.53, 0},
                 {"LTA", 11.05, 4.21, 4.21, 4.21, 3},
                 {"AFI", 8.30, 2.22, 2.22, 7.42, 1},
                 {"DDR", 7.66, 3.65, 3.65, 2.63, 2}};
    std::vector<std::string> files;
    for (const Case& c : cases) files.push_back(zeoliteDir + "/" + c.name + ".cif");
    // No cell, and no structure at all.
    const std::string noCell = tmp / "molecule.xyz", notStructure = tmp / "notes.cif";
    writeFile(noCell, "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n");
    writeFile(notStructure, "this is not a CIF file\n");
    files.insert(files.end(), {noCell, notStructure});

    std::vector<std::string> args = files;
    args.insert(args.end(), izaRadii.begin(), izaRadii.end());
    args.insert(args.end(), {"--probe", "water", "-o", tmp / "screen", "-j", "4"});
    ProgramRun run = runProgram(poresBatch(args), tmp.path());
    EXPECT_EQ(run.status, 1) << "a structure failed: " << run.err;
    std::map<std::string, json> rows = rowsByInput(readFile(tmp / "screen/results.jsonl"));
    ASSERT_EQ(rows.size(), files.size()) << run.err;
    const std::string header = lines(readFile(tmp / "screen/results.csv")).at(0);
    EXPECT_EQ(header.rfind("input,run,title,status,lcd,pld,pld_a,pld_b,pld_c,", 0), 0u) << header;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = zeoliteDir + "/" + c.name + ".cif";
        const json& row = rows[input];
        ASSERT_EQ(row["status"], "ok") << row.dump();
        EXPECT_EQ(row["title"], c.name);
        EXPECT_NEAR(row["lcd"].get<double>(), c.lcd, 0.02);
        EXPECT_NEAR(row["pld_a"].get<double>(), c.pldA, 0.02);
        EXPECT_NEAR(row["pld_b"].get<double>(), c.pldB, 0.02);
        EXPECT_NEAR(row["pld_c"].get<double>(), c.pldC, 0.02);
        EXPECT_EQ(row["dimensionality"], c.dimensionality);
        EXPECT_EQ(row["probe"], 1.4);
        EXPECT_EQ(row["probe_name"], "water");
        EXPECT_TRUE(row["error"].is_null());

        // Every pore column holds what ovira-pores itself says of the file.
        std::vector<std::string> single = {OVIRA_PORES_BINARY, input, "--json", "--probe", "water", "-j", "2"};
        single.insert(single.end(), izaRadii.begin(), izaRadii.end());
        ProgramRun own = runProgram(single, tmp.path());
        ASSERT_EQ(own.status, 0) << own.err;
        const json document = json::parse(own.out);
        for (const char* key : {"lcd", "pld", "pld_a", "pld_b", "pld_c", "pld_axis", "lifsp", "dimensionality",
                                "channels", "pockets", "accessible_volume", "non_accessible_volume",
                                "occupiable_volume", "non_accessible_occupiable_volume", "void_fraction",
                                "non_accessible_void_fraction", "occupiable_fraction", "accessible_volume_per_gram",
                                "accessible_surface_area", "non_accessible_surface_area",
                                "accessible_surface_area_per_gram", "accessible_surface_area_per_volume", "density",
                                "atoms", "probe"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(row[key], document[key]);
        }
        EXPECT_EQ(row["cell_volume"], document["cell"]["volume"]);
        if (document["notes"].empty()) EXPECT_TRUE(row["warnings"].is_null());
        else EXPECT_EQ(row["warnings"], document["notes"]);
    }

    struct Bad {
        std::string input, said;
    } bad[] = {{noCell, "no unit cell"}, {notStructure, "notes.cif"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.input);
        const json& row = rows[b.input];
        EXPECT_EQ(row["status"], "failed");
        ASSERT_TRUE(row["error"].is_string());
        const std::string error = row["error"];
        EXPECT_EQ(error.rfind("ovira-pores: ", 0), 0u) << error;
        EXPECT_NE(error.find(b.said), std::string::npos) << error;
        for (const char* key : {"lcd", "pld", "dimensionality", "accessible_volume", "density"})
            EXPECT_TRUE(row[key].is_null()) << key;
        EXPECT_FALSE(fs::exists(tmp / ("screen/" + row["run"].get<std::string>() + "/run/pores.json")));
    }

    // Again: the zeolites finished, the two bad files run again and fail again.
    const std::vector<json> before = rowsWithoutTime(readFile(tmp / "screen/results.jsonl"));
    ProgramRun again = runProgram(poresBatch(args), tmp.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("4 of 6 structures already finished"), std::string::npos) << again.err;
    EXPECT_EQ(rowsWithoutTime(readFile(tmp / "screen/results.jsonl")), before);
}

TEST(PoreScreen, OptionsOfACavityRunAreRefusedAndTheModeStaysTheBatchs) {
    if (!poresBuilt()) GTEST_SKIP() << "ovira-pores is not built";
    TempDir tmp;
    const std::string sod = zeoliteDir + "/SOD.cif";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {poresBatch({sod, "--guest", "auto", "-o", tmp / "a"}), 2, "--guest prepares a cavity run"},
        {poresBatch({sod, "--steps", "0.2,0.1", "-o", tmp / "b"}), 2, "--steps and --prep-arg go with a cavity run"},
        {{OVIRA_BATCH_BINARY, sod, "--pores-program", OVIRA_PORES_BINARY, "-o", tmp / "c"}, 2,
         "--pores-program goes with --pores"},
        // ovira-pores refuses the probe: the batch stops at once, as for a wrong ovira-prep option.
        {poresBatch({sod, "--probe", "balloon", "-o", tmp / "d"}), 2, "--probe balloon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ProgramRun r = runProgram(c.args, tmp.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }

    // A pore batch resumed without --pores (and the other way round) is refused.
    ProgramRun first = runProgram(poresBatch({sod, "-o", tmp / "pores"}), tmp.path());
    ASSERT_EQ(first.status, 0) << first.err;
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
    ProgramRun cavity = runProgram(batchCommand({sod, "-o", tmp / "pores"}), tmp.path());
    EXPECT_EQ(cavity.status, 1);
    EXPECT_NE(cavity.err.find("this batch was started with --pores"), std::string::npos) << cavity.err;
}
