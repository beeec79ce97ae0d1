// Files and folders written so that a killed run never leaves half of one:
// everything goes to a temporary name in the same folder and is renamed
// when complete. Beside them, plain writes, bounded reads of regular files
// and private scratch folders for what no one else reads. Throws
// companion::Failure on any error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace companion {

// The largest file readText reads: 1 GiB. The input files of every
// companion are text: the largest structure files (an mmCIF of the biggest
// entries of the Protein Data Bank) and the largest drawings of a run are
// a few hundred megabytes; a larger "file" is a mistake (a sparse file, a
// file that grows while it is read).
constexpr std::uint64_t READ_LIMIT = std::uint64_t(1) << 30;

// The whole of a regular file (a link to one is followed). A FIFO, a device,
// a socket or a folder is refused without reading ("is a FIFO, not a regular
// file"), and so is a file of more than `limit` bytes; the type and size are
// checked on the open file before any byte is read, and the open never
// waits for a writer.
std::string readText(const std::string& path, std::uint64_t limit = READ_LIMIT);

// Writes `content` to path.tmp-<pid>, flushes it to disk and renames it to
// `path`; on failure the temporary is removed and the old file stays.
void writeAtomically(const std::string& path, const std::string& content);

// Writes `content` to `path` as it is, neither flushed to disk nor renamed:
// for files in a ScratchFolder only. Fails with writeAtomically's messages.
void writePlain(const std::string& path, const std::string& content);

// `path` without trailing slashes ("run/" -> "run"; "/" stays).
std::string withoutTrailingSlash(const std::string& path);

// What may stand where a program writes its output folder.
struct ReplaceRule {
    std::string record;               // the program's own file in a folder it wrote, e.g. prep.json
    bool force = false;               // --force: any folder may be replaced
    std::vector<std::string> inputs;  // files the run reads: a folder holding one is never replaced
};

// Throws Failure (about `target`) unless `target` is free: it does not exist,
// or it is a folder (not a link to one) that holds rule.record or is replaced
// by rule.force, and holds none of rule.inputs. A regular file, a link or
// anything else is never replaced; nor is ".", "..", "/" or a folder that
// holds the current folder.
void checkReplaceable(const std::string& target, const ReplaceRule& rule);

// A folder built under a temporary name beside `target` and renamed to it
// by publish(); destroyed unpublished (an error on the way), it is removed.
// An existing `target` is replaced only by publish(), and only when it is a
// folder: whether that folder may go is the caller's (checkReplaceable).
// The folder gets the mode a new folder gets (0777 less the umask). What a
// killed run left beside the same target is removed first (see
// ScratchFolder).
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
    int lock_ = -1;
    bool published_ = false;
};

// A private folder made by mkdtemp as <parent>/<prefix><pid>-XXXXXX and
// removed with everything in it when the object goes. When it cannot be made,
// throws Failure(failure), followed by ": <reason>" when withReason is set.
// The folder is locked (flock) while the object lives. Before it is made,
// the folders of the same prefix that a killed run left in `parent` are
// removed: those named so, owned by this user, whose process is gone
// (kill(pid, 0)) and whose lock is free; nothing else is touched.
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
    int lock_ = -1;
};

// Removes what killed runs left in `parent` under `prefix` (the rule of
// ScratchFolder); returns how many folders went. Called by the constructors.
int removeAbandoned(const std::string& parent, const std::string& prefix);

}  // namespace companion
