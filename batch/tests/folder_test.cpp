// The batch folder: which folder a batch may write into, the names in
// batch.json that lead into it and nowhere else, the lock that comes before
// anything is read, and the leftovers of a killed batch that a later call
// removes (and the look-alikes of the user's that it leaves).
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "batch/manifest.h"
#include "stand_ins.h"
#include "support.h"

using namespace batchtest;
using nlohmann::json;

namespace {

// Every file under `dir` with its content ("<dir>" for a folder): what a
// refused batch must leave as it was.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator entry(dir, ec), end; !ec && entry != end; entry.increment(ec))
        files[fs::relative(entry->path(), dir).string()] =
            entry->is_directory() ? std::string("<dir>") : readFile(entry->path().string());
    return files;
}

// argv run under `umask`, by the shell.
std::vector<std::string> withUmask(const std::string& umask, const std::vector<std::string>& argv) {
    std::vector<std::string> wrapped = {"/bin/sh", "-c", "umask " + umask + " && exec \"$@\"", "sh"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

unsigned modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(BatchFolder, OnlyAFolderTheBatchMadeOrAnEmptyOneIsWrittenWithoutForce) {
    StandIns s;
    const std::string a = s.structure("a.cif", "ok 1");
    const std::string name = batch::runFolderName(fs::canonical(a).string());
    // A folder of the user's that happens to hold the batch's names.
    auto usersFolder = [&](const std::string& dir) {
        writeFile(dir + "/results.csv", "my own table\n");
        writeFile(dir + "/runs/" + name + "/run/keep.txt", "my notes\n");
        writeFile(dir + "/notes.txt", "more notes\n");
    };
    usersFolder(s.dir / "mine");
    usersFolder(s.dir / "forced");
    writeFile(s.dir / "file.txt", "a file, not a folder\n");
    fs::create_directories(s.dir / "empty");
    fs::create_directories(s.dir / "holds");
    const std::string inside = s.structure("holds/b.cif", "ok 2");
    writeFile(s.dir / "holds/notes.txt", "notes\n");
    fs::create_symlink(s.dir / "nowhere", s.dir / "dangling");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* dir;  // what -o names
        int status;
        const char* message;  // on standard error; the folder unchanged when the status is 1
    } cases[] = {
        {"a folder of the user's", {a}, "mine", 1,
         "mine: error: a folder with files but no batch.json: not a batch folder, and the batch would overwrite "
         "results.csv, results.jsonl, runs/ and slurm/ in it; choose a new or empty OUT_DIR, or give --force"},
        {"a regular file, even with --force", {a, "--force"}, "file.txt", 1,
         "file.txt: error: a file, not a folder: the batch needs a folder of its own"},
        {"a folder holding a structure, even with --force", {inside, "--force"}, "holds", 1,
         "holds/b.cif: error: this structure lies inside the batch folder"},
        {"a link to nothing", {a}, "dangling", 1, "dangling: error: a symbolic link to nothing"},
        {"an empty folder", {a}, "empty", 0, ""},
        {"a folder of the user's with --force", {a, "--force"}, "forced", 0,
         "forced: warning: not a batch folder (no batch.json), used as one for --force"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = s.dir / c.dir;
        const auto before = snapshot(dir);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir});
        ProgramRun r = runProgram(s.batch(args), s.dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.status == 1) {
            EXPECT_EQ(snapshot(dir), before) << "nothing read or written in it";
            EXPECT_EQ(readFile(s.dir / "file.txt"), "a file, not a folder\n");
        } else {
            EXPECT_EQ(lines(readFile(dir + "/results.csv")).size(), 2u);
        }
    }
    EXPECT_EQ(readFile(s.dir / "forced/notes.txt"), "more notes\n") << "--force writes only the batch's names";
    EXPECT_FALSE(fs::exists(s.dir / "nowhere"));
    // Once the batch's, the forced folder is resumed without --force.
    ProgramRun resumed = runProgram(s.batch({a, "-o", s.dir / "forced"}), s.dir.path());
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("1 of 1 structures already finished"), std::string::npos) << resumed.err;
}

TEST(BatchFolder, FoldersItCreatesHaveTheUsersModeAndAFailureLeavesNone) {
    StandIns s;
    const std::string a = s.structure("a.cif", "ok 1");
    for (const char* umask : {"022", "027"}) {
        SCOPED_TRACE(umask);
        const std::string out = s.dir / (std::string("out-") + umask);
        ProgramRun r = runProgram(withUmask(umask, s.batch({a, "-o", out + "/deeper"})), s.dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const unsigned expected = 0777 & ~std::stoul(umask, nullptr, 8);
        const std::string unit = out + "/deeper/runs/" + batch::runFolderName(fs::canonical(a).string());
        for (const std::string& dir : {out, out + "/deeper", out + "/deeper/runs", unit})
            EXPECT_EQ(modeOf(dir), expected) << dir;
    }
    // A batch that fails before its batch.json is written leaves no folder.
    const std::string latin1 = s.structure("k\xe4" "fig.cif", "ok 1");
    ProgramRun refused = runProgram(s.batch({latin1, "-o", s.dir / "new/out"}), s.dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(fs::exists(s.dir / "new")) << "nor the folder it was to be made in";
    ProgramRun noPrep = runProgram({OVIRA_BATCH_BINARY, "--prep", s.dir / "missing", a, "-o", s.dir / "out-none"},
                                   s.dir.path());
    EXPECT_EQ(noPrep.status, 1);
    EXPECT_FALSE(fs::exists(s.dir / "out-none"));
}

TEST(BatchFolder, ATrailingSlashNamesTheSameFolder) {
    StandIns s;
    const std::string a = s.structure("a.cif", "ok 1");
    for (const char* given : {"out/", "out//", "./out/.", "out"}) {
        SCOPED_TRACE(given);
        ProgramRun r = runProgram(s.batch({a, "-o", given}), s.dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(s.dir / "out/results.csv: 1 structures: 1 ok"), std::string::npos) << r.out;
    }
    EXPECT_EQ(s.prepCalls(), 1) << "one batch, resumed by every other spelling";
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], "ok");
}

TEST(BatchFolder, NamesInBatchJsonThatLeadOutOfTheFolderAreRefused) {
    struct Case {
        const char* what;
        const char* field;     // "run" of the first structure, or "steps"
        json value;
        const char* command;   // resume, task, collect
        const char* message;
    } cases[] = {
        {"a run name up and out", "run", "../../victim", "resume", "has the run folder \"../../victim\", not the name"},
        {"the same in an array task", "run", "../../victim", "task", "has the run folder \"../../victim\""},
        {"an absolute run name", "run", "/tmp", "collect", "has the run folder \"/tmp\""},
        {"a well-formed name of another file", "run", "a.cif-0123456789", "resume", "not the name the naming rule"},
        {"a step that climbs", "steps", json::array({"1/../../../../victim"}), "task",
         "the step \"1/../../../../victim\" is not a positive number"},
        {"an overflowing time limit", "timeout_s", 1e17, "task", "timeout_s or memory_mb is out of its bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandIns s;
        const std::string a = s.structure("a.cif", "ok 1");
        const std::string out = s.dir / "out";
        const bool series = std::string(c.field) == "steps";
        std::vector<std::string> args = {a, "-o", out};
        if (series) args.insert(args.end(), {"--steps", "0.1"});
        ASSERT_EQ(runProgram(s.batch(args), s.dir.path()).status, 0);
        // The folder the names would reach, with a file in its run folder.
        writeFile(s.dir / "victim/run/keep.txt", "keep\n");
        json j = json::parse(readFile(out + "/batch.json"));
        if (std::string(c.field) == "run") j["structures"][0]["run"] = c.value;
        else j[c.field] = c.value;
        writeFile(out + "/batch.json", j.dump());
        writeFile(out + "/todo", "0\n");

        std::vector<std::string> command;
        if (std::string(c.command) == "resume") command = s.batch(args);
        if (std::string(c.command) == "task")
            command = {OVIRA_BATCH_BINARY, "--task", out, "--todo", out + "/todo", "--chunk", "0", "--chunk-size", "1"};
        if (std::string(c.command) == "collect") command = {OVIRA_BATCH_BINARY, "--collect", out};
        ProgramRun r = runProgram(command, s.dir.path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(out + "/batch.json: error: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(s.dir / "victim/run/keep.txt"));
        EXPECT_EQ(s.prepCalls(), 1) << "nothing ran";
    }
}

TEST(BatchFolder, ASecondBatchRefusedByTheLockChangesNothing) {
    StandIns s;
    const std::string hang = s.structure("hang.cif", "hang");
    const std::string other = s.structure("other.cif", "ok 1");
    const std::string out = s.dir / "out";
    runProgram(s.batch({hang, "-o", out, "-j", "1"}), s.dir.path(), nullptr, [&](pid_t first) {
        ASSERT_TRUE(waitForFile(hang + ".started"));
        const auto before = snapshot(out);
        for (std::vector<std::string> second : {std::vector<std::string>{other, "-o", out},
                                                {other, "-o", out, "--slurm", "--dry-run"}}) {
            SCOPED_TRACE(second.back());
            ProgramRun r = runProgram(s.batch(second), s.dir.path());
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(out + ": error: another ovira-batch is running in this folder"), std::string::npos)
                << r.err;
            EXPECT_EQ(snapshot(out), before) << "batch.json and the runs as the first batch left them";
        }
        kill(first, SIGINT);
    });
    EXPECT_EQ(s.prepCalls(), 1);
}

TEST(BatchFolder, ALaterRunRemovesWhatAKilledOneLeftAndNothingOfTheUsers) {
    StandIns s;
    const std::string hang = s.structure("hang.cif", "hang");
    const std::string out = s.dir / "out";
    const std::string unit = out + "/runs/" + batch::runFolderName(fs::canonical(hang).string());
    std::vector<std::string> args = {hang, "-o", out, "-j", "1"};
    pid_t killedPid = 0;
    ProgramRun killed = runProgram(s.batch(args), s.dir.path(), &killedPid, [&](pid_t pid) {
        ASSERT_TRUE(waitForFile(hang + ".started"));
        kill(pid, SIGKILL);
    });
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    const std::string scratch = lines(readFile(hang + ".scratch")).at(0);
    const std::string staging = lines(readFile(hang + ".staging")).at(0);
    EXPECT_EQ(scratch.rfind(unit + "/scratch/", 0), 0u) << "the programs' TMPDIR is the unit's: " << scratch;
    ASSERT_TRUE(fs::exists(staging));
    // What a write killed half-way leaves (the killed batch's pid), and the
    // user's files that look like it.
    const std::string pid = std::to_string(killedPid);
    const std::vector<std::string> ours = {out + "/batch.json.tmp-" + pid, out + "/results.csv.tmp-" + pid,
                                           out + "/results.jsonl.tmp-" + pid, out + "/slurm/array-1.todo.tmp-" + pid,
                                           unit + "/result.json.tmp-" + pid, unit + "/.run.tmp-a1B2c3.old"};
    const std::vector<std::string> theirs = {out + "/notes.tmp-" + pid, out + "/results.csv.tmp-mine",
                                             out + "/slurm/my.todo.tmp-1", unit + "/mine.txt", unit + "/.run.tmp-x",
                                             out + "/runs/scratch/keep.txt"};
    for (const std::string& path : ours) writeFile(path, "left\n");
    for (const std::string& path : theirs) writeFile(path, "mine\n");

    s.structure("hang.cif", "ok 2");
    ProgramRun rerun = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    for (const std::string& path : {scratch, staging, unit + "/scratch"}) EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : ours) EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : theirs) EXPECT_EQ(readFile(path), "mine\n") << path;
}

TEST(BatchFolder, AnArrayTaskEndedByScancelRemovesItsScratchAtOnce) {
    StandIns s;
    const std::string hang = s.structure("hang.cif", "hang");
    const std::string out = s.dir / "out";
    ASSERT_EQ(runProgram(s.batch({hang, "-o", out, "--slurm", "--dry-run"}), s.dir.path()).status, 0);
    // What the job array script runs; scancel sends it SIGTERM first.
    ProgramRun task = runProgram({OVIRA_BATCH_BINARY, "--task", out, "--todo", out + "/slurm/array-1.todo", "--chunk",
                                  "0", "--chunk-size", "10"},
                                 out, nullptr, [&](pid_t pid) {
                                     ASSERT_TRUE(waitForFile(hang + ".started"));
                                     kill(pid, SIGTERM);
                                 });
    EXPECT_EQ(task.status, 1) << task.err;
    EXPECT_NE(task.err.find("interrupted (signal 15) at " + fs::canonical(hang).string()), std::string::npos)
        << task.err;
    EXPECT_TRUE(goneSoon(std::stoi(readFile(hang + ".child"))));
    for (const char* left : {".scratch", ".staging"})
        EXPECT_FALSE(fs::exists(lines(readFile(hang + left)).at(0))) << left;
}
