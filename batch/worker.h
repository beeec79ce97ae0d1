// One unit of a batch (a structure, at one step of a series): ovira-prep
// (prepare and run) and ovira-report in its run folder, under the batch's
// time and memory limits, ending with its record result.json in the unit's
// folder (written last, atomically: a unit without one has not finished).
// Standard output and error of both programs go to programs.log beside it.
#pragma once

#include <string>

#include "batch/manifest.h"

namespace batch {

// The status words of the table.
inline const char* const StatusOk = "ok";
inline const char* const StatusFailed = "failed";
inline const char* const StatusNotEnclosed = "not enclosed";
inline const char* const StatusPending = "pending";  // no record: not run yet, running, or killed

struct Outcome {
    std::string status;        // one of the words above
    std::string error;         // failures: what went wrong, in one line
    double seconds = 0;        // wall time of prep, run and report
    bool usageError = false;   // ovira-prep rejected the options: stop the batch
    bool interrupted = false;  // the batch was interrupted: no record written
};

// Reads runs/<name>/result.json; status "pending" when there is none (or it
// is not one, or it was written for other options).
Outcome readOutcome(const Manifest& manifest, size_t unit);

// True when the structure has a record of a finished run (ok or not
// enclosed) whose report is there: a resumed batch skips it.
bool isFinished(const Manifest& manifest, size_t unit);

// Runs the structure and writes its record (not when interrupted); throws
// companion::Failure only when the record cannot be written.
Outcome runStructure(const Manifest& manifest, size_t unit);

// A digest of what decides a unit's result (the prep options and its step),
// stored in every record so that a record of other options never counts.
std::string optionsDigest(const Manifest& manifest, size_t unit);

}  // namespace batch
