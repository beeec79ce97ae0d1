// The batch driver on stand-in programs whose behaviour each structure file
// chooses (finish, fail, hang, reject the options): the pool, the records,
// resuming, timeouts, a killed batch, a full device, the job array script.
// The real programs on real structures are in real_test.cpp.
#include <signal.h>
#include <sys/mount.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "batch/manifest.h"
#include "batch/slurm.h"
#include "stand_ins.h"
#include "support.h"

using namespace batchtest;
using nlohmann::json;

TEST(RunFolderName, SameNameInTwoFoldersNeverCollides) {
    using batch::runFolderName;
    EXPECT_NE(runFolderName("/data/a/SOD.cif"), runFolderName("/data/b/SOD.cif"));
    EXPECT_EQ(runFolderName("/data/a/SOD.cif"), runFolderName("/data/a/SOD.cif"));
    struct Case {
        const char* path;
        const char* stem;
    } cases[] = {
        {"/x/SOD.cif", "SOD.cif-"},
        {"/x/my cage $(rm -rf ~).cif", "my_cage___rm_-rf___.cif-"},
        {"/x/.hidden.xyz", "_.hidden.xyz-"},
        {"/x/k\xc3\xa4" "fig.pdb", "k__fig.pdb-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string name = runFolderName(c.path);
        EXPECT_EQ(name.substr(0, name.size() - 10), c.stem);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", name.size() - 10), std::string::npos);
    }
}

TEST(ArrayScript, HostilePathsReachTheTaskAsTheyAre) {
    TempDir tmp;
    // A stand-in for ovira-batch that prints its arguments one a line.
    const std::string self = tmp / "print args";
    writeFile(self, "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done\n", true);
    batch::Manifest m;
    m.outDir = tmp / "it's $(touch injected) `touch injected` \"quoted\"";
    batch::SlurmOptions o;
    o.arraySize = 3;
    std::string script = batch::arrayScript(m, "array-1.todo", 2, o, self);
    writeFile(tmp / "script.sh", script, true);
    ProgramRun r = runProgram({"/usr/bin/env", "SLURM_ARRAY_TASK_ID=1", "/bin/bash", tmp / "script.sh"}, tmp.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"--task", m.outDir, "--todo", m.outDir + "/slurm/array-1.todo",
                                                       "--chunk", "1", "--chunk-size", "3"}));
    EXPECT_FALSE(fs::exists(tmp / "injected"));
    EXPECT_NE(script.find("#SBATCH --array=0-1\n"), std::string::npos);
}

TEST(ArrayScript, OptionsThatWouldAddLinesAreUsageErrors) {
    StandIns s;
    std::string a = s.structure("a.xyz", "ok 1");
    for (std::vector<std::string> extra : {std::vector<std::string>{"--partition", "debug\nrm -rf /"},
                                           {"--sbatch", "--qos=x\n#SBATCH --wrap=evil"},
                                           {"--account", "a\rb"}}) {
        SCOPED_TRACE(extra[0]);
        std::vector<std::string> args = {a, "-o", s.dir / "out", "--slurm", "--dry-run"};
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramRun r = runProgram(s.batch(args), s.dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("control character"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(s.dir / "out/slurm"));
    }
}

TEST(LocalBatch, EveryStructureGetsARowAndAResumeRunsOnlyTheUnfinished) {
    StandIns s;
    std::vector<std::string> structures = {
        s.structure("a/SOD.cif", "ok 12.5"), s.structure("b/SOD.cif", "ok 13.25"),
        s.structure("broken.cif", "fail"),   s.structure("open.xyz", "open 480"),
        s.structure("c60 with space.xyz", "ok 30.57"),
    };
    std::vector<std::string> args = structures;
    args.insert(args.end(), {"--step", "0.1", "-o", s.dir / "out", "-j", "3"});
    ProgramRun first = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(first.status, 1) << "a failed structure makes the batch fail";
    EXPECT_NE(first.out.find("5 structures: 3 ok, 1 not enclosed, 1 failed, 0 pending"), std::string::npos)
        << first.out;
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 5u);
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(structures[k]);
        EXPECT_EQ(rows[k]["input"], fs::canonical(structures[k]).string()) << "rows in the order given";
        EXPECT_EQ(rows[k]["schema_version"], 3);
    }
    EXPECT_NE(rows[0]["run"], rows[1]["run"]);
    EXPECT_EQ(rows[0]["status"], "ok");
    EXPECT_EQ(rows[0]["cavity_status"], "enclosed");
    EXPECT_EQ(rows[0]["accessible_volume"], 12.5);
    EXPECT_EQ(rows[0]["occupiable_volume"], 12.5);
    EXPECT_EQ(rows[0]["probe"], 0);
    EXPECT_EQ(rows[0]["cap"], "none");
    EXPECT_EQ(rows[0]["counted_volume_not_a_cavity"], nullptr);
    EXPECT_EQ(rows[0]["volume_x"], 12.5);
    EXPECT_EQ(rows[0]["volume_z"], 12.5);
    EXPECT_EQ(rows[0]["volume_y"], nullptr);
    EXPECT_EQ(rows[0]["lining_atoms"], 3);
    EXPECT_EQ(rows[0]["surface_area"], 41.5);
    EXPECT_EQ(rows[3]["surface_area"], nullptr) << "no surface where no view is a cavity";
    EXPECT_EQ(rows[0]["largest_sphere_diameter"], 4.5);
    EXPECT_EQ(rows[2]["status"], "failed");
    EXPECT_EQ(rows[2]["error"], "ovira-prep: " + structures[2] + ":1: error: not a structure file; give a CIF, PDB or XYZ file");
    EXPECT_EQ(rows[3]["status"], "not enclosed");
    EXPECT_EQ(rows[3]["view_status"], "x=escaped;z=escaped");
    // An escaped volume is no cavity's: no volume column holds it, the column that says so does.
    EXPECT_EQ(rows[3]["cavity_status"], "escaped");
    for (const char* column : {"accessible_volume", "occupiable_volume", "volume_x", "volume_z"})
        EXPECT_EQ(rows[3][column], nullptr) << column;
    EXPECT_EQ(rows[3]["counted_volume_not_a_cavity"], 480);
    EXPECT_EQ(rows[3]["warnings"], json({"view 1: the range, grown", "view 3: open"}));
    EXPECT_EQ(rows[0]["warnings"], nullptr);
    std::string csv = readFile(s.dir / "out/results.csv");
    EXPECT_EQ(lines(csv).size(), 6u);
    EXPECT_NE(csv.find("\"ovira-prep: " + structures[2] + ":1: error: not a structure file; give a CIF, PDB or XYZ file\""),
              std::string::npos)
        << "a cell with a comma is quoted";
    EXPECT_NE(csv.find(",\"view 1: the range, grown; view 3: open\","), std::string::npos) << csv;
    EXPECT_EQ(s.prepCalls(), 5);

    // Resumed: only the failed structure runs again (fixed now), and the
    // table is the same but for that row.
    s.structure("broken.cif", "ok 7");
    ProgramRun second = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(second.status, 3) << second.err;
    EXPECT_NE(second.err.find("4 of 5 structures already finished"), std::string::npos) << second.err;
    EXPECT_EQ(s.prepCalls(), 6);
    std::vector<json> resumed = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(resumed.size(), 5u);
    for (size_t k : {0, 1, 3, 4}) EXPECT_EQ(resumed[k], rows[k]) << k;
    EXPECT_EQ(resumed[2]["status"], "ok");

    // --collect alone gives the same table.
    std::string before = readFile(s.dir / "out/results.csv");
    ProgramRun collected = runProgram({OVIRA_BATCH_BINARY, "--collect", s.dir / "out"}, s.dir.path());
    EXPECT_EQ(collected.status, 3);
    EXPECT_EQ(readFile(s.dir / "out/results.csv"), before);

    // Other preparation options in the same folder: refused, nothing run.
    std::vector<std::string> other = structures;
    other.insert(other.end(), {"--step", "0.05", "-o", s.dir / "out"});
    ProgramRun refused = runProgram(s.batch(other), s.dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("other preparation options ( --step 0.1 )"), std::string::npos) << refused.err;
    EXPECT_EQ(s.prepCalls(), 6);
}

TEST(LocalBatch, AListFileAddsStructuresAndOneFileIsOneRowHoweverItIsWritten) {
    StandIns s;
    std::string a = s.structure("a.cif", "ok 1");
    s.structure("with space.cif", "ok 2");
    writeFile(s.dir / "list.txt", "# the screen\na.cif\n\n./with space.cif\r\n" + a + "\n");
    fs::create_symlink(a, s.dir / "link.cif");
    ProgramRun r = runProgram(s.batch({"./a.cif", "link.cif", "--list", s.dir / "list.txt", "-o", "out"}),
                              s.dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["input"], fs::canonical(a).string());
    EXPECT_EQ(rows[1]["input"], fs::canonical(s.dir / "with space.cif").string());
    EXPECT_EQ(s.prepCalls(), 2);

    // A name in Latin-1 (not UTF-8) cannot be recorded: a clear refusal.
    std::string latin1 = s.structure("k\xe4" "fig.cif", "ok 1");
    ProgramRun refused = runProgram(s.batch({latin1, "-o", "out"}), s.dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(": error: its path is not valid UTF-8, which the batch's files cannot record; rename it"),
              std::string::npos)
        << refused.err;
}

TEST(LocalBatch, AResumeRunsAStructureWhoseFileChangedAgain) {
    StandIns s;
    const std::string same = s.structure("same-size.cif", "ok 1");
    const std::string grown = s.structure("grown.cif", "ok 1");
    const std::string touched = s.structure("touched.cif", "ok 1");
    std::vector<std::string> args = {same, grown, touched, "--steps", "0.2,0.1", "-o", s.dir / "out"};
    ASSERT_EQ(runProgram(s.batch(args), s.dir.path()).status, 0);
    ASSERT_EQ(s.prepCalls(), 6);
    struct Case {
        std::string path, content;
        bool keepTime;  // the modification time put back as it was
        double volume;  // in the table after the resume
    } cases[] = {
        {same, "ok 2", true, 2},    // same size and time, other content: only the hash tells
        {grown, "ok 25", false, 25},
        {touched, "ok 1", false, 1},  // a new time, the same content: finished
    };
    for (const Case& c : cases) {
        const auto time = fs::last_write_time(c.path);
        s.structure(fs::path(c.path).filename().string(), c.content);
        fs::last_write_time(c.path, c.keepTime ? time : time + std::chrono::seconds(10));
    }
    ProgramRun resumed = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("2 of 6 runs (structures × steps) already finished"), std::string::npos) << resumed.err;
    EXPECT_NE(resumed.err.find("4 runs (structures × steps) finished before, but their structure file has changed "
                               "since: run again"),
              std::string::npos)
        << resumed.err;
    EXPECT_EQ(s.prepCalls(), 10);
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 6u);
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(cases[k / 2].path);
        EXPECT_EQ(rows[k]["volume_x"], cases[k / 2].volume);
    }
    // The record says which content it is of.
    json record = json::parse(readFile(s.dir / ("out/" + rows[0]["run"].get<std::string>() + "/result.json")));
    EXPECT_EQ(record["source"]["bytes"], 5);
    EXPECT_EQ(record["source"]["fnv1a"], batch::fnv1aHex("ok 2\n"));
    EXPECT_TRUE(record["source"]["modified_ns"].is_number_integer());
}

TEST(LocalBatch, AStepSeriesGivesARowPerStructureAndStep) {
    StandIns s;
    std::string a = s.structure("a.cif", "ok 10"), b = s.structure("b.cif", "fail");
    std::vector<std::string> args = {a, b, "--guest", "auto", "--steps", "0.2,0.1", "-o", s.dir / "out", "-j", "1"};
    ProgramRun r = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 4u);
    const std::string name = batch::runFolderName(fs::canonical(a).string());
    EXPECT_EQ(rows[0]["run"], "runs/" + name + "/step-0.2");
    EXPECT_EQ(rows[1]["run"], "runs/" + name + "/step-0.1");
    EXPECT_EQ(rows[0]["step"], 0.2);
    EXPECT_EQ(rows[1]["step"], 0.1);
    EXPECT_EQ(rows[1]["status"], "ok");
    EXPECT_EQ(rows[3]["status"], "failed");
    std::vector<std::string> calls = s.prepCallLines();
    ASSERT_EQ(calls.size(), 4u);
    // The step is also the finest: a run that is not a cavity is not retried at a finer one.
    EXPECT_EQ(calls[0], a + " --guest auto --step 0.2 --min-step 0.2 -o " + s.dir / "out/runs/" + name +
                            "/step-0.2/run --run");

    ProgramRun again = runProgram(s.batch(args), s.dir.path());
    EXPECT_NE(again.err.find("2 of 4 runs (structures × steps) already finished"), std::string::npos) << again.err;
    EXPECT_EQ(s.prepCalls(), 6);
    for (const char* bad : {"0.2,0.2", "0.1,,0.05", "0,0.1", "0.1;rm"}) {
        SCOPED_TRACE(bad);
        ProgramRun refused = runProgram(s.batch({a, "--steps", bad, "-o", s.dir / "other"}), s.dir.path());
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("--steps"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(runProgram(s.batch({a, "--steps", "0.1", "--step", "0.1", "-o", s.dir / "other"}), s.dir.path()).status, 2);
    EXPECT_EQ(runProgram(s.batch({a, "--steps", "0.1", "--min-step", "0.05", "-o", s.dir / "other"}), s.dir.path()).status, 2);
}

TEST(LocalBatch, AnIgnoredChildSignalFromTheLauncherStillGivesEveryProgramsStatus) {
    // With SIGCHLD ignored, no exit status could be learnt; a failed
    // structure must not pass for a finished one.
    StandIns s;
    std::vector<std::string> args = {"/bin/bash", "-c", "trap '' CHLD; exec \"$@\"", "bash"};
    for (const std::string& a : s.batch({s.structure("a.cif", "ok 1"), s.structure("b.cif", "fail"), "-o", s.dir / "out"}))
        args.push_back(a);
    ProgramRun r = runProgram(args, s.dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["status"], "ok");
    EXPECT_EQ(rows[1]["status"], "failed");
    EXPECT_NE(rows[1]["error"].get<std::string>().find("not a structure file"), std::string::npos) << rows[1].dump();
}

TEST(LocalBatch, AStructurePastTheTimeoutIsKilledWithWhatItStarted) {
    StandIns s;
    std::string hang = s.structure("hang.cif", "hang");
    std::string ok = s.structure("ok.cif", "ok 1");
    ProgramRun r = runProgram(s.batch({hang, ok, "-o", s.dir / "out", "--timeout", "0.5"}), s.dir.path());
    EXPECT_EQ(r.status, 1);
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["status"], "failed");
    EXPECT_EQ(rows[0]["error"], "ovira-prep ran past the time limit of 0.5 s and was killed (--timeout)");
    EXPECT_EQ(rows[1]["status"], "ok");
    pid_t child = std::stoi(readFile(hang + ".child"));
    EXPECT_TRUE(goneSoon(child)) << "the program's own child was killed with it";
    for (const char* left : {".scratch", ".staging"})
        EXPECT_FALSE(fs::exists(lines(readFile(hang + left)).at(0))) << left << ": removed when the unit ended";
}

TEST(LocalBatch, OptionsOvira_prepRejectsStopTheBatch) {
    StandIns s;
    std::vector<std::string> args;
    for (int k = 0; k < 20; ++k) args.push_back(s.structure("s" + std::to_string(k) + ".cif", "usage"));
    args.insert(args.end(), {"-o", s.dir / "out", "-j", "2"});
    ProgramRun r = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ovira-prep: error: --step: 0 is not a step (the preparation options are wrong"),
              std::string::npos)
        << r.err;
    EXPECT_LE(s.prepCalls(), 2);
}

TEST(LocalBatch, AKilledBatchLeavesNoWorkersAndTheRerunFinishesIt) {
    StandIns s;
    std::string hang = s.structure("hang.cif", "hang");
    std::vector<std::string> args = {s.structure("a.cif", "ok 1"), hang, s.structure("b.cif", "ok 2"),
                                     "-o", s.dir / "out", "-j", "1"};
    pid_t batchPid = 0;
    ProgramRun killed = runProgram(s.batch(args), s.dir.path(), &batchPid, [&](pid_t pid) {
        ASSERT_TRUE(waitForFile(hang + ".started"));
        kill(pid, SIGKILL);
    });
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    // The worker died with the batch (its process group, by its pid, is gone).
    pid_t sleeper = std::stoi(readFile(hang + ".child"));
    for (int k = 0; k < 6000 && running(sleeper); ++k) usleep(10000);  // the keeper's SIGKILL is on its way
    EXPECT_FALSE(running(sleeper));
    EXPECT_FALSE(fs::exists(s.dir / "out/results.csv"));

    s.structure("hang.cif", "ok 3");
    ProgramRun rerun = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_NE(rerun.err.find("1 of 3 structures already finished"), std::string::npos) << rerun.err;
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 3u);
    for (const json& row : rows) EXPECT_EQ(row["status"], "ok") << row.dump();
    EXPECT_EQ(rows[1]["volume_x"], 3);
}

TEST(LocalBatch, AWorkerKilledFromOutsideFailsAloneAndTheRerunPicksItUp) {
    StandIns s;
    std::string hang = s.structure("hang.cif", "hang");
    std::vector<std::string> args = {hang, s.structure("a.cif", "ok 1"), "-o", s.dir / "out", "-j", "2"};
    ProgramRun run = runProgram(s.batch(args), s.dir.path(), nullptr, [&](pid_t) {
        ASSERT_TRUE(waitForFile(hang + ".started"));
        kill(std::stoi(readFile(hang + ".self")), SIGKILL);
    });
    EXPECT_EQ(run.status, 1);
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["status"], "failed");
    EXPECT_EQ(rows[0]["error"], "ovira-prep was killed by signal 9 (from outside, or by the system for lack of memory)");
    EXPECT_EQ(rows[1]["status"], "ok");

    s.structure("hang.cif", "ok 2");
    ProgramRun rerun = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    EXPECT_EQ(rows[0]["status"], "ok");
    EXPECT_EQ(rows[0]["volume_x"], 2);
}

TEST(SlurmScript, ADryRunWritesTheArrayOfWhatIsLeftWithTheClusterOptions) {
    StandIns s;
    std::vector<std::string> args = {s.structure("a.cif", "ok 1"), s.structure("b.cif", "fail"),
                                     s.structure("c.cif", "ok 2"), s.structure("d.cif", "fail"),
                                     "-o", s.dir / "out"};
    runProgram(s.batch(args), s.dir.path());
    std::vector<std::string> slurm = args;
    slurm.insert(slurm.end(), {"--slurm", "--dry-run", "--array-size", "1", "--partition", "short", "--account",
                               "chem", "--time", "10", "--mem", "2G", "--sbatch=--qos=low", "--sbatch",
                               "--constraint=avx2", "--timeout", "30"});
    ProgramRun r = runProgram(s.batch(slurm), s.dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string script = s.dir / "out/slurm/array-1.sbatch";
    EXPECT_EQ(r.out, script + "\n");
    EXPECT_NE(r.err.find("submit it with: cd '" + s.dir / "out" + "' && sbatch 'slurm/array-1.sbatch'"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(s.dir / "out/slurm/array-1.todo"), "1\n3\n") << "only the failed structures";
    std::string text = readFile(script);
    for (const char* line : {"#SBATCH --array=0-1\n", "#SBATCH --partition=short\n", "#SBATCH --account=chem\n",
                             "#SBATCH --time=10\n", "#SBATCH --mem=2G\n", "#SBATCH --qos=low\n",
                             "#SBATCH --constraint=avx2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(s.prepCalls(), 4) << "nothing ran";

    // Defaults: the time of a task from the timeout, the memory from --memory.
    std::vector<std::string> plain = args;
    plain.insert(plain.end(), {"--slurm", "--dry-run", "--array-size", "2", "--timeout", "120", "--memory", "1000"});
    ASSERT_EQ(runProgram(s.batch(plain), s.dir.path()).status, 0);
    text = readFile(s.dir / "out/slurm/array-2.sbatch");
    EXPECT_NE(text.find("#SBATCH --array=0-0\n#SBATCH --ntasks=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#SBATCH --time=9\n#SBATCH --mem=1256M\n"), std::string::npos) << text;

    // A task computes on the CPUs Slurm gave it, not on every core of the node.
    ProgramRun task = runProgram({"/usr/bin/env", "-u", "OVIRA_THREADS", "SLURM_ARRAY_TASK_ID=0",
                                  "SLURM_CPUS_PER_TASK=1", "/bin/bash", script},
                                 s.dir / "out");
    EXPECT_EQ(task.status, 0) << task.err;  // the rows say how its structures went
    std::vector<std::string> threads = lines(readFile(s.dir / "bin/prep-threads.log"));
    EXPECT_EQ(threads.back(), "1");
}

TEST(LocalBatch, AnInterruptStopsTheWorkersAndWritesWhatFinished) {
    StandIns s;
    std::string hang = s.structure("hang.cif", "hang");
    std::vector<std::string> args = {s.structure("a.cif", "ok 1"), hang, "-o", s.dir / "out", "-j", "1"};
    ProgramRun interrupted = runProgram(s.batch(args), s.dir.path(), nullptr, [&](pid_t pid) {
        ASSERT_TRUE(waitForFile(hang + ".started"));
        kill(pid, SIGINT);
    });
    EXPECT_EQ(interrupted.status, 1);
    EXPECT_NE(interrupted.err.find("interrupted (signal 2); run the same command again to finish the batch"),
              std::string::npos)
        << interrupted.err;
    EXPECT_TRUE(goneSoon(std::stoi(readFile(hang + ".child"))));
    for (const char* left : {".scratch", ".staging"})
        EXPECT_FALSE(fs::exists(lines(readFile(hang + left)).at(0))) << left << ": removed at the interrupt";
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["status"], "ok");
    EXPECT_EQ(rows[1]["status"], "pending");
}

TEST(LocalBatch, AFullDeviceIsAClearErrorAndLeavesTheTableWhole) {
    StandIns s;
    const std::string device = s.dir / "small";
    fs::create_directories(device);
    if (mount("ovira-batch-test", device.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{device};
    const std::string out = device + "/out";
    std::vector<std::string> args = {s.structure("a.cif", "ok 1"), s.structure("b.cif", "ok 2"), "-o", out};
    ASSERT_EQ(runProgram(s.batch(args), s.dir.path()).status, 0);
    const std::string table = readFile(out + "/results.csv");

    // Fill the device to the last byte, then add a structure and collect.
    {
        std::ofstream filler(device + "/filler", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    {
        std::ofstream filler(device + "/filler2", std::ios::binary);
        while (filler.put('x')) {
        }
    }
    args.insert(args.begin(), s.structure("c.cif", "ok 3"));
    ProgramRun full = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    ProgramRun collect = runProgram({OVIRA_BATCH_BINARY, "--collect", out}, s.dir.path());
    EXPECT_EQ(collect.status, 1);
    EXPECT_NE(collect.err.find("results.csv: error: cannot write the file: No space left on device; the table was "
                               "not written"),
              std::string::npos)
        << collect.err;
    EXPECT_EQ(readFile(out + "/results.csv"), table) << "the old table is whole";
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

    // Room again: the same command finishes the batch.
    fs::remove(device + "/filler");
    fs::remove(device + "/filler2");
    ProgramRun again = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(lines(readFile(out + "/results.csv")).size(), 4u);
}

TEST(LocalBatch, APocketKeepsItsVolumeColumnsEmptyAndItsDentInItsOwnColumn) {
    // A pocket is no cavity: its counted volume goes where an escaped one
    // goes; the volume of its dent under the large probe has a column of its own.
    StandIns s;
    std::vector<std::string> args = {s.structure("bowl.xyz", "pocket 900 42.5"), s.structure("cage.xyz", "ok 7"), "-o",
                                     s.dir / "out"};
    ProgramRun run = runProgram(s.batch(args), s.dir.path());
    EXPECT_EQ(run.status, 3) << "a structure that is not a cavity: " << run.err;
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["status"], "not enclosed");
    EXPECT_EQ(rows[0]["cavity_status"], "pocket");
    for (const char* column : {"accessible_volume", "occupiable_volume", "volume_x", "volume_z"})
        EXPECT_EQ(rows[0][column], nullptr) << column;
    EXPECT_EQ(rows[0]["counted_volume_not_a_cavity"], 900);
    EXPECT_EQ(rows[0]["pocket_volume"], 42.5);
    EXPECT_EQ(rows[1]["pocket_volume"], nullptr) << "a cavity is no pocket";
    EXPECT_EQ(rows[1]["accessible_volume"], 7);
    const std::vector<std::string> csv = lines(readFile(s.dir / "out/results.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_NE(csv[0].find(",counted_volume_not_a_cavity,pocket_volume,volume_x,"), std::string::npos) << csv[0];
}
