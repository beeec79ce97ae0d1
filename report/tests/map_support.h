// What the map, viewer and command-line tests share: the source tree and
// its reference runs, writing files, running a command line with its exit
// status, and a run folder of its own for ovira to run in.
#pragma once

#include <sys/wait.h>  // WIFEXITED, WEXITSTATUS

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/files.h"
#include "report/tests/cages.h"
#include "tests/support/support.h"

namespace map_testing {

namespace fs = std::filesystem;

inline const fs::path SOURCE = OVIRA_SOURCE_DIR;

inline void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The exit status of a shell command line (128 when it did not exit).
inline int shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// How often `what` occurs in `text`, overlapping occurrences counted.
inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The reference runs ovira finished (good_, case_ and edge_ with status 0),
// in name order.
inline std::vector<fs::path> validReferenceRuns() {
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(SOURCE / "tests/reference")) {
        std::string name = entry.path().filename().string();
        bool valid = name.rfind("good_", 0) == 0 || name.rfind("case_", 0) == 0 || name.rfind("edge_", 0) == 0;
        if (valid && companion::readText(entry.path() / "expected/status") == "0\n") runs.push_back(entry.path());
    }
    std::sort(runs.begin(), runs.end());
    return runs;
}

// A fresh folder of its own, removed at the end: empty, or holding the
// inputs (ovira.cnt, ovira.dat) of another run.
struct RunFolder {
    cages::TempDir temp;
    fs::path dir = temp.path();

    RunFolder() = default;
    explicit RunFolder(const fs::path& from) {
        for (const char* input : {"ovira.cnt", "ovira.dat"}) fs::copy_file(from / input, dir / input);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    void write(const std::string& name, const std::string& text) const { map_testing::write(dir / name, text); }

    // Runs ovira in the folder, LC_ALL=C, its output dropped; its exit status.
    int runOvira() const { return testing_support::runBinary(OVIRA_BINARY, dir.string()).status; }

    // Runs ovira-report on the folder with `options`; its exit status, and
    // what it wrote to standard error into `err` when given.
    int report(const std::vector<std::string>& options, std::string* err = nullptr) const {
        testing_support::RunOptions run;
        run.args = {dir.string()};
        run.args.insert(run.args.end(), options.begin(), options.end());
        run.hangSeconds = 0;
        testing_support::RunResult ran = testing_support::runBinary(OVIRA_REPORT_BINARY, dir.parent_path().string(), run);
        if (err) *err = ran.stderrText;
        return ran.status;
    }

    // Gives the run another title: the second line of its control file, after the comment line.
    void retitle(const std::string& title) const {
        std::string cnt = companion::readText(dir / "ovira.cnt");
        size_t line = cnt.find('\n') + 1;
        cnt.replace(line, cnt.find('\n', line) - line, title);
        write("ovira.cnt", cnt);
    }
};

// The second word (up to a comma) of every line of `script` that starts with `command`.
inline std::vector<std::string> arguments(const std::string& script, const std::string& command) {
    std::vector<std::string> found;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(command + " ", 0) != 0) continue;
        std::string word = line.substr(command.size() + 1);
        found.push_back(word.substr(0, word.find_first_of(", ")));
    }
    return found;
}

}  // namespace map_testing
