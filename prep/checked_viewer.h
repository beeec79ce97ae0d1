// ovira-prep --run --html: the section viewer of a checked run, with what
// the checked run alone knows: the cap verdict from its record in
// prep.json and, for each capped view, the capped region (held in memory by
// the run's Attempt) in place of the exact run's counted points, which run
// on out through the windows. Writes only RUN_DIR/ovira.html.
#pragma once

#include <string>
#include <vector>

#include "prep/checked_run.h"
#include "report/counted_points.h"
#include "report/report.h"

namespace prep {

// A copy of `counted` whose capped views (those of `attempt` with a capped
// region) hold that region as their planes' free runs; capped[k] says which.
// Throws companion::Failure (about `runDir`) when a region does not lie on
// its view's grid: the folder's run is not the one the attempt judged.
report::CountedPoints withCappedRegion(const report::CountedPoints& counted, const Attempt& attempt,
                                       const std::string& runDir, std::vector<bool>* capped);

// What the viewer of a checked run's folder shows: `report` and `counted`
// are report::reportRun's of the attempt's folder, `prepText` the record's
// prep.json (its windows and verdict, report::applyRunRecord).
struct CheckedView {
    report::Report report;           // with the record's verdict and windows
    report::CountedPoints counted;   // capped views: their capped region
    std::vector<bool> capped;        // per view: its planes hold the capped region
};
CheckedView checkedView(report::Report report, const report::CountedPoints& counted, const std::string& prepText,
                        const Attempt& attempt);
std::string checkedViewerPage(const CheckedView& view);

// Reads RUN_DIR/attempt.folder again (the engine runs once more, in
// memory) and writes its ovira.html; returns the path written. Throws
// companion::Failure.
std::string writeCheckedViewer(const std::string& runDir, const Attempt& attempt);

}  // namespace prep
