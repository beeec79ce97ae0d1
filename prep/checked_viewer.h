// ovira-prep --run --html: the section viewer of a checked run, with what
// the checked run alone knows: the cap verdict from its record in
// prep.json and, for each capped view, the capped region (held in memory by
// the run's Attempt) in place of the exact run's counted points, which run
// on out through the windows. Writes only the attempt's ovira.html.
#pragma once

#include <string>
#include <vector>

#include "prep/checked_run.h"
#include "report/counted_points.h"
#include "report/report.h"

namespace prep {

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

// Writes the viewer of the checked run's last attempt into its folder `dir`
// (staged; `shownDir` the name it is published as, which the page and the
// messages give), from the run the checked run kept: `report` as
// runAndReport gave it in `dir`, completed (report::completeReport) with
// runDir shownDir, and `counted` with the engine's own atoms; `prepText`
// RUN_DIR's prep.json with the record. Runs no engine. Returns
// shownDir/ovira.html. Throws companion::Failure.
std::string writeCheckedViewer(const std::string& dir, const std::string& shownDir, report::Report report,
                               const report::CountedPoints& counted, const std::string& prepText, const Attempt& attempt);

}  // namespace prep
