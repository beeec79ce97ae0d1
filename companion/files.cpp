#include "companion/files.h"

#include <fcntl.h>     // open
#include <signal.h>    // kill(pid, 0): is the owner of a scratch folder alive
#include <sys/file.h>  // flock
#include <sys/stat.h>  // stat, chmod, umask
#include <unistd.h>    // read, write, fsync, getpid

#include <cctype>
#include <cerrno>
#include <cstdlib>  // mkdtemp
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "companion/tool.h"

namespace fs = std::filesystem;

namespace companion {

namespace {

std::string reason(int error) { return std::strerror(error); }

// Why a file of this type is not read; empty for a regular file.
std::string notRegular(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a regular file";
    if (S_ISDIR(st.st_mode)) return "is a folder, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

std::string sizeText(std::uint64_t bytes) {
    if (bytes % (std::uint64_t(1) << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (std::uint64_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string readText(const std::string& path, std::uint64_t limit) {
    const std::string tooLarge = "the file is larger than " + sizeText(limit) + ", more than any real input file";
    // The type first, by name, so that a device or FIFO is not even opened;
    // then again on the open file, which the name may no longer be.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw Failure("cannot read the file: " + reason(errno), path);
    if (std::string why = notRegular(st); !why.empty()) throw Failure(why, path);
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Failure("cannot read the file: " + reason(errno), path);
    std::string text, failure;
    if (fstat(fd, &st) != 0) failure = "cannot read the file: " + reason(errno);
    else if (std::string why = notRegular(st); !why.empty()) failure = why;
    else if (static_cast<std::uint64_t>(st.st_size) > limit) failure = tooLarge;
    else text.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    while (failure.empty()) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure = "cannot read the file: " + reason(errno);
        if (got <= 0) break;
        if (text.size() + static_cast<size_t>(got) > limit) failure = tooLarge;  // grew while read
        else text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    if (!failure.empty()) throw Failure(failure, path);
    return text;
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

// The process's umask, read without changing it (Linux 4.7 and later show
// it in /proc); else by the usual set-and-restore.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// mkdtemp's folder <parent>/<prefix><pid>-XXXXXX, locked: the lock's fd, or
// -1 with errno set when the folder cannot be made.
int makeLockedFolder(const std::string& parent, const std::string& prefix, std::string& path) {
    std::string pattern = (fs::path(parent) / (prefix + std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return -1;
    path = pattern;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);  // just made: no one else holds it
    return fd;
}

// The pid of a name <prefix><pid>-XXXXXX (six letters or digits), else 0.
long pidOfName(const std::string& name, const std::string& prefix) {
    if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return 0;
    std::string rest = name.substr(prefix.size());
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || rest.size() != dash + 7) return 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(rest[i]);
        bool ok = i < dash ? std::isdigit(c) != 0 : i == dash || std::isalnum(c) != 0;
        if (!ok) return 0;
    }
    return std::strtol(rest.c_str(), nullptr, 10);
}

}  // namespace

int removeAbandoned(const std::string& parent, const std::string& prefix) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(parent.empty() ? "." : parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        long pid = pidOfName(it->path().filename().string(), prefix);
        struct stat st;
        if (pid <= 0 || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
        // The owner may live in another pid namespace: its lock says so.
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            if (fs::remove_all(path, ignored) > 0) ++removed;
        }
        close(fd);
    }
    return removed;
}

void writeAtomically(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure("cannot create the file: " + reason(errno), path);
    int error = writeAndClose(fd, content, true);
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        unlink(temporary.c_str());
        throw Failure("cannot write the file: " + reason(error), path);
    }
}

void writePlain(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure("cannot create the file: " + reason(errno), path);
    if (int error = writeAndClose(fd, content, false))
        throw Failure("cannot write the file: " + reason(error), path);
}

std::string withoutTrailingSlash(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

void checkReplaceable(const std::string& target, const ReplaceRule& rule) {
    const std::string t = withoutTrailingSlash(target);
    const std::string last = fs::path(t).filename().string();
    if (t.empty() || t == "/" || last == "." || last == "..")
        throw Failure("is not the name of a folder that can be written: name a new folder", target);
    std::error_code ec;
    fs::file_status status = fs::symlink_status(t, ec);
    if (!fs::exists(status)) return;
    if (fs::is_symlink(status)) throw Failure("is a link: it is not replaced; name the folder itself, or a new one", t);
    if (fs::is_regular_file(status))
        throw Failure("is a file, not a run folder: it is never replaced; name a new folder", t);
    if (!fs::is_directory(status)) throw Failure("is not a folder: it is never replaced; name a new folder", t);
    const fs::path folder = fs::weakly_canonical(t, ec);
    auto inside = [&](const std::string& path) {
        fs::path p = fs::weakly_canonical(path, ec);
        auto f = folder.begin(), q = p.begin();
        for (; f != folder.end() && q != p.end(); ++f, ++q)
            if (*f != *q) return false;
        return f == folder.end();
    };
    for (const std::string& input : rule.inputs)
        if (!input.empty() && inside(input))
            throw Failure("holds " + input + ", which this run reads: it is never replaced; write the run elsewhere", t);
    if (inside(fs::current_path(ec).string()))
        throw Failure("holds the current folder: it is never replaced; write the run elsewhere", t);
    bool empty = fs::is_empty(t, ec);
    if (!rule.force && !empty && !fs::exists(fs::path(t) / rule.record, ec))
        throw Failure("is a folder without " + rule.record + ", not one this program wrote: it is not replaced; "
                      "name a new folder, or give --force to replace it",
                      t);
}

StagedFolder::StagedFolder(const std::string& target) : target_(withoutTrailingSlash(target)) {
    fs::path parent = fs::absolute(fs::path(target_)).parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    const std::string prefix = "." + fs::path(target_).filename().string() + ".tmp-";
    removeAbandoned(parent.string(), prefix);
    lock_ = makeLockedFolder(parent.string(), prefix, staging_);
    if (staging_.empty()) throw Failure("cannot create a folder beside it: " + reason(errno), target_);
    // mkdtemp makes it 0700; the run folder is the user's, as mkdir makes one.
    chmod(staging_.c_str(), 0777 & ~currentUmask());
}

StagedFolder::~StagedFolder() {
    if (!published_) {
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
    }
    if (lock_ >= 0) close(lock_);
}

void StagedFolder::publish() {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(target_, ec);
    if (fs::exists(status) && !fs::is_directory(status))
        throw Failure("is not a folder: it is never replaced; name a new folder", target_);
    // rename() replaces an empty folder only; an old run folder goes aside first.
    std::string old;
    if (fs::exists(status)) {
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
    removeAbandoned(parent, prefix);
    lock_ = makeLockedFolder(parent, prefix, path_);
    if (path_.empty()) throw Failure(withReason ? failure + ": " + reason(errno) : failure);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    if (lock_ >= 0) close(lock_);
}

}  // namespace companion
