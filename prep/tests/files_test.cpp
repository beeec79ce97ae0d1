// The companions' scratch and staging folders: what a killed run left is
// removed by the next one, and nothing else (companion/files.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>  // flock
#include <sys/wait.h>
#include <unistd.h>

#include "companion/files.h"
#include "prep_test_util.h"

namespace {

using namespace preptest;

// A pid that no process has now: a child's, after it ended.
pid_t endedPid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(ScratchFolders, WhatAKilledRunLeftIsRemovedAndNothingElse) {
    TempDir dir;
    const std::string gone = std::to_string(endedPid()), alive = std::to_string(getpid());
    struct Row { std::string name; bool folder; bool locked; bool removed; };
    const Row rows[] = {
        {"ovira-png-" + gone + "-a1B2c3", true, false, true},     // its process has ended
        {"ovira-png-" + alive + "-a1B2c3", true, false, false},   // its process lives
        {"ovira-png-" + gone + "-d4E5f6", true, true, false},     // locked: a process of another pid namespace
        {"ovira-png-" + gone + "-g7H8i9", false, false, false},   // a file, not a folder
        {"ovira-png-a1B2c3", true, false, false},                 // no pid: not a name of ours
        {"ovira-png-" + gone + "-a1B2c3x", true, false, false},   // not mkdtemp's six letters
        {"ovira-counted-" + gone + "-a1B2c3", true, false, false},  // another prefix
        {"mine-" + gone + "-a1B2c3", true, false, false},
    };
    std::vector<int> locks;
    for (const Row& row : rows) {
        if (!row.folder) {
            dir.write(row.name, "x");
            continue;
        }
        fs::create_directory(dir / row.name);
        dir.write(row.name + "/view.eps", "%!PS");
        if (row.locked) {
            locks.push_back(open((dir / row.name).c_str(), O_RDONLY | O_DIRECTORY));
            ASSERT_EQ(flock(locks.back(), LOCK_EX | LOCK_NB), 0);
        }
    }
    {
        companion::ScratchFolder scratch(dir.path(), "ovira-png-", "cannot create a scratch folder");
        EXPECT_EQ(fs::path(scratch.path()).filename().string().rfind("ovira-png-" + alive + "-", 0), 0u);
        // Its own lock keeps it from a second run's cleaning.
        EXPECT_EQ(companion::removeAbandoned(dir.path(), "ovira-png-"), 0);
        EXPECT_TRUE(fs::exists(scratch.path()));
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fs::exists(dir / row.name), !row.removed);
    }
    for (int fd : locks) close(fd);
}

// A run killed while it built its folder leaves the staging folder beside
// the target; the next run for the same target removes it.
TEST(ScratchFolders, AStagingFolderLeftBesideTheTargetGoesWithTheNextRun) {
    TempDir dir;
    const std::string left = dir / (".run.tmp-" + std::to_string(endedPid()) + "-Zz09Yy");
    fs::create_directory(left);
    dir.write(fs::path(left).filename().string() + "/ovira.cnt", "half");
    {
        companion::StagedFolder folder(dir / "run");
        companion::writeAtomically(folder.file("prep.json"), "{}\n");
        folder.publish();
    }
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(dir / "run/prep.json"));
}

}  // namespace
