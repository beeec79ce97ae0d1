// What every test suite of the project shares: scratch folders, whole
// files, a built program run as a process in a folder of its own, a drawing
// rendered by Ghostscript. Knows no part of the project.
#pragma once

#include <functional>  // a caller's look at a program while it runs
#include <string>
#include <utility>     // pair: a variable of the program's environment
#include <vector>

namespace testing_support {

// A fresh empty directory, removed with everything in it when it goes
// (kept when OVIRA_KEEP_TEST_DIRS is set, to look at after a failure).
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return file(name); }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// Lines, each ended by a line feed.
std::string joinLines(const std::vector<std::string>& lines);

// A run that takes longer than this is taken for a hang: SIGALRM ends it and
// the status shows 128 + SIGALRM.
constexpr unsigned HANG_SECONDS = 120;

struct RunResult {
    int status = -1;         // exit status, or 128 + signal
    std::string stderrText;  // everything written to standard error
    std::string stdoutText;
};

struct RunOptions {
    std::vector<std::string> args;  // command-line arguments after the program name
    long fileSizeLimit = 0;         // bytes a regular file may grow to (RLIMIT_FSIZE); 0: none
    int threads = 0;                // OVIRA_THREADS of the program; 0: this process's own
    std::vector<std::pair<std::string, std::string>> environment;  // set for the program
    unsigned hangSeconds = HANG_SECONDS;  // 0: no limit
    std::function<void(int pid)> whileRunning;  // called with the program's pid once it runs
};

// Runs `binary` with `dir` as its working directory and LC_ALL=C, standard
// input empty; killed after hangSeconds. A write beyond the file size limit
// fails with EFBIG instead of raising SIGXFSZ.
RunResult runBinary(const std::string& binary, const std::string& dir, const RunOptions& options = {});

// Renders an EPS file with Ghostscript as users and converters do, cropped
// to its bounding box, at `resolution` dots per inch. Empty when the page
// rendered without a message; otherwise what went wrong.
std::string renderCropped(const std::string& drawing, int resolution = 72);

// Runs `body` with the current directory switched to `dir`.
template <typename Body>
void inDirectory(const std::string& dir, Body body);

void changeDirectory(const std::string& dir);
std::string currentDirectory();

template <typename Body>
void inDirectory(const std::string& dir, Body body) {
    std::string before = currentDirectory();
    changeDirectory(dir);
    body();
    changeDirectory(before);
}

}  // namespace testing_support
