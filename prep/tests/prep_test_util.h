// Shared by the ovira-prep tests: a fresh temporary folder, running a built
// program there, and the real structure files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "companion/files.h"

namespace preptest {

namespace fs = std::filesystem;

inline std::string zeolite(const std::string& code) { return std::string(ZEOLITE_DIR) + "/" + code + ".cif"; }
inline std::string fixture(const std::string& name) { return std::string(PREP_FIXTURES) + "/" + name; }
inline std::string c60Cml() { return std::string(FULLERENE_DIR) + "/C60-buckminsterfullerene.cml"; }

// A folder of its own under the system's temporary folder, removed after.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "ovira-prep-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << text;
    }

private:
    std::string path_;
};

struct Ran {
    int status = -1;
    std::string out, err;
};

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs `program args` in `dir` with LC_ALL=C; the arguments are quoted.
inline Ran runIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args) {
    std::string command = "cd " + quote(dir) + " && LC_ALL=C NO_COLOR=1 " + quote(program);
    for (const auto& a : args) command += " " + quote(a);
    command += " >" + quote(dir + "/.stdout") + " 2>" + quote(dir + "/.stderr");
    int raw = std::system(command.c_str());
    Ran r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = companion::readText(dir + "/.stdout");
    r.err = companion::readText(dir + "/.stderr");
    fs::remove(dir + "/.stdout");
    fs::remove(dir + "/.stderr");
    return r;
}

inline Ran prepCli(const TempDir& dir, const std::vector<std::string>& args) { return runIn(dir.path(), PREP_BINARY, args); }

inline double volumeLine(const std::string& log) {
    size_t at = log.rfind("Volume =");
    return at == std::string::npos ? -1e9 : std::strtod(log.c_str() + at + 8, nullptr);
}

}  // namespace preptest
