// The log and drawing readers on every reference run, against each other and
// against the engine's own record; cut-short, edited and fatal runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "cages.h"
#include "companion/files.h"
#include "companion/tool.h"
#include "report/counted_points.h"
#include "report/report.h"
#include "report/report_json.h"
#include "report/run_files.h"

namespace fs = std::filesystem;
using namespace report;

TEST(RunFiles, ReadEveryReferenceRun) {
    int runs = 0, withVolume = 0;
    for (const auto& entry : fs::directory_iterator(OVIRA_REFERENCE_DIR)) {
        if (!entry.is_directory()) continue;
        const std::string dir = entry.path().string(), expected = dir + "/expected";
        SCOPED_TRACE(entry.path().filename().string());
        ++runs;
        RunLog log;
        ASSERT_NO_THROW(log = parseLog(companion::readText(expected + "/ovira.log"), "ovira.log"));
        EXPECT_TRUE(log.hasResults);
        if (!fs::exists(expected + "/ovira.ps")) {
            EXPECT_FALSE(log.hasVolume);  // no drawing: a fatal error before it was opened
            continue;
        }
        Drawing drawing;
        ASSERT_NO_THROW(drawing = parseDrawing(companion::readText(expected + "/ovira.ps"), "ovira.ps"));
        EXPECT_TRUE(drawing.complete);
        // One plane line in the log for every plane message in the drawing.
        ASSERT_EQ(log.views.size(), drawing.views.size());
        for (size_t k = 0; k < log.views.size(); ++k) {
            ASSERT_EQ(log.views[k].passW.size(), drawing.views[k].passes.size());
            for (size_t p = 0; p < log.views[k].passW.size(); ++p)
                EXPECT_NEAR(log.views[k].passW[p], drawing.views[k].passes[p].w, 0.0051);
        }
        if (!log.hasVolume) {
            EXPECT_FALSE(drawing.errorMessage.empty());
            continue;
        }
        if (drawing.views.empty() || !drawing.views.back().complete) continue;
        if (log.volume < 0) continue;  // area sampling off
        ++withVolume;
        // Every plane record is a plane of the engine's own record, and the
        // log's volume the last view's sum of them.
        CountedPoints counted = countPoints(dir, false);
        ASSERT_EQ(counted.views.size(), drawing.views.size());
        for (size_t k = 0; k < drawing.views.size(); ++k) {
            std::vector<std::string> records;
            for (const PlanePass& pass : drawing.views[k].passes)
                if (pass.counted) records.push_back(pass.volumeText);
            std::vector<std::string> planes;
            for (const CountedPlane& plane : counted.views[k].planes) planes.push_back(format3(plane.area));
            EXPECT_EQ(records, planes);
        }
        EXPECT_EQ(format3(counted.views.back().volume()), log.volumeText);
    }
    EXPECT_GE(runs, 100);
    EXPECT_GT(withVolume, 20);
}

TEST(RunFiles, FatalRunGivesItsError) {
    cages::TempDir tmp;
    const std::string dir = tmp.file("run");
    fs::copy(std::string(OVIRA_REFERENCE_DIR) + "/bad_range_overflow_zmax", dir, fs::copy_options::recursive);
    ASSERT_EQ(cages::runOvira(dir), 1);
    Report r = reportRun(dir);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Auto Range Over Flow / ZMAX !!");
    EXPECT_FALSE(r.allCavities());
    ASSERT_FALSE(r.views.empty());
    EXPECT_EQ(r.views.back().reason, "the run ended in a fatal error before this view was done");
}

TEST(RunFiles, CutShortAndMissingFilesAreFailures) {
    cages::TempDir tmp;
    const std::string dir = tmp.file("run");
    fs::copy(std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene", dir, fs::copy_options::recursive);
    EXPECT_THROW(reportRun(dir), companion::Failure);  // no log yet
    ASSERT_EQ(cages::runOvira(dir), 0);
    {
        // Inputs changed after the run: the report is that of the inputs, and says that the outputs are not theirs.
        const std::string dat = companion::readText(dir + "/ovira.dat");
        std::string moved = dat;
        moved.replace(moved.find("C1       1  -3.49495"), 20, "C1       1  -3.09495");
        companion::writeAtomically(dir + "/ovira.dat", moved);
        Report r = reportRun(dir);
        EXPECT_TRUE(r.outputsCompared);
        EXPECT_FALSE(r.logMatches);
        EXPECT_FALSE(r.drawingMatches);
        ASSERT_EQ(r.views.size(), 3u);
        ASSERT_GE(r.warnings.size(), 2u);
        EXPECT_EQ(r.warnings[0].rfind("ovira.log is not what ovira.cnt and ovira.dat give (it differs from line 1 on)", 0), 0u)
            << r.warnings[0];
        EXPECT_EQ(r.warnings[1].rfind("ovira.ps is not what ovira.cnt and ovira.dat give", 0), 0u) << r.warnings[1];
        companion::writeAtomically(dir + "/ovira.dat", dat);
    }
    const std::string log = companion::readText(dir + "/ovira.log"), ps = companion::readText(dir + "/ovira.ps");
    struct Row {
        const char* name;
        std::string logText, psText;
        const char* message;
    };
    Row rows[] = {
        {"log cut in half", log.substr(0, log.size() / 2), ps, "the log ends before its results"},
        {"drawing cut in half", log, ps.substr(0, ps.size() / 2), "the drawing ends before its trailer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        companion::writeAtomically(dir + "/ovira.log", row.logText);
        companion::writeAtomically(dir + "/ovira.ps", row.psText);
        try {
            reportRun(dir);
            ADD_FAILURE() << "no failure";
        } catch (const companion::Failure& f) {
            EXPECT_NE(std::string(f.what()).find(row.message), std::string::npos) << f.what();
        }
    }
}

TEST(RunFiles, PrepJsonNamesTheAtoms) {
    cages::TempDir tmp;
    const std::string dir = tmp.file("run");
    fs::copy(std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene", dir, fs::copy_options::recursive);
    ASSERT_EQ(cages::runOvira(dir), 0);
    nlohmann::json prep = {{"schema_version", 1}, {"atoms", nlohmann::json::array()}};
    for (int n = 1; n <= 61; ++n)
        prep["atoms"].push_back({{"number", n}, {"name", n < 61 ? "C" + std::to_string(n) : "XE1"},
                                 {"label", n < 61 ? "Ca" + std::to_string(n) : "Xe"}, {"element", n < 61 ? "C" : "Xe"},
                                 {"residue", {{"name", "FUL"}, {"chain", "A"}, {"seqid", "1"}}}});
    companion::writeAtomically(dir + "/prep.json", prep.dump());
    Report r = reportRun(dir);
    EXPECT_TRUE(r.hasPrepJson);
    ASSERT_FALSE(r.outlined.empty());
    const AtomReport& a = r.outlined.front();
    EXPECT_EQ(a.label, "Ca" + std::to_string(a.number));
    EXPECT_EQ(a.element, "C");
    EXPECT_EQ(a.residue, "FUL A 1");
    EXPECT_GT(a.guestDistance, 3.0);  // a carbon of the cage, about 3.55 from the xenon
    EXPECT_LT(a.guestDistance, 3.7);
    ASSERT_EQ(r.guests.size(), 1u);
    EXPECT_EQ(r.guests[0].label, "Xe");

    // A prep.json that is not one: a warning, the atoms keep ovira's names.
    companion::writeAtomically(dir + "/prep.json", "{not json");
    r = reportRun(dir);
    EXPECT_FALSE(r.hasPrepJson);
    EXPECT_TRUE(r.outlined.front().label.empty());
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(r.warnings.back().find("prep.json is not valid JSON"), std::string::npos);
}

// The report of a folder's files held in memory is the folder's report:
// the same document, the same warnings, the same failures.
TEST(RunFiles, TextsGiveTheFoldersReport) {
    cages::TempDir tmp;
    const std::string dir = tmp.file("run");
    fs::copy(std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene", dir, fs::copy_options::recursive);
    ASSERT_EQ(cages::runOvira(dir), 0);
    const std::string dat = companion::readText(dir + "/ovira.dat"), log = companion::readText(dir + "/ovira.log");
    std::string moved = dat;
    moved.replace(moved.find("C1       1  -3.49495"), 20, "C1       1  -3.09495");
    const nlohmann::json prep = {{"schema_version", 1},
                                 {"atoms", {{{"number", 1}, {"name", "C1"}, {"label", "Ca1"}, {"element", "C"}}}}};
    struct Row {
        const char* name;
        std::string dat, log, prepJson;  // empty prep.json: none in the folder
        bool drawing;
        const char* shows;  // a part of the outcome
    };
    const char* report = "\"views\"";
    const Row rows[] = {
        {"as ovira left it", dat, log, "", true, report},
        {"with a prep.json naming an atom", dat, log, prep.dump(), true, "\"Ca1\""},
        {"with a prep.json that is not JSON", dat, log, "{not json", true, "prep.json is not valid JSON"},
        {"inputs changed after the run", moved, log, "", true, "ovira.log is not what ovira.cnt and ovira.dat give"},
        {"without its drawing", dat, log, "", false, "failure: no ovira.ps beside the log"},
        {"log cut in half", dat, log.substr(0, log.size() / 2), "", true, "failure: the log ends before its results"},
    };
    const std::string ps = companion::readText(dir + "/ovira.ps");
    auto outcome = [](const std::function<Report()>& make) {
        try {
            return reportJson(make()).dump(1) + "\n" + ::testing::PrintToString(make().warnings);
        } catch (const companion::Failure& f) {
            return std::string("failure: ") + f.what() + " in " + f.file + ":" + std::to_string(f.line);
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        companion::writeAtomically(dir + "/ovira.dat", row.dat);
        companion::writeAtomically(dir + "/ovira.log", row.log);
        fs::remove(dir + "/ovira.ps");
        if (row.drawing) companion::writeAtomically(dir + "/ovira.ps", ps);
        fs::remove(dir + "/prep.json");
        if (!row.prepJson.empty()) companion::writeAtomically(dir + "/prep.json", row.prepJson);
        RunTexts texts;
        texts.control = companion::readText(dir + "/ovira.cnt");
        texts.structure = row.dat;
        texts.log = row.log;
        texts.hasDrawing = row.drawing;
        if (row.drawing) texts.drawing = ps;
        texts.hasPrepJson = !row.prepJson.empty();
        texts.prepJson = row.prepJson;
        const std::string fromFolder = outcome([&] { return reportRun(dir); });
        EXPECT_EQ(outcome([&] { return reportTexts(dir, texts); }), fromFolder);
        EXPECT_NE(fromFolder.find(row.shows), std::string::npos) << fromFolder.substr(0, 300);
    }
}

TEST(RunFiles, ReportEveryReferenceRun) {
    // Hostile and ordinary runs alike: a report or a Failure with a message, never a crash;
    // a fatal run is a failed report, a run without area sampling has no status but "not counted".
    cages::TempDir tmp;
    for (const auto& entry : fs::directory_iterator(OVIRA_REFERENCE_DIR)) {
        if (!entry.is_directory()) continue;
        const std::string name = entry.path().filename().string(), dir = tmp.file(name);
        SCOPED_TRACE(name);
        fs::create_directories(dir);
        for (const char* input : {"ovira.cnt", "ovira.dat"})
            if (fs::exists(entry.path() / input)) fs::copy_file(entry.path() / input, fs::path(dir) / input);
        int status = cages::runOvira(dir);
        if (!fs::exists(dir + "/ovira.log")) continue;
        Report r;
        try {
            r = reportRun(dir);
        } catch (const companion::Failure& f) {
            EXPECT_NE(std::string(f.what()), "") << name;
            continue;
        }
        EXPECT_EQ(r.failed, status != 0);
        RunLog log = parseLog(companion::readText(dir + "/ovira.log"), "ovira.log");
        for (const ViewReport& v : r.views) {
            if (log.hasVolume && log.volume == -1.0) {
                EXPECT_EQ(v.status, Status::NotCounted);
            }
            if (v.status == Status::Enclosed) {
                EXPECT_GT(v.volume, 0);
            }
        }
    }
}
