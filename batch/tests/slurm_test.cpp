// The batch as a job array on a real Slurm (tools/slurm-cluster.sh starts a
// one-node cluster on this machine): at least 20 zeolites submitted with
// --slurm --wait, collected, and compared with the local mode's table, and a
// pore batch (--pores) of zeolites and a file without a cell likewise. With
// OVIRA_REQUIRE_SLURM=1 a missing cluster fails the test instead of skipping it.
#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "support.h"

using namespace batchtest;
using nlohmann::json;

namespace {

std::string onPath(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return std::string(dir) + "/" + name;
    return "";
}

// Empty when a cluster answers; else why not.
std::string clusterProblem() {
    std::string sinfo = onPath("sinfo");
    if (sinfo.empty()) return "sinfo is not installed (apt-get install slurm-wlm)";
    const char* conf = std::getenv("SLURM_CONF");
    std::string confPath = conf ? conf : "/etc/slurm/slurm.conf";
    if (!fs::exists(confPath))  // sinfo would retry for a minute
        return "no Slurm configuration at " + confPath +
               " (tools/slurm-cluster.sh start, then export the SLURM_CONF it prints)";
    ProgramRun r = runProgram({sinfo, "-h", "-o", "%a %T"}, "/");
    if (r.status != 0) return "sinfo failed: " + r.err + " (start a cluster: tools/slurm-cluster.sh start)";
    if (r.out.find("up idle") == std::string::npos && r.out.find("up mixed") == std::string::npos &&
        r.out.find("up allocated") == std::string::npos)
        return "no partition with a node up: " + r.out;
    return "";
}

}  // namespace

TEST(SlurmBatch, AJobArrayGivesTheRowsOfTheLocalMode) {
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
    std::string problem = clusterProblem();
    const char* require = std::getenv("OVIRA_REQUIRE_SLURM");
    if (!problem.empty()) {
        if (require && std::string(require) == "1") FAIL() << "OVIRA_REQUIRE_SLURM=1 but " << problem;
        GTEST_SKIP() << problem;
    }
    std::vector<std::string> files = zeolites();
    files.resize(std::min<size_t>(files.size(), 24));
    ASSERT_EQ(files.size(), 24u);

    TempDir tmp;  // the compute node is this machine: /tmp is shared with it
    auto command = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> argv = batchCommand(files);
        argv.insert(argv.end(), {"--guest", "auto", "--step", "0.2", "--min-step", "0.2", "-o", out});
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    };
    ProgramRun local = runProgram(command(tmp / "local", {"-j", "8"}), tmp.path());
    ASSERT_TRUE(local.status == 0 || local.status == 1 || local.status == 3) << local.err;

    // Five structures per task: five array tasks, the last one with four.
    ProgramRun slurm = runProgram(command(tmp / "slurm", {"--slurm", "--array-size", "5", "--wait",
                                                          "--sbatch=--job-name=ovira-batch-test"}),
                                  tmp.path());
    EXPECT_EQ(slurm.status, local.status) << slurm.err;
    std::vector<std::string> out = lines(slurm.out);
    ASSERT_GE(out.size(), 2u) << slurm.out << slurm.err;
    EXPECT_EQ(out[0].find_first_not_of("0123456789"), std::string::npos) << "the job id first: " << out[0];
    std::string script = readFile(tmp / "slurm/slurm/array-1.sbatch");
    EXPECT_NE(script.find("#SBATCH --array=0-4\n"), std::string::npos) << script;
    EXPECT_NE(script.find("#SBATCH --job-name=ovira-batch-test\n"), std::string::npos) << script;
    int taskLogs = 0;
    for (const auto& entry : fs::directory_iterator(tmp / "slurm/slurm"))
        taskLogs += entry.path().filename().string().rfind("task-" + out[0] + "_", 0) == 0;
    EXPECT_EQ(taskLogs, 5);

    std::vector<json> localRows = rowsWithoutTime(readFile(tmp / "local/results.jsonl"));
    std::vector<json> slurmRows = rowsWithoutTime(readFile(tmp / "slurm/results.jsonl"));
    ASSERT_EQ(localRows.size(), files.size());
    EXPECT_EQ(slurmRows, localRows);

    // --collect on its own gives the same table again.
    std::string table = readFile(tmp / "slurm/results.csv");
    ProgramRun collected = runProgram({OVIRA_BATCH_BINARY, "--collect", tmp / "slurm"}, tmp.path());
    EXPECT_EQ(collected.status, local.status);
    EXPECT_EQ(readFile(tmp / "slurm/results.csv"), table);

    // Everything finished: a second submission has nothing to do.
    ProgramRun again = runProgram(command(tmp / "slurm", {"--slurm"}), tmp.path());
    EXPECT_NE(again.err.find("24 of 24 structures already finished"), std::string::npos) << again.err;
    EXPECT_FALSE(fs::exists(tmp / "slurm/slurm/array-2.sbatch"));
}

// The pore batch runs its structures the same way in an array task: the
// same rows as on this machine, the file without a cell failed in both.
TEST(SlurmBatch, APoreBatchAsAJobArrayGivesTheRowsOfTheLocalMode) {
    if (std::string(OVIRA_PORES_BINARY).empty()) GTEST_SKIP() << "ovira-pores is not built";
    std::string problem = clusterProblem();
    const char* require = std::getenv("OVIRA_REQUIRE_SLURM");
    if (!problem.empty()) {
        if (require && std::string(require) == "1") FAIL() << "OVIRA_REQUIRE_SLURM=1 but " << problem;
        GTEST_SKIP() << problem;
    }
    TempDir tmp;
    std::vector<std::string> files = zeolites();
    files.resize(std::min<size_t>(files.size(), 11));
    ASSERT_EQ(files.size(), 11u);
    writeFile(tmp / "molecule.xyz", "2\nno cell\nO 0 0 0\nO 1.21 0 0\n");
    files.push_back(tmp / "molecule.xyz");
    auto command = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> argv = {OVIRA_BATCH_BINARY, "--pores", "--pores-program", OVIRA_PORES_BINARY};
        argv.insert(argv.end(), files.begin(), files.end());
        argv.insert(argv.end(), {"--radius", "O=1.32", "--radius", "Si=0", "--probe", "1.4", "-o", out});
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    };
    ProgramRun local = runProgram(command(tmp / "local", {"-j", "8"}), tmp.path());
    EXPECT_EQ(local.status, 1) << local.err;
    ProgramRun slurm = runProgram(command(tmp / "slurm", {"--slurm", "--array-size", "5", "--wait",
                                                          "--sbatch=--job-name=ovira-batch-test"}),
                                  tmp.path());
    EXPECT_EQ(slurm.status, 1) << slurm.err;
    std::vector<json> localRows = rowsWithoutTime(readFile(tmp / "local/results.jsonl"));
    std::vector<json> slurmRows = rowsWithoutTime(readFile(tmp / "slurm/results.jsonl"));
    ASSERT_EQ(localRows.size(), files.size());
    EXPECT_EQ(slurmRows, localRows);
    int failed = 0;
    for (const json& row : slurmRows) {
        if (row["status"] == "failed") {
            ++failed;
            EXPECT_EQ(row["input"], tmp / "molecule.xyz");
            EXPECT_NE(row["error"].get<std::string>().find("no unit cell"), std::string::npos) << row.dump();
        } else {
            EXPECT_EQ(row["status"], "ok") << row.dump();
            EXPECT_TRUE(row["lcd"].is_number() && row["pld"].is_number() && row["dimensionality"].is_number())
                << row.dump();
        }
    }
    EXPECT_EQ(failed, 1);
}
