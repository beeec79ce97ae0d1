#include "companion/files.h"

#include <fcntl.h>   // open
#include <unistd.h>  // write, fsync, getpid

#include <cerrno>
#include <cstdlib>  // mkdtemp
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "companion/tool.h"

namespace fs = std::filesystem;

namespace companion {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot read the file: " + std::string(std::strerror(errno)), path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// Writes all of `content` to fd and closes it: 0, or the errno of the first
// error. `sync` flushes it to disk before it is closed.
int writeAndClose(int fd, const std::string& content, bool sync) {
    const char* data = content.data();
    size_t left = content.size();
    int error = 0;
    while (left > 0 && !error) {
        ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) error = written < 0 ? errno : ENOSPC;
        else {
            data += written;
            left -= static_cast<size_t>(written);
        }
    }
    if (sync && !error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    return error;
}

}  // namespace

void writeAtomically(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure("cannot create the file: " + std::string(std::strerror(errno)), path);
    int error = writeAndClose(fd, content, true);
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        unlink(temporary.c_str());
        throw Failure("cannot write the file: " + std::string(std::strerror(error)), path);
    }
}

void writePlain(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure("cannot create the file: " + std::string(std::strerror(errno)), path);
    if (int error = writeAndClose(fd, content, false))
        throw Failure("cannot write the file: " + std::string(std::strerror(error)), path);
}

StagedFolder::StagedFolder(const std::string& target) : target_(target) {
    fs::path parent = fs::absolute(fs::path(target)).parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = (parent / ("." + fs::path(target).filename().string() + ".tmp-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw Failure("cannot create a folder beside it: " + std::string(std::strerror(errno)), target);
    staging_ = pattern;
}

StagedFolder::~StagedFolder() {
    if (published_) return;
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

void StagedFolder::publish() {
    std::error_code ec;
    // rename() replaces an empty folder only; an old run folder goes aside first.
    std::string old;
    if (fs::exists(target_, ec)) {
        old = staging_ + ".old";
        fs::rename(target_, old, ec);
        if (ec) throw Failure("cannot replace the folder: " + ec.message(), target_);
    }
    fs::rename(staging_, target_, ec);
    if (ec) {
        if (!old.empty()) fs::rename(old, target_, ec);
        throw Failure("cannot create the folder: " + ec.message(), target_);
    }
    published_ = true;
    if (!old.empty()) fs::remove_all(old, ec);
}

ScratchFolder::ScratchFolder(const std::string& parent, const std::string& prefix, const std::string& failure,
                             bool withReason) {
    std::string pattern = (fs::path(parent) / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw Failure(withReason ? failure + ": " + std::strerror(errno) : failure);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace companion
