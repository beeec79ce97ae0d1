// What the map and viewer tests share: the source tree, whole files, and
// running a command line with its exit status.
#pragma once

#include <sys/wait.h>  // WIFEXITED, WEXITSTATUS

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace map_testing {

namespace fs = std::filesystem;

inline const fs::path SOURCE = OVIRA_SOURCE_DIR;

inline std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The exit status of a shell command line (128 when it did not exit).
inline int shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace map_testing
