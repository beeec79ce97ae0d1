// The run folder of ovira-prep: prepare, write ovira.cnt, ovira.dat and
// prep.json (built under a temporary name, renamed when complete); and the
// two steps a checked run (checked_run.h) repeats for each step it runs:
// writing the files into a folder and running the engine there.
#pragma once

#include <string>

#include "prep/prepare.h"

namespace prep {

// Throws companion::Failure; on failure nothing is left in `outDir` and an
// existing folder of that name is kept as it was.
PreparedRun prepareFolder(const Options& options, const std::string& outDir);

// Writes ovira.cnt, ovira.dat and prep.json of `run` into the folder `dir`.
void writeRunFiles(const PreparedRun& run, const std::string& dir);

// Runs ovira in `dir`; throws companion::Failure (about `outDir`) when it fails.
void runEngineOrFail(const std::string& dir, const std::string& outDir);

}  // namespace prep
