// Helpers of the program's own tests, over the support every suite shares:
// the built program run as a process, and fresh models for in-process tests.
#pragma once

#include <memory>
#include <string>

#include "model/model.h"
#include "tests/support/support.h"

namespace testing_support {

// Runs the built program (or `binary`) in `dir`, as runBinary does.
inline RunResult runProgram(const std::string& dir, const std::string& binary = OVIRA_BINARY) {
    return runBinary(binary, dir);
}
inline RunResult runProgram(const std::string& dir, const RunOptions& options,
                            const std::string& binary = OVIRA_BINARY) {
    return runBinary(binary, dir, options);
}

// A model as the program entry makes it: every field zero but drawBox.
inline std::unique_ptr<Model> newModel() { return std::make_unique<Model>(); }

}  // namespace testing_support
