/*
 * Builds the section viewer's page for a checked run. checkedView lays the verdict of the run
 * record over the report and puts the capped regions in place of the counted points of the capped
 * views, and the page is drawn from that view. Writing refuses a run without counted points before
 * it renders.
 */
#include "prep/checked_viewer.h"

#include <filesystem>

#include "companion/files.h"
#include "companion/tool.h"
#include "prep/run_maps.h"  // cappedPoints
#include "report/run_record.h"
#include "report/viewer.h"

namespace fs = std::filesystem;

namespace prep {

CheckedView checkedView(report::Report report, const report::CountedPoints& counted, const std::string& prepText,
                        const Attempt& attempt) {
    CheckedView view;
    if (report.hasPrepJson) report::applyRunRecord(report, prepText);
    // Reads report.runDir, so it has to come before the report is moved into the view.
    view.counted = cappedPoints(counted, attempt, CappedViews::CappedOnly, report.runDir, &view.capped);
    view.report = std::move(report);
    return view;
}

std::string checkedViewerPage(const CheckedView& view) { return report::viewerPage(view.report, view.counted, view.capped); }

std::string writeCheckedViewer(const std::string& dir, const std::string& shownDir, report::Report report,
                               const report::CountedPoints& counted, const std::string& prepText, const Attempt& attempt) {
    if (report.failed || counted.views.empty())
        throw companion::Failure("the run has no counted points to show (a fatal run, or area sampling off)", shownDir);
    companion::writeAtomically(dir + "/ovira.html", checkedViewerPage(checkedView(std::move(report), counted, prepText, attempt)));
    return (fs::path(shownDir) / "ovira.html").string();
}

}  // namespace prep
