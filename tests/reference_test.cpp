// Runs every reference case folder: its inputs in a fresh directory, then the
// exit status, standard error, log and drawing compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>  // setenv: the thread count of a run
#include <filesystem>
#include <string>
#include <vector>

#include "ovira/run.h"
#include "tests/support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::vector<std::string> referenceCases() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(OVIRA_REFERENCE_DIR))
        if (fs::is_directory(entry.path() / "expected")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The expected file of a case, or its mended replacement (see
// tests/reference-mended/README.md) where the program deliberately differs.
fs::path expectedFile(const std::string& caseName, const char* file) {
    fs::path mended = fs::path(OVIRA_SOURCE_DIR) / "tests" / "reference-mended" / caseName / file;
    if (fs::is_regular_file(mended)) return mended;
    return fs::path(OVIRA_REFERENCE_DIR) / caseName / "expected" / file;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class ReferenceRun : public ::testing::TestWithParam<std::string> {};

// The case run in a fresh directory with OVIRA_THREADS set to `threads`
// (0: left as it is, every core).
void expectCaseMatches(const std::string& name, int threads) {
    const fs::path caseDir = fs::path(OVIRA_REFERENCE_DIR) / name;
    const fs::path expected = caseDir / "expected";
    ScratchDir run;
    for (const char* input : {"ovira.cnt", "ovira.dat"})
        if (fs::is_regular_file(caseDir / input)) fs::copy_file(caseDir / input, run.file(input));

    RunOptions options;
    options.threads = threads;
    RunResult result = runProgram(run.path(), options);

    EXPECT_EQ(trimmed(readFile(expected / "status")), std::to_string(result.status));
    EXPECT_EQ(readFile(expected / "stderr"), result.stderrText);
    EXPECT_EQ("", result.stdoutText);
    for (const char* output : {"ovira.log", "ovira.ps"}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(fs::is_regular_file(expected / output), run.exists(output));
        if (run.exists(output)) {
            EXPECT_TRUE(readFile(expectedFile(name, output)) == run.read(output));
        }
    }
}

TEST_P(ReferenceRun, MatchesExpectedFiles) { expectCaseMatches(GetParam(), 0); }

// One thread is the sweep one plane after another; a few and many more
// threads than planes take the planes in parallel.
TEST_P(ReferenceRun, MatchesExpectedFilesWithEveryThreadCount) {
    for (int threads : {1, 2, 3, 16}) {
        SCOPED_TRACE("OVIRA_THREADS=" + std::to_string(threads));
        expectCaseMatches(GetParam(), threads);
    }
}

// The library call on the case's inputs as texts, its outputs in memory:
// the same status, message and bytes as the program's files.
TEST_P(ReferenceRun, TheLibraryCallGivesTheSameBytesInMemory) {
    const fs::path caseDir = fs::path(OVIRA_REFERENCE_DIR) / GetParam();
    const fs::path expected = caseDir / "expected";
    auto input = [&](const char* name) {
        fs::path path = caseDir / name;
        return fs::is_regular_file(path) ? ovira::Input::ofText(readFile(path))
                                         : ovira::Input::ofFile((caseDir / "missing" / name).string());
    };
    for (int threads : {1, 2, 3, 16}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ovira::RunOptions options;
        options.threads = threads;
        ovira::Result result = ovira::run(input("ovira.cnt"), input("ovira.dat"), options);
        EXPECT_EQ(trimmed(readFile(expected / "status")), std::to_string(result.status));
        EXPECT_EQ(readFile(expected / "stderr"), result.status == 0 ? "" : "#Error:" + result.error + "\n");
        for (const char* output : {"ovira.log", "ovira.ps"}) {
            SCOPED_TRACE(output);
            const std::string& bytes = std::string(output) == "ovira.log" ? result.log : result.drawing;
            std::string want = fs::is_regular_file(expected / output) ? readFile(expectedFile(GetParam(), output)) : "";
            EXPECT_TRUE(want == bytes);
        }
    }
}

std::string caseName(const ::testing::TestParamInfo<std::string>& testCase) {
    return testCase.param;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceRun, ::testing::ValuesIn(referenceCases()), caseName);

}  // namespace
