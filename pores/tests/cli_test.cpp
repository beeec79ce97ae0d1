// The built ovira-pores, run in a fresh folder: the document scripts read,
// the file it writes only when everything succeeded, the exit statuses and
// the messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "support.h"

namespace {

using namespace porestest;

const std::vector<std::string> IZA = {"--radius", "O=1.32", "--radius", "Si=0"};

std::vector<std::string> withIza(std::vector<std::string> args) {
    args.insert(args.end(), IZA.begin(), IZA.end());
    return args;
}

TEST(Cli, JsonDocumentHoldsTheKeysScriptsRead) {
    TempDir dir;
    Ran r = runPores(dir, withIza({zeolite("AFI"), "--json", "--probe", "water"}));
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["schema_version"], 1);
    for (const char* key : {"lcd", "pld", "pld_a", "pld_b", "pld_c", "dimensionality", "accessible_volume", "occupiable_volume",
                            "void_fraction", "accessible_surface_area", "density", "probe"})
        EXPECT_TRUE(j.contains(key) && j[key].is_number()) << key;
    EXPECT_EQ(j["probe"], 1.4);
    EXPECT_EQ(j["probe_name"], "water");
    EXPECT_EQ(j["dimensionality"], 1);
    EXPECT_NEAR(j["pld_c"].get<double>(), 7.42, 0.01);
    EXPECT_EQ(j["pld_axis"], "c");
    EXPECT_EQ(j["passes"]["c"], true);
    EXPECT_EQ(j["radii"]["by_element"]["Si"], 0.0);
    // The library's numbers, as they are.
    pores::PoreResult lib = pores::analyseFile(zeolite("AFI"), izaOptions(1.4));
    EXPECT_NEAR(j["lcd"].get<double>(), lib.lcd.diameter, 1e-6);
    EXPECT_NEAR(j["accessible_volume"].get<double>(), lib.accessibleVolume, 1e-4);
}

TEST(Cli, OutputFileIsWhatJsonPrintsAndIsWrittenOnlyOnSuccess) {
    TempDir dir;
    Ran printed = runPores(dir, withIza({zeolite("SOD"), "--json"}));
    ASSERT_EQ(printed.status, 0) << printed.err;
    Ran written = runPores(dir, withIza({zeolite("SOD"), "-o", "sod.json"}));
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(companion::readText(dir / "sod.json"), printed.out);
    EXPECT_NE(written.out.find("LCD 6.319"), std::string::npos) << written.out;  // the text still goes to the screen
    // A failure leaves the old file as it was, and no temporary beside it.
    dir.write("broken.cif", "data_x\n_cell_length_a 5\n");
    Ran failed = runPores(dir, withIza({zeolite("SOD"), "broken.cif", "-o", "sod.json"}));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(companion::readText(dir / "sod.json"), printed.out);
    EXPECT_NE(failed.err.find("ovira-pores: sod.json: error: nothing written: a structure failed"), std::string::npos) << failed.err;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // sod.json, broken.cif
}

TEST(Cli, SeveralStructuresMakeATable) {
    TempDir dir;
    Ran r = runPores(dir, withIza({zeolite("SOD"), zeolite("LTA"), "missing.cif"}));
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines;
    for (size_t at = 0, next; at < r.out.size(); at = next + 1) {
        next = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0].find("structure"), 0u);
    EXPECT_NE(lines[0].find("PLD_c"), std::string::npos);
    EXPECT_NE(lines[2].find("SOD.cif"), std::string::npos);
    EXPECT_NE(lines[2].find("6.319"), std::string::npos);
    EXPECT_NE(lines[3].find("11.051"), std::string::npos);
    EXPECT_NE(lines[4].find("missing.cif"), std::string::npos);
    EXPECT_NE(lines[4].find("failed"), std::string::npos);
    EXPECT_NE(r.err.find("ovira-pores: missing.cif: error: "), std::string::npos) << r.err;
}

// --radius takes one value each time: the files after it are structures.
TEST(Cli, StructuresMayFollowTheRadii) {
    TempDir dir;
    std::vector<std::string> args = IZA;
    args.insert(args.end(), {zeolite("SOD"), zeolite("LTA")});
    Ran r = runPores(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("6.319"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("11.051"), std::string::npos) << r.out;
}

TEST(Cli, WrongOptionsExitTwo) {
    struct Row {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{zeolite("SOD"), "--probe", "banana"}, "--probe banana: not a number"},
        {{zeolite("SOD"), "--probe", "-1"}, "give a radius from 0 up to 100"},
        {{zeolite("SOD"), "--radius", "O=-1"}, "the radius must lie from 0 up to 100"},
        {{zeolite("SOD"), "--radius", "Q=1"}, "write ELEMENT=R"},
        {{zeolite("SOD"), "--spacing", "0"}, "--spacing must lie from 0.01 up to 2"},
        {{}, "STRUCTURE is required"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        Ran r = runPores(dir, row.args);
        SCOPED_TRACE(row.message);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Cli, HelpNamesThePresetsAndTheExitStatuses) {
    TempDir dir;
    Ran r = runPores(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"water  1.400", "n2     1.820", "Exit status: 0 done; 1", "2 wrong options", "docs/ovira-pores.md"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST(Cli, ThreadsDoNotChangeTheNumbers) {
    TempDir dir;
    Ran one = runPores(dir, withIza({zeolite("DDR"), "--json", "--probe", "1.4", "-j", "1"}));
    Ran many = runPores(dir, withIza({zeolite("DDR"), "--json", "--probe", "1.4", "-j", "6"}));
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, many.out);
}

TEST(Cli, EveryKeyOfTheDocumentIsDocumented) {
    // docs/ovira-pores.md names each key as `key` in its schema tables.
    TempDir dir;
    Ran r = runPores(dir, withIza({zeolite("SOD"), "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string doc = companion::readText(std::string(PORES_SOURCE_DIR) + "/docs/ovira-pores.md");
    std::function<void(const nlohmann::json&)> check = [&](const nlohmann::json& j) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it.key() == "a" || it.key() == "b" || it.key() == "c" || it.key() == "by_element") continue;
            EXPECT_NE(doc.find("`" + it.key() + "`"), std::string::npos) << it.key();
            if (it->is_object()) check(*it);
        }
    };
    check(nlohmann::json::parse(r.out));
}

}  // namespace
