// ovira-report as a user runs it, in fresh folders: the example, a failing
// cage, bad input; ovira.json against the log, the SVG against the records.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "cages.h"
#include "companion/files.h"
#include "report/report.h"
#include "report/run_files.h"
#include "report/tests/map_support.h"

namespace fs = std::filesystem;

namespace {

const std::string REPORT = OVIRA_REPORT_BINARY;

using map_testing::occurrences;

}  // namespace

TEST(Cli, ReportsTheExample) {
    cages::TempDir tmp;
    const std::string dir = tmp.file("example");
    fs::copy(std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene", dir, fs::copy_options::recursive);
    std::string out, err;
    ASSERT_EQ(cages::runIn(dir, OVIRA_BINARY, &out, &err), 0);
    const std::string logBefore = companion::readText(dir + "/ovira.log");
    ASSERT_EQ(cages::runIn(dir, REPORT, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("view 1, planes along x: volume     31.491  enclosed"), std::string::npos) << out;
    EXPECT_EQ(out.find("\033["), std::string::npos);  // no colour off a terminal
    EXPECT_EQ(companion::readText(dir + "/ovira.log"), logBefore);  // the run's files stay as they were

    nlohmann::json j = nlohmann::json::parse(companion::readText(dir + "/ovira.json"));
    report::RunLog log = report::parseLog(logBefore, "ovira.log");
    EXPECT_EQ(j["schema_version"], 3);
    // The result is the view the log reports (the last, along x); without
    // prep.json the radii are the atoms' own: probe 0, where both volumes
    // are the run's, bit for bit.
    for (const nlohmann::json* q : {&j["result"], &j["views"][2]}) {
        EXPECT_EQ((*q)["status"], "enclosed");
        EXPECT_EQ((*q)["accessible_volume"], j["views"][2]["volume"]);
        EXPECT_EQ((*q)["occupiable_volume"], j["views"][2]["volume"]);
        EXPECT_EQ((*q)["probe"], 0.0);
        EXPECT_EQ((*q)["cap"], "none");
        EXPECT_EQ((*q)["windows"], nlohmann::json::array());
    }
    EXPECT_EQ(j["title"], "Xe inside C60 fullerene");
    EXPECT_EQ(j["mode"], "automatic");
    ASSERT_EQ(j["views"].size(), 3u);
    EXPECT_EQ(j["views"][2]["view"], 1);
    EXPECT_EQ(report::format3(j["views"][2]["volume"].get<double>()), log.volumeText);
    EXPECT_EQ(j["log_volume_text"], log.volumeText);
    ASSERT_EQ(j["outlined_atoms"].size(), log.outlined.size());
    for (size_t k = 0; k < log.outlined.size(); ++k) {
        EXPECT_EQ(j["outlined_atoms"][k]["number"], log.outlined[k].index + 1);
        EXPECT_EQ(j["outlined_atoms"][k]["name"], log.outlined[k].name);
    }
    EXPECT_EQ(j["covering_atoms"].size(), log.covering.size());
    EXPECT_EQ(j["bonds"].size(), log.bonds.size());
    EXPECT_EQ(j["guests"][0]["number"], 61);
    for (const auto& v : j["views"]) {
        EXPECT_EQ(v["status"], "enclosed");
        EXPECT_FALSE(v["planes"].empty());
        EXPECT_FALSE(v["range_growth"].empty());
    }

    // Each view's SVG holds one element per record of its view group.
    const std::string ps = companion::readText(dir + "/ovira.ps");
    report::Drawing drawing = report::parseDrawing(ps, "ovira.ps");
    for (const report::DrawingView& v : drawing.views) {
        SCOPED_TRACE("view " + std::to_string(v.view));
        std::string svg = companion::readText(dir + "/ovira-view" + std::to_string(v.view) + ".svg");
        size_t arcs = 0;
        for (const report::PlanePass& p : v.passes) arcs += p.arcs.size();
        EXPECT_EQ(occurrences(svg, "class=\"outline\""), arcs);
        EXPECT_EQ(occurrences(svg, "class=\"marker\""), v.structureArcs.size());
        EXPECT_EQ(occurrences(svg, "class=\"bond\""), v.bonds.size());
        EXPECT_EQ(occurrences(svg, "class=\"clip\""), 1u);
        EXPECT_NE(svg.find(">enclosed</tspan>"), std::string::npos);
        EXPECT_NE(svg.find("Xe inside C60 fullerene"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(dir + "/ovira-areas.svg"));
}

TEST(Cli, RendersPngWithGhostscript) {
    cages::TempDir tmp;
    const std::string dir = tmp.file("example");
    fs::copy(std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene", dir, fs::copy_options::recursive);
    std::string out, err;
    ASSERT_EQ(cages::runIn(dir, OVIRA_BINARY, &out, &err), 0);
    ASSERT_EQ(cages::runIn(dir, REPORT + " --png", &out, &err), 0) << err;
    for (int view : {1, 2, 3}) {
        std::string png = companion::readText(dir + "/ovira-view" + std::to_string(view) + ".png");
        ASSERT_GT(png.size(), 1000u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
    }
}

TEST(Cli, ExitStatuses) {
    cages::TempDir tmp;
    std::string out, err;
    // A cage that the range escapes: exit 3, the status printed.
    const std::string escaped = tmp.file("c60-ne");
    cages::writeRun(escaped, cages::readCml("C60-buckminsterfullerene"), cages::RunSettings{"Ne", 1.54, 0.2});
    ASSERT_EQ(cages::runOvira(escaped), 0);
    EXPECT_EQ(cages::runIn(escaped, REPORT, &out, &err), 3);
    EXPECT_NE(out.find("escaped"), std::string::npos) << out;
    nlohmann::json j = nlohmann::json::parse(companion::readText(escaped + "/ovira.json"));
    EXPECT_EQ(j["all_cavities"], false);

    // No run in the folder: 1, with a message that says what to do; no JSON.
    const std::string empty = tmp.file("empty");
    fs::create_directories(empty);
    EXPECT_EQ(cages::runIn(empty, REPORT, &out, &err), 1);
    EXPECT_NE(err.find("ovira-report: ./ovira.log: error: no ovira.log here; run ovira"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(empty + "/ovira.json"));

    // A fatal run: 1, and a JSON with the error.
    const std::string fatal = tmp.file("fatal");
    fs::copy(std::string(OVIRA_REFERENCE_DIR) + "/bad_range_overflow_zmax", fatal, fs::copy_options::recursive);
    ASSERT_EQ(cages::runOvira(fatal), 1);
    EXPECT_EQ(cages::runIn(fatal, REPORT, &out, &err), 1);
    j = nlohmann::json::parse(companion::readText(fatal + "/ovira.json"));
    EXPECT_EQ(j["completed"], false);
    EXPECT_EQ(j["error"], "Auto Range Over Flow / ZMAX !!");

    // Usage errors: 2; --help and --version: 0.
    EXPECT_EQ(cages::runIn(empty, REPORT + " --map png", &out, &err), 2);
    EXPECT_EQ(cages::runIn(empty, REPORT + " --no-such-option", &out, &err), 2);
    EXPECT_EQ(cages::runIn(empty, REPORT + " --help", &out, &err), 0);
    EXPECT_NE(out.find("Exit status"), std::string::npos);
    EXPECT_EQ(cages::runIn(empty, REPORT + " --version", &out, &err), 0);
    EXPECT_NE(out.find("ovira-report 4.5.0"), std::string::npos);
}
