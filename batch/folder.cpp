#include "batch/folder.h"

#include <fcntl.h>     // open for the lock
#include <signal.h>    // kill(pid, 0): is a process alive
#include <sys/file.h>  // flock
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "batch/manifest.h"
#include "batch/worker.h"  // the record's name
#include "companion/tool.h"

namespace fs = std::filesystem;

namespace batch {

namespace {

const char* const LockName = ".batch.lock";

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The pid of "<file>.tmp-<pid>" (companion::writeAtomically's temporary of
// `file`), or 0 when `name` is not one.
long temporaryOf(const std::string& name, const std::string& file) {
    const std::string prefix = file + ".tmp-";
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string pid = name.substr(prefix.size());
    return allDigits(pid) && pid.size() < 10 ? std::stol(pid) : 0;
}

bool processAlive(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// ".run.tmp-XXXXXX" or ".run.tmp-XXXXXX.old": companion::StagedFolder's
// names beside its target run/ (mkdtemp's six letters and digits).
bool isRunStaging(const std::string& name) {
    const std::string prefix = ".run.tmp-";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = name.substr(prefix.size());
    if (rest.size() == 10 && rest.compare(6, 4, ".old") == 0) rest.resize(6);
    if (rest.size() != 6) return false;
    for (char c : rest)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// The entries of `dir` whose names `ours` accepts, removed after the listing
// (never while it is read); a folder that cannot be read holds none.
template <class Accept>
void removeEntries(const std::string& dir, Accept ours) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator entry(dir, ec), end; !ec && entry != end; entry.increment(ec))
        if (ours(entry->path().filename().string())) found.push_back(entry->path());
    for (const fs::path& path : found) fs::remove_all(path, ec);
}

}  // namespace

std::string claimBatchFolder(const std::string& outDir, const std::string& given, bool force) {
    struct stat st;
    if (lstat(outDir.c_str(), &st) != 0) {
        if (errno != ENOENT)
            throw companion::Failure(std::string("cannot look at the folder: ") + std::strerror(errno), given);
        fs::path top = outDir;
        std::error_code ec;
        while (top.has_relative_path() && !fs::exists(top.parent_path(), ec)) top = top.parent_path();
        fs::create_directories(outDir, ec);
        if (ec) throw companion::Failure("cannot create the folder: " + ec.message(), given);
        return top.string();
    }
    if (S_ISLNK(st.st_mode) && stat(outDir.c_str(), &st) != 0)
        throw companion::Failure("a symbolic link to nothing; give a folder, or a name that does not exist yet", given);
    if (!S_ISDIR(st.st_mode))
        throw companion::Failure(std::string(S_ISREG(st.st_mode) ? "a file" : "a device, FIFO or socket") +
                                     ", not a folder: the batch needs a folder of its own; choose another OUT_DIR "
                                     "(--force never replaces a file)",
                                 given);
    if (manifestExists(outDir)) return "";
    std::error_code ec;
    for (fs::directory_iterator entry(outDir, ec), end; !ec && entry != end; entry.increment(ec))
        if (entry->path().filename() != LockName) {
            if (force) {
                companion::printWarning("not a batch folder (no batch.json), used as one for --force: its results.csv, "
                                        "results.jsonl, runs/ and slurm/ are the batch's now",
                                        given);
                return "";
            }
            throw companion::Failure("a folder with files but no batch.json: not a batch folder, and the batch would "
                                     "overwrite results.csv, results.jsonl, runs/ and slurm/ in it; choose a new or "
                                     "empty OUT_DIR, or give --force to use this one anyway",
                                     given);
        }
    if (ec) throw companion::Failure("cannot read the folder: " + ec.message(), given);
    return "";
}

void removeNewFolders(const std::string& outDir, const std::string& created) {
    if (created.empty()) return;
    std::error_code ec;
    fs::remove(outDir + "/" + LockName, ec);
    for (fs::path dir = outDir;; dir = dir.parent_path()) {
        if (!fs::remove(dir, ec)) break;  // only an empty folder goes
        if (dir == created || !dir.has_relative_path()) break;
    }
}

void refuseStructuresInside(const std::string& outDir, const std::vector<std::string>& structures) {
    std::error_code ec;
    std::string dir = fs::weakly_canonical(outDir, ec).string();
    if (ec) dir = outDir;
    if (dir.empty() || dir.back() != '/') dir += '/';
    for (const std::string& path : structures)
        if (structureIdentity(path).compare(0, dir.size(), dir) == 0)
            throw companion::Failure("this structure lies inside the batch folder " + outDir +
                                         ", where the batch writes its files; keep the structures outside OUT_DIR "
                                         "(no option overrides this)",
                                     path);
}

BatchLock::BatchLock(const std::string& outDir) {
    const std::string path = outDir + "/" + LockName;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw companion::Failure(std::string("cannot create the lock file: ") + std::strerror(errno), path);
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        close(fd_);
        throw companion::Failure("another ovira-batch is running in this folder; wait for it or stop it", outDir);
    }
}

BatchLock::~BatchLock() { close(fd_); }

void removeBatchLeftovers(const std::string& outDir) {
    removeEntries(outDir, [](const std::string& name) {
        if (temporaryOf(name, "batch.json")) return true;
        for (const char* table : {"results.csv", "results.jsonl"})
            if (long pid = temporaryOf(name, table); pid && !processAlive(pid)) return true;
        return false;
    });
    // array-<k>.sbatch.tmp-<pid>, array-<k>.todo.tmp-<pid>: written under the lock.
    removeEntries(outDir + "/slurm", [](const std::string& name) {
        const size_t dot = name.find('.');
        if (name.compare(0, 6, "array-") != 0 || dot == std::string::npos || !allDigits(name.substr(6, dot - 6)))
            return false;
        const std::string base = name.substr(0, dot);
        return temporaryOf(name, base + ".sbatch") != 0 || temporaryOf(name, base + ".todo") != 0;
    });
}

void removeUnitLeftovers(const std::string& unitDir) {
    removeEntries(unitDir, [](const std::string& name) {
        return temporaryOf(name, RecordName) != 0 || isRunStaging(name) || name == ScratchName;
    });
}

}  // namespace batch
