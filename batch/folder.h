// The batch folder OUT_DIR: which folder may become one, the lock a local
// batch holds in it, and the leftovers of a killed batch, recognised by the
// batch's own names and removed by a later call. Nothing here touches a
// file whose name the batch does not give.
#pragma once

#include <string>
#include <vector>

namespace batch {

// Makes `outDir` (absolute) the batch folder, before anything in it is
// read or written. A missing folder is created (mode from the umask); a
// folder with batch.json, an empty one, and one holding nothing but the
// lock are taken; a folder with other files only with `force`; a regular
// file or anything else that is not a folder, never. Returns the outermost
// folder it created (outDir or an ancestor; "" when none). Throws
// companion::Failure naming `given`.
std::string claimBatchFolder(const std::string& outDir, const std::string& given, bool force);

// Removes the folders claimBatchFolder created, outDir up to `created`, when
// the batch fails before its batch.json is written: nothing but the lock is
// in them yet (a folder that holds anything else stays).
void removeNewFolders(const std::string& outDir, const std::string& created);

// Refuses (companion::Failure naming the structure) a structure file that
// lies inside outDir, where the batch writes: no option overrides it.
void refuseStructuresInside(const std::string& outDir, const std::vector<std::string>& structures);

// Held while a batch works in OUT_DIR (from before it reads batch.json to
// its end): a second one there would run the same structures twice.
class BatchLock {
public:
    explicit BatchLock(const std::string& outDir);
    ~BatchLock();
    BatchLock(const BatchLock&) = delete;
    BatchLock& operator=(const BatchLock&) = delete;

private:
    int fd_ = -1;
};

// Under the lock: the temporary files a killed write left in OUT_DIR and
// slurm/ (<file>.tmp-<pid> of batch.json, the table and the job arrays; the
// table's only when their process has ended, as --collect writes it without
// the lock).
void removeBatchLeftovers(const std::string& outDir);

// What a killed attempt left in a unit's folder, removed before the unit
// runs again and after it ends: its record's temporary, ovira-prep's staging
// folders of run/ (.run.tmp-XXXXXX, with .old), and scratch/.
void removeUnitLeftovers(const std::string& unitDir);

}  // namespace batch
