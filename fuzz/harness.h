// Shared pieces of the fuzz targets: one model reused for every input, a
// fatal path that leaves by longjmp instead of ending the process, and a
// scratch directory that holds the input files of the current input.
#pragma once

#include <unistd.h>  // chdir, mkdtemp

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "driver/driver.h"
#include "model/model.h"

namespace fuzz {

inline std::jmp_buf& fatalJump() {
    static std::jmp_buf jump;
    return jump;
}

[[noreturn]] inline void leaveByJump(int /*status*/) { std::longjmp(fatalJump(), 1); }

// Once per process: work in a scratch directory of our own, let fatalError
// come back through fatalJump, and send the program's error lines (not the
// sanitizers', which write to descriptor 2 directly) to /dev/null.
inline void setUp() {
    static char dir[] = "/tmp/ovira-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    setFatalExitHandler(leaveByJump);
    if (std::FILE* quiet = std::fopen("/dev/null", "w")) stderr = quiet;
}

// The model as the program entry makes it, fresh for every input.
inline Model& freshModel() {
    static Model* model = new Model();
    model->~Model();
    return *new (model) Model();
}

// A fatal error closes both output files through the results; whatever is
// still open (a path that left early) is closed here so nothing leaks.
inline void closeStreams(Model& m) {
    if (m.logFile) std::fclose(m.logFile);
    if (m.psFile) std::fclose(m.psFile);
    m.logFile = nullptr;
    m.psFile = nullptr;
}

inline void writeInput(const char* name, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

// Stops the fuzzer with a report when a property the later stages rely on
// does not hold.
inline void require(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace fuzz
