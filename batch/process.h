// Programs run from argument vectors (never through a shell), each in a
// process group of its own so that a timeout or an interrupt kills it with
// everything it started, with its address space bounded and its output in a
// log file. Safe to call from several threads at once.
#pragma once

#include <string>
#include <vector>

namespace batch {

struct Limits {
    double timeoutSeconds = 0;  // 0: none
    long memoryMb = 0;          // RLIMIT_AS of the program; 0: none
};

struct ProcessResult {
    int status = -1;          // exit status, or 128 + signal
    bool timedOut = false;
    bool interrupted = false;  // killed because the batch was interrupted
    std::string startError;    // set when the program could not be started
};

// Runs argv[0] (a path) in `dir` with standard output and error appended to
// `logPath` (standard input from /dev/null) and, unless `tmpDir` is empty,
// TMPDIR=tmpDir in its environment. The program and everything it starts
// die with the calling thread, even when the batch is killed by SIGKILL (a
// keeper process leads their group), so a killed batch leaves no workers
// behind.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& logPath, const Limits& limits, const std::string& tmpDir = "");

// Runs a short program and returns its standard output (standard error goes
// to ours); status as above.
ProcessResult captureProcess(const std::vector<std::string>& argv, const std::string& dir,
                             std::string& output);

// Kills the process groups of every program running under runProcess and
// makes later calls return at once as interrupted (the batch's SIGINT/SIGTERM).
void interruptAll();

}  // namespace batch
