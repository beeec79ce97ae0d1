// Files and folders written so that a killed run never leaves half of one:
// everything goes to a temporary name in the same folder and is renamed
// when complete. Beside them, plain writes and private scratch folders for
// what no one else reads. Throws companion::Failure on any error.
#pragma once

#include <string>

namespace companion {

std::string readText(const std::string& path);

// Writes `content` to path.tmp-<pid>, flushes it to disk and renames it to
// `path`; on failure the temporary is removed and the old file stays.
void writeAtomically(const std::string& path, const std::string& content);

// Writes `content` to `path` as it is, neither flushed to disk nor renamed:
// for files in a ScratchFolder only. Fails with writeAtomically's messages.
void writePlain(const std::string& path, const std::string& content);

// A folder built under a temporary name beside `target` and renamed to it
// by publish(); destroyed unpublished (an error on the way), it is removed.
// An existing `target` is replaced only by publish().
class StagedFolder {
public:
    explicit StagedFolder(const std::string& target);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;
    const std::string& path() const { return staging_; }  // where to write now
    std::string file(const std::string& name) const { return staging_ + "/" + name; }
    void publish();

private:
    std::string target_, staging_;
    bool published_ = false;
};

// A private folder made by mkdtemp as <parent>/<prefix>XXXXXX and removed
// with everything in it when the object goes. When it cannot be made, throws
// Failure(failure), followed by ": <reason>" when withReason is set.
class ScratchFolder {
public:
    ScratchFolder(const std::string& parent, const std::string& prefix, const std::string& failure,
                  bool withReason = false);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace companion
