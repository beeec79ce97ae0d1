// ovira-report on a user's folder: it runs the inputs once and reports that
// run, says which output of the folder is not the run's (and where), shows
// the title as the control file has it, and after a failure leaves nothing
// of earlier reports beside the folder's new state.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "report/run_files.h"
#include "report/tests/map_support.h"

namespace fs = std::filesystem;
using namespace map_testing;

namespace {

struct Ran {
    int status;
    std::string out, err;
};

Ran report(const fs::path& dir, const std::string& options = "") {
    Ran r;
    r.status = cages::runIn(dir.string(), std::string(OVIRA_REPORT_BINARY) + " " + options, &r.out, &r.err);
    return r;
}

// Replaces the first `from` of a file of the folder by `to`.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = companion::readText(file.string());
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    write(file, text);
}

size_t lineOf(const fs::path& file, const std::string& what) {
    std::string text = companion::readText(file.string());
    return static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(text.find(what)), '\n')) + 1;
}

nlohmann::json reportJson(const fs::path& dir) { return nlohmann::json::parse(companion::readText((dir / "ovira.json").string())); }

TEST(ReportFolder, EditedOutputsAreNamedAndTheNumbersAreTheRunsOwn) {
    RunFolder pristine(SOURCE / "examples/fullerene");
    ASSERT_EQ(pristine.runOvira(), 0);
    ASSERT_EQ(report(pristine.dir).status, 0);
    const nlohmann::json truth = reportJson(pristine.dir);
    EXPECT_EQ(truth["outputs_match"], nlohmann::json({{"ovira.log", true}, {"ovira.ps", true}}));
    struct Row {
        const char* name;
        const char* file;
        std::string from, to;
    };
    const Row rows[] = {
        {"the log's volume", "ovira.log", "Volume =      31.491", "Volume =      99.999"},
        {"the log's range", "ovira.log", "   -2.3000    2.3000   -2.4064", "   -9.3000    9.3000   -9.4064"},
        {"a plane record of the drawing", "ovira.ps", "%# mess Volume/Plane =  0.000", "%# mess Volume/Plane =  9.000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunFolder run(SOURCE / "examples/fullerene");
        ASSERT_EQ(run.runOvira(), 0);
        edit(run.dir / row.file, row.from, row.to);
        const size_t line = lineOf(run.dir / row.file, row.to);
        Ran r = report(run.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("the log's volume 31.491 is the last view's"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(std::string(row.file) + " is not what ovira.cnt and ovira.dat give (it differs from line " +
                             std::to_string(line) + " on)"),
                  std::string::npos)
            << r.err;
        nlohmann::json j = reportJson(run.dir);
        EXPECT_EQ(j["outputs_match"][row.file], false);
        for (const char* key : {"log_volume", "log_range", "views", "outlined_atoms"}) EXPECT_EQ(j[key], truth[key]) << key;
    }
}

TEST(ReportFolder, NeedsNoTemporaryFolder) {
    // The run is made in memory: no scratch copy of the inputs, no file of messages.
    RunFolder run(SOURCE / "examples/fullerene");
    ASSERT_EQ(run.runOvira(), 0);
    const fs::path nowhere = run.dir / "no-such-folder";
    testing_support::RunOptions options;
    options.args = {"--map", "dx", "--html"};
    options.environment = {{"TMPDIR", nowhere.string()}};
    testing_support::RunResult ran = testing_support::runBinary(OVIRA_REPORT_BINARY, run.dir.string(), options);
    EXPECT_EQ(ran.status, 0) << ran.stderrText;
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_EQ(reportJson(run.dir)["outputs_match"], nlohmann::json({{"ovira.log", true}, {"ovira.ps", true}}));
}

TEST(ReportFolder, TheTitleIsShownAsTheControlFileHasIt) {
    const std::string title = "Xe (in) C60 \\ cage";  // PostScript writes \( \) and \\ for these
    RunFolder run(SOURCE / "examples/fullerene");
    run.retitle(title);
    ASSERT_EQ(run.runOvira(), 0);
    ASSERT_NE(companion::readText((run.dir / "ovira.ps").string()).find("Xe \\(in\\) C60 \\\\ cage"), std::string::npos);
    Ran r = report(run.dir, "--html --map cube");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(title + ": step 0.1", 0), 0u) << r.out;
    EXPECT_EQ(reportJson(run.dir)["title"], title);
    EXPECT_NE(companion::readText((run.dir / "ovira-view3.svg").string()).find(">" + title + "<"), std::string::npos);
    EXPECT_NE(companion::readText((run.dir / "ovira.html").string()).find("\"title\":\"Xe (in) C60 \\\\ cage\""),
              std::string::npos);
    const std::string cube = companion::readText((run.dir / "ovira-void-view3.cube").string());
    EXPECT_EQ(cube.substr(0, cube.find('\n')), title + " | ovira view 3");
}

// What a report with --map and --html writes into a run folder.
const std::vector<std::string> REPORT_FILES = {
    "ovira.json", "ovira-view1.svg", "ovira-view2.svg", "ovira-view3.svg", "ovira-areas.svg", "ovira-void-view1.cube",
    "ovira-void-view2.cube", "ovira-void-view3.cube", "ovira-atoms.pqr", "ovira-view.pml", "ovira-view.cxc", "ovira.html"};

std::vector<std::string> present(const fs::path& dir, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& name : names)
        if (fs::exists(dir / name)) found.push_back(name);
    return found;
}

TEST(ReportFolder, AFailedReportRemovesWhatEarlierReportsWrote) {
    struct Row {
        const char* name;
        std::function<void(const RunFolder&)> spoil;
        std::vector<std::string> kept;  // report files the failed report itself wrote
    };
    const Row rows[] = {
        {"the log cut short",
         [](const RunFolder& run) {
             std::string log = companion::readText((run.dir / "ovira.log").string());
             run.write("ovira.log", log.substr(0, log.size() / 2));
         },
         {}},
        {"the inputs gone", [](const RunFolder& run) { fs::remove(run.dir / "ovira.dat"); }, {}},
        {"a fatal run now",
         [](const RunFolder& run) {
             edit(run.dir / "ovira.cnt", "  0.000  0.000  0.000  0.000  0.000  0.000  0.100", "  0.000  0.000  0.000  0.000  0.000  0.000    nan");
             run.runOvira();
         },
         {"ovira.json"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunFolder run(SOURCE / "examples/fullerene");
        ASSERT_EQ(run.runOvira(), 0);
        ASSERT_EQ(report(run.dir, "--map cube --html").status, 0);
        ASSERT_EQ(present(run.dir, REPORT_FILES), REPORT_FILES);
        row.spoil(run);
        Ran r = report(run.dir);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(present(run.dir, REPORT_FILES), row.kept);
        EXPECT_NE(r.err.find("warning: removed what an earlier report wrote: ovira-areas.svg, "), std::string::npos) << r.err;
        if (!row.kept.empty()) {
            EXPECT_EQ(reportJson(run.dir)["completed"], false);
        }
        for (const char* input : {"ovira.cnt", "ovira.log"}) EXPECT_TRUE(fs::exists(run.dir / input)) << input;
    }
    // A folder that holds no run is not a run's folder: nothing of it goes.
    RunFolder other;
    other.write("ovira.json", "{}");
    other.write("ovira-view1.svg", "<svg/>");
    EXPECT_EQ(report(other.dir).status, 1);
    EXPECT_EQ(present(other.dir, REPORT_FILES), (std::vector<std::string>{"ovira.json", "ovira-view1.svg"}));
}

}  // namespace
