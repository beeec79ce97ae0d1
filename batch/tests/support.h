// What the batch tests share: a fresh temporary folder, the programs run
// from argument vectors with their output captured, files read and written.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace batchtest {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "ovira-batch-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        if (!std::getenv("OVIRA_KEEP_TEST_DIRS")) fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text, bool executable = false) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Runs argv in `dir` (LC_ALL=C, standard input empty), returns its status
// and what it wrote. `pidOut` (if given) receives its pid as soon as it starts.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& dir, pid_t* pidOut = nullptr,
                      const std::function<void(pid_t)>& whileRunning = {}) {
    char outName[] = "/tmp/ovira-batch-out-XXXXXX";
    char errName[] = "/tmp/ovira-batch-err-XXXXXX";
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("LC_ALL", "C", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pidOut) *pidOut = pid;
    if (whileRunning) whileRunning(pid);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
    }
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    close(outFd);
    close(errFd);
    r.out = readFile(outName);
    r.err = readFile(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

// True while `pid` runs (a zombie nobody reaped has stopped running).
inline bool running(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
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
