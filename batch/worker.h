// One unit of a batch (a structure, at one step of a series): ovira-prep
// (prepare and run) and ovira-report in its run folder (with --pores,
// ovira-pores alone, writing run/pores.json), under the batch's
// time and memory limits, ending with its record result.json in the unit's
// folder (written last, atomically: a unit without one has not finished).
// Standard output and error of both programs go to programs.log beside it;
// their TMPDIR is the unit's scratch/, removed when the unit ends.
#pragma once

#include <string>

#include "batch/fingerprint.h"
#include "batch/manifest.h"

namespace batch {

// The unit's record in its folder.
inline const char* const RecordName = "result.json";
// With --pores: ovira-pores's JSON document, in the unit's run folder.
inline const char* const PoresName = "pores.json";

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

// Finished: the unit has a record of a finished run (ok or not enclosed)
// for these options, its report is there, and the record's source has the
// content of `source` (the structure file now): a resumed batch skips it.
// SourceChanged: all that, but the file's content is not the same.
enum class UnitState { Finished, SourceChanged, Unfinished };
UnitState unitState(const Manifest& manifest, size_t unit, const Fingerprint& source);
inline bool isFinished(const Manifest& manifest, size_t unit, const Fingerprint& source) {
    return unitState(manifest, unit, source) == UnitState::Finished;
}

// Runs the structure and writes its record (not when interrupted), with the
// structure file's fingerprint taken before its programs start; throws
// companion::Failure only when the record cannot be written.
Outcome runStructure(const Manifest& manifest, size_t unit);

// A digest of what decides a unit's result (the prep options and its step),
// stored in every record so that a record of other options never counts.
std::string optionsDigest(const Manifest& manifest, size_t unit);

}  // namespace batch
