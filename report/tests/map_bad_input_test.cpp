// --map and --html on runs they must refuse: a clear message, exit status
// 1, and no map, script, page or temporary file left in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "companion/files.h"
#include "report/tests/map_support.h"

namespace fs = std::filesystem;
using namespace map_testing;

namespace {

// What --map or --html may write; none of it must be there after a refusal.
std::vector<std::string> strayOutputs(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("ovira-void", 0) == 0 || name == "ovira-atoms.pqr" || name == "ovira-view.pml" ||
            name == "ovira-view.cxc" || name == "ovira.html" || name.find(".tmp-") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

void truncateHalf(const fs::path& path) {
    std::string text = companion::readText(path);
    write(path, text.substr(0, text.size() / 2));
}

// Replaces the step of the control file's range line (its last line).
void changeStep(const fs::path& cnt) {
    std::string text = companion::readText(cnt);
    size_t at = text.rfind("0.100");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 5, "0.200");
    write(cnt, text);
}

TEST(VoidMapBadInput, RefusedWithAMessageAndNothingWritten) {
    const fs::path cage = SOURCE / "examples/fullerene";
    struct Row {
        const char* name;
        fs::path inputs;
        std::function<void(const fs::path&)> spoil;
        const char* message;  // a part of what standard error must say
    };
    const std::vector<Row> rows = {
        {"inputs missing", cage,
         [](const fs::path& d) { fs::remove(d / "ovira.cnt"); fs::remove(d / "ovira.dat"); }, "ovira.cnt"},
        {"killed run: log cut short", cage, [](const fs::path& d) { truncateHalf(d / "ovira.log"); }, "run ovira again"},
        {"killed run: drawing cut short", cage, [](const fs::path& d) { truncateHalf(d / "ovira.ps"); }, "run ovira again"},
        {"fatal run", SOURCE / "tests/reference/bad_too_many_planes", [](const fs::path&) {}, "fatal error"},
        {"area sampling off", SOURCE / "tests/reference/good_0000", [](const fs::path&) {}, "area sampling is off"},
        {"inputs changed since the run", cage, [](const fs::path& d) { changeStep(d / "ovira.cnt"); }, "changed"},
    };
    for (const Row& row : rows) {
        const std::vector<std::vector<std::string>> options = {{"--map", "cube"}, {"--map", "ccp4"}, {"--html"}};
        for (const std::vector<std::string>& option : options) {
            SCOPED_TRACE(std::string(row.name) + ", " + option.front() + (option.size() > 1 ? " " + option.back() : ""));
            RunFolder run(row.inputs);
            run.runOvira();
            row.spoil(run.dir);
            std::string message;
            int status = run.report(option, &message);
            EXPECT_EQ(status, 1) << message;
            EXPECT_NE(message.find(row.message), std::string::npos) << message;
            EXPECT_NE(message.find("ovira-report: "), std::string::npos) << message;
            EXPECT_EQ(strayOutputs(run.dir), std::vector<std::string>{});
        }
    }
}

TEST(VoidMapBadInput, UnknownFormatIsAUsageError) {
    RunFolder run(SOURCE / "examples/fullerene");
    run.runOvira();
    EXPECT_EQ(run.report({"--map", "xplor"}), 2);
    EXPECT_EQ(strayOutputs(run.dir), std::vector<std::string>{});
}

}  // namespace
