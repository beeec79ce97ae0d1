// The whole job of ovira-prep on one structure: prepare, write the run
// folder (built under a temporary name, renamed when complete) and, when
// asked, run the exact engine there first. One function, so that later run
// options (automatic step, retries at finer steps) extend it in one place.
#pragma once

#include <optional>
#include <string>

#include "prep/prepare.h"

namespace prep {

struct FolderResult {
    PreparedRun run;
    bool ran = false;
    std::optional<double> volume;  // ovira's "Volume =" line, when it ran
};

// Throws companion::Failure; on failure nothing is left in `outDir` and an
// existing folder of that name is kept as it was.
FolderResult prepareFolder(const Options& options, const std::string& outDir, bool runEngine);

// Writes ovira.cnt, ovira.dat and prep.json of `run` into the folder `dir`.
void writeRunFiles(const PreparedRun& run, const std::string& dir);

// Runs ovira in `dir`; throws companion::Failure (about `outDir`) when it fails.
void runEngineOrFail(const std::string& dir, const std::string& outDir);

// The volume line of an ovira log ("Volume =  %10.3f"), if there is one.
std::optional<double> volumeFromLog(const std::string& logText);

}  // namespace prep
