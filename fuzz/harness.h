// Shared pieces of the fuzz targets: one model reused for every input and a
// scratch directory that holds the input files of the current input. A
// fatal condition returns through the readers and the driver.
#pragma once

#include <unistd.h>  // chdir, mkdtemp

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "model/model.h"

namespace fuzz {

// Once per process: work in a scratch directory of our own.
inline void setUp() {
    static char dir[] = "/tmp/ovira-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
}

// The model as the program entry makes it, fresh for every input.
inline Model& freshModel() {
    static Model* model = new Model();
    model->~Model();
    return *new (model) Model();
}

// A run closes both output files through the results; whatever is still
// open (a reader called alone) is closed here so nothing leaks.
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
