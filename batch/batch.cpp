// The three entry points: the local pool (or the Slurm submission), one
// array task, and --collect. Progress goes to standard error, the summary
// of the table to standard output.
#include "batch/batch.h"

#include <pthread.h>  // pthread_sigmask, pthread_kill
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "batch/fingerprint.h"
#include "batch/folder.h"
#include "batch/manifest.h"
#include "batch/process.h"
#include "batch/slurm.h"
#include "batch/table.h"
#include "batch/worker.h"
#include "companion/tool.h"

namespace fs = std::filesystem;

namespace batch {

namespace {

std::string selfPath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("ovira-batch") : self.string();
}

unsigned machineCores() { return std::max(1u, std::thread::hardware_concurrency()); }

// An array task has the CPUs Slurm gave it, not the node's.
unsigned taskCores() {
    if (const char* given = std::getenv("SLURM_CPUS_PER_TASK")) {
        long cpus = std::strtol(given, nullptr, 10);
        if (cpus > 0) return static_cast<unsigned>(cpus);
    }
    return machineCores();
}

// Every run computes on every core it has by default; runs side by side
// share them instead (the files are the same for any count). OVIRA_THREADS
// given from outside stands.
void shareCores(unsigned cores, unsigned runsAtOnce) {
    if (std::getenv("OVIRA_THREADS")) return;
    setenv("OVIRA_THREADS", std::to_string(std::max(1u, cores / runsAtOnce)).c_str(), 1);
}

std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate).string();
        start = end + 1;
    }
    return "";
}

// ovira-prep and ovira-report: as given, else beside ovira-batch (an
// installation), else in the build tree (../prep, ../report), else on PATH.
std::string findProgram(const std::string& given, const std::string& name, const std::string& folder,
                        const std::string& option) {
    if (!given.empty()) {
        std::string path = given.find('/') == std::string::npos ? findInPath(given) : fs::absolute(given).string();
        if (path.empty() || access(path.c_str(), X_OK) != 0)
            throw companion::Failure("cannot run " + given + "; give the path of " + name);
        return path;
    }
    fs::path here = fs::path(selfPath()).parent_path();
    for (const fs::path& candidate : {here / name, here.parent_path() / folder / name})
        if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
    std::string path = findInPath(name);
    if (path.empty())
        throw companion::Failure(name + " not found beside ovira-batch or on PATH; install it or give " +
                                 option + " PATH");
    return path;
}

struct Programs {
    std::string prep, report, pores;  // with --pores, only pores
};

// The batch (new or resumed) in outDir, whose lock the caller holds, with
// the structures of `o` added and saved; `listed` receives their indices.
Manifest openBatch(const Options& o, const std::string& outDir, const Programs& programs,
                   std::vector<size_t>& listed) {
    Manifest m;
    if (manifestExists(outDir)) {
        m = loadManifest(outDir);
        if (m.pores != o.pores)
            throw companion::Failure(std::string("this batch was started ") + (m.pores ? "with" : "without") +
                                         " --pores; give the same to resume it, or choose a new OUT_DIR",
                                     manifestPath(outDir));
        if (m.prepArgs != o.prepArgs || m.steps != o.steps) {
            std::string before;
            for (const std::string& a : m.prepArgs) before += " " + a;
            if (!m.steps.empty()) {
                before += " --steps ";
                for (size_t k = 0; k < m.steps.size(); ++k) before += (k ? "," : "") + m.steps[k];
            }
            throw companion::Failure("this batch was started with other preparation options (" +
                                         (before.empty() ? std::string(" none") : before) +
                                         " ); give the same ones to resume it, or choose a new OUT_DIR",
                                     manifestPath(outDir));
        }
    } else {
        m.workingDir = fs::current_path().string();
        m.prepArgs = o.prepArgs;
        m.steps = o.steps;
        m.pores = o.pores;
    }
    m.outDir = outDir;
    m.prepProgram = programs.prep;
    m.reportProgram = programs.report;
    m.poresProgram = programs.pores;
    m.timeoutSeconds = o.timeoutSeconds;
    m.memoryMb = o.memoryMb;
    listed = addStructures(m, o.structures);
    saveManifest(m);
    return m;
}

// The units of the structures `listed` that have not finished (each
// structure file's fingerprint taken once for all its steps), with a line
// on how many did.
std::vector<size_t> unitsToRun(const Manifest& m, const std::vector<size_t>& listed) {
    std::vector<size_t> todo;
    size_t changed = 0;
    for (size_t index : listed) {
        const Fingerprint source = fingerprintOf(m.entries[index].input);
        for (size_t step = 0; step < m.stepCount(); ++step) {
            const size_t unit = index * m.stepCount() + step;
            const UnitState state = unitState(m, unit, source);
            if (state == UnitState::Finished) continue;
            todo.push_back(unit);
            changed += state == UnitState::SourceChanged;
        }
    }
    const size_t units = listed.size() * m.stepCount();
    const char* what = m.steps.empty() ? "structures" : "runs (structures × steps)";
    if (todo.size() < units)
        std::fprintf(stderr, "%s: %zu of %zu %s already finished in %s; %zu to run\n", companion::programName(),
                     units - todo.size(), units, what, m.outDir.c_str(), todo.size());
    if (changed)
        std::fprintf(stderr, "%s: %zu %s finished before, but their structure file has changed since: run again\n",
                     companion::programName(), changed, what);
    return todo;
}

// SIGINT, SIGTERM and SIGHUP go to one thread that kills the running
// programs; the workers then see them die and the batch stops.
class SignalGuard {
public:
    SignalGuard() {
        sigemptyset(&set_);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set_, s);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        thread_ = std::thread([this] {
            int received = 0;
            sigwait(&set_, &received);
            if (received != SIGUSR1) {
                signal_ = received;
                interruptAll();
            }
        });
    }
    ~SignalGuard() {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    int signal() const { return signal_; }

private:
    sigset_t set_, old_;
    std::thread thread_;
    std::atomic<int> signal_{0};
};

std::string clockText(double seconds) {
    long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Done / failed / remaining and the time left: a bar redrawn in place on a
// terminal, one plain line per structure elsewhere.
class Progress {
public:
    Progress(size_t total, bool terminal) : total_(total), terminal_(terminal), start_(Clock::now()) {
        if (terminal_) draw();
    }
    void finished(const Manifest& m, size_t unit, const Outcome& o) {
        const Entry& e = m.entryOf(unit);
        const std::string what = m.describe(unit);
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        if (o.status == StatusFailed) ++failed_;
        if (o.status == StatusNotEnclosed) ++notEnclosed_;
        if (terminal_) {
            if (o.status == StatusFailed) {  // above the bar, which is drawn again below
                std::fprintf(stderr, "\r\033[K");
                if (o.error.find(e.input) != std::string::npos) companion::printWarning("failed: " + o.error);
                else companion::printWarning("failed: " + o.error, what);
            }
            draw();
        } else {
            std::fprintf(stderr, "%s: [%zu/%zu] %s %s (%.2f s)%s%s\n", companion::programName(), done_, total_,
                         o.status.c_str(), what.c_str(), o.seconds, o.error.empty() ? "" : ": ",
                         o.error.c_str());
        }
    }
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (terminal_) std::fprintf(stderr, "\n");
    }

private:
    using Clock = std::chrono::steady_clock;
    void draw() {
        const int width = 30;
        int filled = total_ ? static_cast<int>(width * done_ / total_) : width;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '.');
        double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        std::string left = done_ ? "~" + clockText(elapsed / done_ * (total_ - done_)) + " left" : "";
        std::fprintf(stderr, "\r\033[K[%s] %zu/%zu done, %zu failed, %zu not enclosed, %zu remaining %s",
                     bar.c_str(), done_, total_, failed_, notEnclosed_, total_ - done_, left.c_str());
        std::fflush(stderr);
    }
    std::mutex mutex_;
    size_t total_, done_ = 0, failed_ = 0, notEnclosed_ = 0;
    bool terminal_;
    Clock::time_point start_;
};

struct PoolResult {
    std::string usageError;     // ovira-prep rejected the options
    std::string recordError;    // a record could not be written (full disk?)
    int interruptedBy = 0;
};

// Runs the structures `todo` with `jobs` workers; each worker thread runs
// one structure at a time in child processes.
PoolResult runPool(const Manifest& m, const std::vector<size_t>& todo, int jobs, bool terminal) {
    PoolResult result;
    std::mutex mutex;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    Progress progress(todo.size(), terminal);
    SignalGuard signals;
    auto work = [&] {
        for (;;) {
            size_t k = next++;
            if (k >= todo.size() || stop) return;
            try {
                Outcome o = runStructure(m, todo[k]);
                if (o.interrupted) {
                    stop = true;
                    return;
                }
                progress.finished(m, todo[k], o);
                if (o.usageError) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (result.usageError.empty()) result.usageError = o.error;
                    stop = true;
                }
            } catch (const companion::Failure& f) {
                std::lock_guard<std::mutex> lock(mutex);
                if (result.recordError.empty())
                    result.recordError = f.file + ": " + f.what();
                stop = true;  // a full device fails every structure after this one too
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mutex);
                if (result.recordError.empty()) result.recordError = m.unitDir(todo[k]) + ": " + e.what();
                stop = true;
            }
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w) workers.emplace_back(work);
    for (std::thread& t : workers) t.join();
    progress.end();
    result.interruptedBy = signals.signal();
    return result;
}

int tableStatus(const Table& t) {
    if (t.failed > 0 || t.pending > 0) return companion::ExitFailure;
    if (t.notEnclosed > 0) return companion::ExitNotCavity;
    return companion::ExitOk;
}

int gatherAndWrite(const Manifest& m) {
    Table table = gatherTable(m);
    for (const auto& [field, runs] : table.missing)
        companion::printWarning("the runs' files have no " + field + " (" + std::to_string(runs) +
                                " of them); those cells are empty (are ovira-prep and ovira-report of another version?)");
    try {
        writeTable(m, table);
    } catch (const companion::Failure& f) {
        companion::printError(std::string(f.what()) + "; the table was not written (the run folders are kept: "
                              "make room and run ovira-batch --collect " + m.outDir + ")",
                              f.file);
        return companion::ExitFailure;
    }
    std::printf("%s/results.csv: %zu structures: %d ok, %d not enclosed, %d failed, %d pending\n",
                m.outDir.c_str(), table.rows.size(), table.ok, table.notEnclosed, table.failed, table.pending);
    return tableStatus(table);
}

int submitSlurm(Manifest& m, const std::vector<size_t>& todo, const SlurmOptions& so) {
    if (todo.empty()) {
        std::fprintf(stderr, "%s: every structure has finished; nothing to submit\n", companion::programName());
        return gatherAndWrite(m);
    }
    ArrayJob job = writeArrayJob(m, todo, so, selfPath());
    if (so.dryRun) {
        std::printf("%s\n", job.scriptPath.c_str());
        std::fprintf(stderr, "%s: wrote the job array (%d tasks, %zu structures); submit it with: cd %s && sbatch %s\n",
                     companion::programName(), job.tasks, todo.size(), shellQuote(m.outDir).c_str(),
                     shellQuote(fs::relative(job.scriptPath, m.outDir).string()).c_str());
        return companion::ExitOk;
    }
    std::string sbatch = findInPath("sbatch");
    if (sbatch.empty())
        throw companion::Failure("sbatch not found on PATH: submit from a Slurm login node, or use --dry-run to "
                                 "write the script only");
    std::vector<std::string> argv = {sbatch, "--parsable"};
    if (so.wait) argv.push_back("--wait");
    argv.push_back(fs::relative(job.scriptPath, m.outDir).string());
    if (so.wait)
        std::fprintf(stderr, "%s: submitting %d array tasks for %zu structures and waiting for them\n",
                     companion::programName(), job.tasks, todo.size());
    std::string output;
    ProcessResult r = captureProcess(argv, m.outDir, output);
    std::string id = output.substr(0, output.find_first_of(";\n"));
    if (!r.startError.empty() || id.empty() || (!so.wait && r.status != 0))
        throw companion::Failure("sbatch did not take the job array (exit status " + std::to_string(r.status) +
                                     "); its message is above",
                                 job.scriptPath);
    std::printf("%s\n", id.c_str());
    if (!so.wait) {
        std::fprintf(stderr, "%s: submitted job %s: %d array tasks, %zu structures; when it is done: "
                             "ovira-batch --collect %s\n",
                     companion::programName(), id.c_str(), job.tasks, todo.size(), shellQuote(m.outDir).c_str());
        return companion::ExitOk;
    }
    return gatherAndWrite(m);
}

}  // namespace

namespace {

// The pool on this machine, then the table; the status of the batch.
int runLocally(const Manifest& m, const std::vector<size_t>& todo, int jobsGiven) {
    int jobs = jobsGiven > 0 ? jobsGiven : static_cast<int>(machineCores());
    jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), std::max<size_t>(1, todo.size())));
    shareCores(machineCores(), static_cast<unsigned>(jobs));
    PoolResult pool = runPool(m, todo, jobs, isatty(2) != 0);
    if (!pool.usageError.empty()) {
        companion::printError(pool.usageError + " (the preparation options are wrong for every structure; "
                              "the batch stopped)");
        gatherAndWrite(m);
        return companion::ExitUsage;
    }
    int status = gatherAndWrite(m);
    if (!pool.recordError.empty()) {
        companion::printError("cannot record a finished structure: " + pool.recordError +
                              "; the batch stopped (make room and run the same command again)");
        return companion::ExitFailure;
    }
    if (pool.interruptedBy) {
        companion::printError("interrupted (signal " + std::to_string(pool.interruptedBy) +
                              "); run the same command again to finish the batch");
        return companion::ExitFailure;
    }
    return status;
}

}  // namespace

int runBatch(const Options& o) {
    // Nothing in OUT_DIR is read or written before the lock is held, and
    // nothing at all before OUT_DIR is known to be the batch's to use.
    const Programs programs = o.pores ? Programs{"", "", findProgram(o.poresProgram, "ovira-pores", "pores", "--pores-program")}
                                      : Programs{findProgram(o.prepProgram, "ovira-prep", "prep", "--prep"),
                                                 findProgram(o.reportProgram, "ovira-report", "report", "--report"), ""};
    const std::string outDir = absoluteDir(o.outDir);
    refuseStructuresInside(outDir, o.structures);
    const std::string created = claimBatchFolder(outDir, o.outDir, o.force);
    std::vector<size_t> listed;
    Manifest m;
    std::unique_ptr<BatchLock> lock;
    try {
        lock = std::make_unique<BatchLock>(outDir);
        m = openBatch(o, outDir, programs, listed);
    } catch (...) {
        removeNewFolders(outDir, created);  // no batch.json yet: leave no empty folder
        throw;
    }
    removeBatchLeftovers(outDir);
    const std::vector<size_t> todo = unitsToRun(m, listed);
    if (o.slurm.enabled) return submitSlurm(m, todo, o.slurm);
    return runLocally(m, todo, o.jobs);
}

int collect(const std::string& outDir) {
    if (!manifestExists(outDir))
        throw companion::Failure("no batch here (no batch.json); give the OUT_DIR of an ovira-batch run", outDir);
    Manifest m = loadManifest(outDir);
    return gatherAndWrite(m);
}

int runTask(const std::string& outDir, const std::string& todoFile, int chunk, int chunkSize) {
    Manifest m = loadManifest(outDir);
    shareCores(taskCores(), 1);
    std::ifstream in(todoFile);
    if (!in) throw companion::Failure("cannot read the list of structures", todoFile);
    std::vector<size_t> todo;
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        unsigned long index = std::strtoul(line.c_str(), &end, 10);
        if (line.empty() || *end != '\0' || index >= m.unitCount())
            throw companion::Failure("not an index of the batch: " + line, todoFile,
                                     static_cast<int>(todo.size() + 1));
        todo.push_back(index);
    }
    if (chunkSize <= 0) throw companion::Failure("the chunk size must be at least 1", todoFile);
    size_t first = static_cast<size_t>(chunk) * static_cast<size_t>(chunkSize);
    if (chunk < 0 || first >= todo.size())
        throw companion::Failure("array task " + std::to_string(chunk) + " has no structures", todoFile);
    size_t last = std::min(todo.size(), first + static_cast<size_t>(chunkSize));
    int status = companion::ExitOk;
    // scancel sends SIGTERM before SIGKILL: the running structure's programs
    // die and its scratch goes at once, as in a local batch.
    SignalGuard signals;
    for (size_t k = first; k < last; ++k) {
        const std::string what = m.describe(todo[k]);
        if (isFinished(m, todo[k], fingerprintOf(m.entryOf(todo[k]).input))) {
            std::printf("finished before: %s\n", what.c_str());
            continue;
        }
        Outcome o = runStructure(m, todo[k]);
        if (o.interrupted) {
            companion::printError("interrupted (signal " + std::to_string(signals.signal()) + ") at " + what +
                                  "; submit the batch again to finish it");
            return companion::ExitFailure;
        }
        std::printf("%s %s (%.2f s)%s%s\n", o.status.c_str(), what.c_str(), o.seconds,
                    o.error.empty() ? "" : ": ", o.error.c_str());
        std::fflush(stdout);
        if (o.usageError) status = companion::ExitUsage;
    }
    return status;
}

}  // namespace batch
