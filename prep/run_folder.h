// The run folder of ovira-prep: the prepared run (prepare.h) written as
// ovira.cnt, ovira.dat and prep.json (built under a temporary name, renamed
// when complete); and the two steps a checked run (checked_run.h) repeats for each step it runs:
// writing the files into a folder, and one run of the engine on them that
// writes its log and drawing there and hands its record to the report (or
// the same run kept whole in memory, for a caller that writes nothing).
#pragma once

#include <string>

#include "prep/prepare.h"
#include "report/report.h"

namespace prep {

// Throws companion::Failure; on failure nothing is left in `outDir` and an
// existing folder of that name is kept as it was.
PreparedRun makeRunFolder(const Options& options, const std::string& outDir);

// Writes ovira.cnt, ovira.dat and prep.json of `run` into the folder `dir`.
void writeRunFiles(const PreparedRun& run, const std::string& dir);

// Runs ovira in memory on the texts of `run`, its ovira.log and ovira.ps
// written into `dir`, and reports the result (report::reportResult); throws
// companion::Failure (about `outDir`) when the run ends in a fatal error.
// *counted, when given, receives the run's counted points.
report::Report runAndReport(const PreparedRun& run, const std::string& dir, const std::string& outDir,
                            report::CountedPoints* counted = nullptr);

// One step run in memory: the texts of its files, the engine's record of
// the run with every plane's circles, outline arcs and free runs (its log
// and drawing moved out into the texts), and the report made of it.
struct StepRun {
    std::string control, structure, log, drawing;  // ovira.cnt, ovira.dat, ovira.log, ovira.ps
    std::string prepJson;                          // left to the checked run, which adds its record
    ovira::Result result;
    report::Report report;
    report::CountedPoints counted;                 // the report's counted points, for a cap
};

// runAndReport writing nothing: the run with `threads` (as RunOptions
// takes them), its report as runAndReport makes it. Throws
// companion::Failure (about `name`) when the run ends in a fatal error.
StepRun runInMemory(const PreparedRun& run, int threads, const std::string& name);

}  // namespace prep
