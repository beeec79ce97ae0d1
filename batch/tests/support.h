// What the batch tests share: a fresh temporary folder, the programs run
// from argument vectors with their output captured, files read and written.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/support.h"

namespace batchtest {

namespace fs = std::filesystem;

// A fresh temporary folder, removed when it goes: `dir / "name"` is a path in it.
using TempDir = testing_support::ScratchDir;
using testing_support::readFile;

inline void writeFile(const std::string& path, const std::string& text, bool executable = false) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Runs argv in `dir` (LC_ALL=C, standard input empty, no time limit: a
// batch may take long), returns its status and what it wrote. `pidOut` (if
// given) receives its pid as soon as it starts.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& dir, pid_t* pidOut = nullptr,
                             const std::function<void(pid_t)>& whileRunning = {}) {
    testing_support::RunOptions options;
    options.args.assign(argv.begin() + 1, argv.end());
    options.hangSeconds = 0;
    options.whileRunning = [&](int pid) {
        if (pidOut) *pidOut = pid;
        if (whileRunning) whileRunning(pid);
    };
    testing_support::RunResult run = testing_support::runBinary(argv[0], dir, options);
    return {run.status, run.stdoutText, run.stderrText};
}

// True while `pid` runs (a zombie nobody reaped has stopped running).
inline bool running(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// Whether `pid` is gone within a few seconds: a process killed by a signal
// dies at once, but under load the kernel may take a moment to end it.
inline bool goneSoon(pid_t pid) {
    for (int tries = 0; tries < 100 && running(pid); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !running(pid);
}

// Lines of a text, without their line ends.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

// Waits until `path` exists (for a program that runs for ever until killed:
// a condition, never a timed assertion). Fails after ten minutes.
inline bool waitForFile(const std::string& path) {
    for (int k = 0; k < 60000; ++k) {
        if (fs::exists(path)) return true;
        usleep(10000);
    }
    return false;
}

// The table's rows without the run-time column, the only one that changes
// between runs of the same structures.
inline std::vector<nlohmann::json> rowsWithoutTime(const std::string& jsonl) {
    std::vector<nlohmann::json> rows;
    for (const std::string& line : lines(jsonl)) {
        nlohmann::json row = nlohmann::json::parse(line);
        row.erase("run_time_s");
        rows.push_back(row);
    }
    return rows;
}

// The zeolite CIF files of Debian's libavogadro-data, sorted.
inline const std::string zeoliteDir = "/usr/share/avogadro2/crystals/zeolites";
inline std::vector<std::string> zeolites() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(zeoliteDir, ec))
        if (entry.path().extension() == ".cif") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The real ovira-prep and ovira-report, when the companions are built.
inline bool realProgramsBuilt() {
    return std::string(OVIRA_PREP_BINARY) != "" && std::string(OVIRA_REPORT_BINARY) != "";
}

// ovira-batch with the real ovira-prep and ovira-report, then `args`.
inline std::vector<std::string> batchCommand(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {OVIRA_BATCH_BINARY, "--prep", OVIRA_PREP_BINARY, "--report",
                                     OVIRA_REPORT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace batchtest
