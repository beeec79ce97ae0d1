#include "prep/checked_viewer.h"

#include <filesystem>

#include "companion/files.h"
#include "companion/tool.h"
#include "hosts/capped.h"  // regionView
#include "report/run_record.h"
#include "report/viewer.h"

namespace fs = std::filesystem;

namespace prep {

namespace {

long long points(const report::CountedView& view) {
    long long n = 0;
    for (const report::CountedPlane& p : view.planes)
        for (const report::FreeRun& r : p.runs) n += r.count;
    return n;
}

// Every run of the region inside its plane's grid lines and points.
bool onGrid(const report::CountedView& view) {
    for (const report::CountedPlane& p : view.planes)
        for (const report::FreeRun& r : p.runs)
            if (r.line < 0 || r.line >= p.lines || r.firstPoint < 0 || r.count < 1 || r.firstPoint + r.count > p.points) return false;
    return true;
}

}  // namespace

report::CountedPoints withCappedRegion(const report::CountedPoints& counted, const Attempt& attempt,
                                       const std::string& runDir, std::vector<bool>* capped) {
    report::CountedPoints out = counted;
    capped->assign(out.views.size(), false);
    for (size_t k = 0; k < out.views.size() && k < attempt.views.size(); ++k) {
        const ViewOutcome& v = attempt.views[k];
        if (v.status != report::Status::Capped || v.view != out.views[k].selector) continue;
        long long regionPoints = 0;
        for (const hosts::RegionRun& r : v.cappedRegion) regionPoints += r.count;
        report::CountedView region = hosts::regionView(out.views[k], v.cappedRegion);
        if (points(region) != regionPoints || !onGrid(region))
            throw companion::Failure("the capped region of view " + std::to_string(v.view) +
                                         " does not lie on the planes of the folder's run: the folder changed after the "
                                         "checked run; run ovira-prep --run again",
                                     runDir);
        out.views[k] = std::move(region);
        (*capped)[k] = true;
    }
    return out;
}

CheckedView checkedView(report::Report report, const report::CountedPoints& counted, const std::string& prepText,
                        const Attempt& attempt) {
    CheckedView view;
    if (report.hasPrepJson) report::applyRunRecord(report, prepText);
    view.counted = withCappedRegion(counted, attempt, report.runDir, &view.capped);
    view.report = std::move(report);
    return view;
}

std::string checkedViewerPage(const CheckedView& view) { return report::viewerPage(view.report, view.counted, view.capped); }

std::string writeCheckedViewer(const std::string& runDir, const Attempt& attempt) {
    const std::string dir = (fs::path(runDir) / attempt.folder).lexically_normal().string();
    report::CountedPoints counted;
    report::Report report = report::reportRun(dir, &counted);
    if (report.failed || counted.views.empty())
        throw companion::Failure("the run has no counted points to show (a fatal run, or area sampling off)", dir);
    // The record of the checked run is the run folder's prep.json.
    const std::string prepText = companion::readText((fs::path(runDir) / "prep.json").string());
    const std::string page = checkedViewerPage(checkedView(std::move(report), counted, prepText, attempt));
    const std::string path = (fs::path(dir) / "ovira.html").string();
    companion::writeAtomically(path, page);
    return path;
}

}  // namespace prep
