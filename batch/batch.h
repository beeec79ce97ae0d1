// ovira-batch: many structures, one table. Each structure is prepared, run
// and reported by ovira-prep and ovira-report, called as programs in a run
// folder of its own under OUT_DIR; a pool of worker processes does that here,
// or a Slurm job array on a cluster. Everything the batch knows is in files
// under OUT_DIR (batch.json, runs/<name>/result.json), so that a second call
// resumes where the first stopped and --collect gathers the table at any time.
#pragma once

#include <string>
#include <vector>

namespace batch {

// Per structure limits, stated in --help and recorded in batch.json. A value
// outside its bounds is a usage error (and a batch.json that holds one is
// refused): no limit overflows the clock or the address-space arithmetic.
constexpr double DefaultTimeoutSeconds = 600;   // prep, run and report together
constexpr double MinTimeoutSeconds = 0.001;     // the resolution of the wait; 0 is "none"
constexpr double MaxTimeoutSeconds = 1e6;       // about 11.6 days
constexpr long DefaultMemoryMb = 4096;          // address space of each program
constexpr long MaxMemoryMb = 1L << 30;          // 1 PiB: times 2^20 still fits rlim_t

struct SlurmOptions {
    bool enabled = false;
    bool dryRun = false;      // write the script, do not submit
    bool wait = false;        // wait for the array, then collect
    int arraySize = 10;       // structures per array task
    std::string partition, account, time, mem;
    std::vector<std::string> extraLines;  // "#SBATCH <line>"
};

struct Options {
    std::vector<std::string> structures;  // as given on the command line
    std::vector<std::string> prepArgs;    // passed to ovira-prep as they are
    std::vector<std::string> steps;       // --steps: a run (and a row) per structure and step
    std::string outDir;
    bool force = false;                    // use a folder that is not a batch folder
    int jobs = 0;                          // 0: one per core
    double timeoutSeconds = DefaultTimeoutSeconds;
    long memoryMb = DefaultMemoryMb;       // 0: no limit
    std::string prepProgram, reportProgram;  // empty: found beside ovira-batch
    bool pores = false;                    // --pores: ovira-pores per structure, no cavity run
    std::string poresProgram;              // empty: found beside ovira-batch
    SlurmOptions slurm;
};

// ---- the three entry points (each returns the exit status) ----

// Local pool or Slurm submission, as options.slurm says.
int runBatch(const Options& options);
// Gathers OUT_DIR/results.csv and results.jsonl from the run folders.
int collect(const std::string& outDir);
// One array task: the structures chunk × chunkSize ... of the list in
// `todoFile` (manifest indices, one a line), one after another.
int runTask(const std::string& outDir, const std::string& todoFile, int chunk, int chunkSize);

}  // namespace batch
