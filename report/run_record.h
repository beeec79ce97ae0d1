// The cap verdict of a checked run (ovira-prep --run), read back from the
// folder's prep.json record (`run.attempts[]`) onto a report of the same
// run: the views' capped statuses and volumes, the cap and its windows.
// Reads only the record's text; never judges a cap itself (hosts/ does).
#pragma once

#include <string>

#include "report/report.h"

namespace report {

// Takes the record's verdict when it describes this very run: the folder's
// ovira.log and ovira.ps are what its inputs give, and an attempt of the
// record has the report's step and, view for view, the engine's volumes
// bit for bit. Then each view that attempt capped (or found a pocket)
// takes its status, accessible volume, reason and windows; the report
// takes the cap and the windows (capFromRecord set). Returns whether it
// did. A record that holds a cap but does not describe this run adds a
// warning and changes nothing; no record (a run of no --run, or one that
// capped nothing) changes nothing silently. Each window's cap is also put
// in the run's computing frame (WindowReport::inRunFrame) by the map that
// takes prep.json's atom positions onto the report's atoms (a shift, or a
// rotation and a shift, within 0.002 Å); without one, a warning.
bool applyRunRecord(Report& report, const std::string& prepText);

}  // namespace report
