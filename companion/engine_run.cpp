#include "companion/engine_run.h"

#include <fcntl.h>     // open
#include <sys/wait.h>  // waitpid
#include <unistd.h>    // fork, chdir, dup2

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "companion/files.h"
#include "companion/tool.h"
#include "driver/driver.h"
#include "model/model.h"

namespace companion {

EngineResult runEngineIn(const std::string& dir, const std::function<void(Model&)>& beforeRun) {
    char errorPath[] = "/tmp/ovira-engine-stderr-XXXXXX";
    int errorFd = mkstemp(errorPath);
    if (errorFd < 0) throw Failure("cannot create a temporary file for the engine's messages");
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(errorFd);
        unlink(errorPath);
        throw Failure("cannot start the engine (fork failed)", dir);
    }
    if (pid == 0) {
        dup2(errorFd, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        auto model = std::make_unique<Model>();
        if (beforeRun) beforeRun(*model);
        int status = runOvira(*model);
        if (status != 0) std::fprintf(stderr, "#Error:%s\n", fatalMessage(model->fatal));
        std::fflush(nullptr);
        _exit(status);
    }
    close(errorFd);
    EngineResult result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    try {
        result.errorLine = readText(errorPath);
    } catch (const Failure&) {
    }
    unlink(errorPath);
    while (!result.errorLine.empty() && result.errorLine.back() == '\n') result.errorLine.pop_back();
    return result;
}

}  // namespace companion
