#include "batch/process.h"

#include <fcntl.h>         // open
#include <poll.h>          // poll on a pidfd
#include <signal.h>        // kill
#include <sys/prctl.h>     // PR_SET_PDEATHSIG
#include <sys/resource.h>  // setrlimit
#include <sys/syscall.h>   // pidfd_open
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace batch {

namespace {

std::mutex runningMutex;
std::set<pid_t> running;  // process group ids (= pids) of the programs running now
std::atomic<bool> interruptedFlag{false};

// Everything the child needs, built before fork: after fork only
// async-signal-safe calls run in the child.
struct ChildSetup {
    std::vector<char*> argv;
    char** envp;
    const char* dir;
    int outFd;      // -1: leave standard output alone
    int errFd;
    int inFd;
    rlim_t memory;  // 0: no limit
    pid_t parent;
};

// The batch's death (PR_SET_PDEATHSIG) reaches the keeper as SIGTERM: it
// kills its whole process group, the program and whatever that started.
void killOwnGroup(int) { kill(0, SIGKILL); }

// The child is a small keeper that leads the process group and waits for the
// program: when the batch dies, even by SIGKILL, the keeper takes the group
// with it. Its exit status is the program's (128 + signal when killed).
[[noreturn]] void childMain(const ChildSetup& s) {
    setpgid(0, 0);
    struct sigaction onTerm = {};
    onTerm.sa_handler = killOwnGroup;
    sigaction(SIGTERM, &onTerm, nullptr);
    sigset_t none;  // the batch blocks its signals for its signal thread; not here
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != s.parent) kill(0, SIGKILL);  // the batch died before prctl
    pid_t program = fork();
    if (program == 0) {
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigaction(SIGTERM, &byDefault, nullptr);
        if (s.memory > 0) {
            struct rlimit limit = {s.memory, s.memory};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (s.inFd >= 0) dup2(s.inFd, 0);
        if (s.outFd >= 0) dup2(s.outFd, 1);
        if (s.errFd >= 0) dup2(s.errFd, 2);
        if (chdir(s.dir) != 0) _exit(126);
        execve(s.argv[0], s.argv.data(), s.envp);
        _exit(127);
    }
    if (program < 0) _exit(125);
    int raw = 0;
    while (waitpid(program, &raw, 0) < 0)
        if (errno != EINTR) _exit(125);
    if (WIFEXITED(raw)) _exit(WEXITSTATUS(raw));
    _exit(128 + WTERMSIG(raw));
}

int decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

enum class Wait { Done, TimedOut, Failed };

// Waits for `pid` until `seconds` pass (0: for ever). Failed when the
// program's end cannot be learnt (errno says why), not a status of 0.
Wait waitFor(pid_t pid, double seconds, int& raw) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            const int error = errno;
            if (pidfd >= 0) close(pidfd);
            errno = error;
            return Wait::Failed;
        }
        int waitMs = -1;
        if (seconds > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                if (pidfd >= 0) close(pidfd);
                return Wait::TimedOut;
            }
            waitMs = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
        }
        if (pidfd >= 0) {
            struct pollfd p = {pidfd, POLLIN, 0};
            poll(&p, 1, waitMs);
        } else {  // a kernel without pidfd_open (before 5.3): look again shortly
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs < 0 ? 20 : std::min(waitMs, 20)));
        }
    }
    if (pidfd >= 0) close(pidfd);
    return Wait::Done;
}

// The environment of the batch with TMPDIR=tmpDir in place of its own (as
// it is when tmpDir is empty); `storage` holds the texts.
std::vector<char*> environmentWith(const std::string& tmpDir, std::vector<std::string>& storage) {
    for (char** entry = environ; *entry; ++entry)
        if (tmpDir.empty() || std::strncmp(*entry, "TMPDIR=", 7) != 0) storage.emplace_back(*entry);
    if (!tmpDir.empty()) storage.push_back("TMPDIR=" + tmpDir);
    std::vector<char*> envp;
    for (std::string& entry : storage) envp.push_back(entry.data());
    envp.push_back(nullptr);
    return envp;
}

ProcessResult spawnAndWait(const std::vector<std::string>& argv, const std::string& dir, int outFd,
                           int errFd, const Limits& limits, const std::string& tmpDir) {
    ProcessResult result;
    if (interruptedFlag) {
        result.interrupted = true;
        return result;
    }
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ChildSetup setup;
    for (const std::string& a : argv) setup.argv.push_back(const_cast<char*>(a.c_str()));
    setup.argv.push_back(nullptr);
    std::vector<std::string> environment;
    std::vector<char*> envp = environmentWith(tmpDir, environment);
    setup.envp = envp.data();
    setup.dir = dir.c_str();
    setup.outFd = outFd;
    setup.errFd = errFd;
    setup.inFd = nullFd;
    setup.memory = static_cast<rlim_t>(limits.memoryMb) * 1024 * 1024;
    setup.parent = getpid();
    if (access(argv[0].c_str(), X_OK) != 0) {
        result.startError = "cannot run " + argv[0] + ": " + std::strerror(errno);
        if (nullFd >= 0) close(nullFd);
        return result;
    }
    pid_t pid;
    {
        // Registered before it can run, so that an interrupt never misses it.
        std::lock_guard<std::mutex> lock(runningMutex);
        if (interruptedFlag) {
            if (nullFd >= 0) close(nullFd);
            result.interrupted = true;
            return result;
        }
        pid = fork();
        if (pid == 0) childMain(setup);
        if (pid > 0) {
            setpgid(pid, pid);  // also here: no window in which kill(-pid) misses
            running.insert(pid);
        }
    }
    if (nullFd >= 0) close(nullFd);
    if (pid < 0) {
        result.startError = std::string("cannot start a process: ") + std::strerror(errno);
        return result;
    }
    int raw = 0;
    const Wait waited = waitFor(pid, limits.timeoutSeconds, raw);
    const int waitError = errno;
    if (waited == Wait::TimedOut) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    {
        std::lock_guard<std::mutex> lock(runningMutex);
        running.erase(pid);
    }
    kill(-pid, SIGKILL);  // what the program left running in its group
    if (waited == Wait::Failed) {
        result.status = -1;
        result.startError = "cannot learn how " + argv[0] + " ended: " + std::strerror(waitError);
        result.interrupted = interruptedFlag.load();
        return result;
    }
    result.status = decodeStatus(raw);
    result.interrupted = interruptedFlag.load();
    if (!result.timedOut && !result.interrupted) {
        if (result.status == 127) result.startError = "cannot run " + argv[0];
        if (result.status == 126) result.startError = "cannot enter the folder " + dir;
        if (result.status == 125) result.startError = "cannot start a process";
    }
    return result;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& logPath, const Limits& limits, const std::string& tmpDir) {
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        ProcessResult r;
        r.startError = "cannot write " + logPath + ": " + std::strerror(errno);
        return r;
    }
    ProcessResult r = spawnAndWait(argv, dir, log, log, limits, tmpDir);
    close(log);
    return r;
}

ProcessResult captureProcess(const std::vector<std::string>& argv, const std::string& dir,
                             std::string& output) {
    output.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ProcessResult r;
        r.startError = std::string("cannot make a pipe: ") + std::strerror(errno);
        return r;
    }
    ProcessResult r;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) output.append(buffer, static_cast<size_t>(n));
    });
    r = spawnAndWait(argv, dir, fds[1], -1, Limits{}, "");
    close(fds[1]);
    reader.join();
    close(fds[0]);
    return r;
}

void interruptAll() {
    std::lock_guard<std::mutex> lock(runningMutex);
    interruptedFlag = true;
    for (pid_t group : running) kill(-group, SIGKILL);
}

}  // namespace batch
