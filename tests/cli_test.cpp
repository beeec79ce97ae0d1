// The command line: --help and --version answer and exit 0, anything else is
// refused with a usage line and status 2. None of them may touch the folder,
// even one that holds a complete run's inputs and an earlier drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support.h"

using namespace testing_support;

namespace {

const char* const CONTROL =
    "Command line\n"
    "      3      1      1      0      0      0      0      0      1\n"
    "  1.000  0.300      0      0      0      0\n"
    "      1\n"
    "  1.000\n"
    " -2.000  2.000 -2.000  2.000 -2.000  2.000  0.500\n";
const char* const STRUCTURE = "XE1      1       0.0       0.0       0.0\n";
const char* const OLD_DRAWING = "%!PS-Adobe-3.0 EPSF-3.0\n% an earlier run\n";

// Every entry of the folder with its content.
std::map<std::string, std::string> folderContents(const ScratchDir& dir) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        contents[entry.path().filename()] = readFile(entry.path());
    return contents;
}

struct Row {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* stdoutStart;  // expected start of standard output
    const char* stderrPart;   // expected within standard error; empty: nothing written
};

TEST(CommandLine, AnswersOrRefusesWithoutTouchingTheFolder) {
    const std::string usage = "usage: ovira [--help | --version]\n";
    const std::string version = "ovira " OVIRA_VERSION "\n";  // the project's version
    const Row rows[] = {
        {"help", {"--help"}, 0, "usage: ovira [--help | --version]\n\nMeasures the void", ""},
        {"version", {"--version"}, 0, version.c_str(), ""},
        {"unknown option", {"-x"}, 2, "", "ovira: unknown argument '-x'"},
        {"a file name", {"ovira.cnt"}, 2, "", "ovira: unknown argument 'ovira.cnt'"},
        {"an empty argument", {""}, 2, "", "ovira: unknown argument ''"},
        {"help with more", {"--help", "--version"}, 2, "", "ovira: unknown argument '--version'"},
        {"help misspelt", {"-help"}, 2, "", "unknown argument '-help'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchDir dir;
        dir.write("ovira.cnt", CONTROL);
        dir.write("ovira.dat", STRUCTURE);
        dir.write("ovira.ps", OLD_DRAWING);
        const auto before = folderContents(dir);

        RunOptions options;
        options.args = row.args;
        RunResult result = runProgram(dir.path(), options);

        EXPECT_EQ(row.status, result.status);
        EXPECT_EQ(0u, result.stdoutText.rfind(row.stdoutStart, 0)) << result.stdoutText;
        if (row.status == 0) {
            EXPECT_EQ("", result.stderrText);
        } else {
            EXPECT_EQ("", result.stdoutText);
            EXPECT_NE(std::string::npos, result.stderrText.find(row.stderrPart)) << result.stderrText;
            // The last line is the usage, so a script's log shows how to call it.
            ASSERT_GE(result.stderrText.size(), usage.size());
            EXPECT_EQ(usage, result.stderrText.substr(result.stderrText.size() - usage.size()));
        }
        EXPECT_EQ(before, folderContents(dir));
    }
}

// The help names every file of a run and every exit status, so that it
// cannot fall behind what the program does.
TEST(CommandLine, HelpNamesTheFilesAndTheExitStatuses) {
    ScratchDir dir;
    RunOptions options;
    options.args = {"--help"};
    const std::string help = runProgram(dir.path(), options).stdoutText;
    for (const char* word : {"ovira.cnt", "ovira.dat", "ovira.log", "ovira.ps", "--version",
                             "0 after a complete run", "1 after a fatal error", "2 for a wrong"}) {
        SCOPED_TRACE(word);
        EXPECT_NE(std::string::npos, help.find(word));
    }
}

// Without arguments the program runs as always.
TEST(CommandLine, NoArgumentsRunsInTheCurrentFolder) {
    ScratchDir dir;
    dir.write("ovira.cnt", CONTROL);
    dir.write("ovira.dat", STRUCTURE);
    RunResult result = runProgram(dir.path());
    EXPECT_EQ(0, result.status) << result.stderrText;
    EXPECT_EQ("", result.stderrText);
    EXPECT_EQ("", result.stdoutText);
    EXPECT_NE(std::string::npos, dir.read("ovira.log").find("Volume =  "));
    EXPECT_TRUE(dir.exists("ovira.ps"));
}

}  // namespace
