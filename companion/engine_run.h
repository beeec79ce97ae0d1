// Runs the exact engine (ovira_core) in a folder, exactly as `ovira` run
// there would: same readers, same outputs, same exit status.
#pragma once

#include <functional>
#include <string>

struct Model;

namespace companion {

struct EngineResult {
    int status = -1;          // ovira's exit status (0 complete, 1 fatal), or 128 + signal
    std::string errorLine;    // what it wrote to standard error ("#Error:..."), if anything
};

// Forks; the child changes to `dir`, calls `beforeRun` with the fresh model
// (if given: the place to install a SampleObserver, whose results the child
// must write to a file itself) and runs the engine. The parent waits.
EngineResult runEngineIn(const std::string& dir,
                         const std::function<void(Model&)>& beforeRun = {});

}  // namespace companion
