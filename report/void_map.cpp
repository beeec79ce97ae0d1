// --map: the counted region of every view as a 3-D map, the structure with
// the run's radii and the two viewer scripts. --html: the section viewer
// (report/viewer.cpp). Both take the run that reportRun made and its
// counted points, and refuse a run they cannot trust: inputs missing, a run
// cut short, a fatal run, or outputs that its inputs no longer give.
#include "report/void_map.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "companion/tool.h"
#include "report/counted_points.h"
#include "report/map_files.h"
#include "report/map_scripts.h"
#include "report/report.h"
#include "report/viewer.h"

namespace fs = std::filesystem;

namespace report {

// The report and the counted points come from one call of reportRun, so that checkRun and later
// callers see two halves of the same run. A run that fails the check throws out of here, and no
// half-filled CheckedRun reaches the caller.
CheckedRun readCheckedRun(const std::string& runDir, bool circles) {
    CheckedRun run;
    run.report = reportRun(runDir, &run.counted);
    checkRun(run.report, run.counted);
    // Only the circles are emptied, and only after the check; views and planes keep their number
    // and order, so an index into counted.views still fits the report.
    if (!circles)
        for (CountedView& view : run.counted.views)
            for (CountedPlane& plane : view.planes) plane.circles.clear();
    return run;
}

// The order of the tests decides which message the user gets: a fatal run that counted nothing is
// reported as fatal, not as a run without area sampling. Outputs are judged only when
// outputsCompared is set; a run whose outputs were not compared passes that test.
void checkRun(const Report& report, const CountedPoints& counted) {
    const std::string& runDir = report.runDir;
    const std::string log = (fs::path(runDir) / "ovira.log").string();
    if (report.failed)
        throw companion::Failure("the run ended in a fatal error (" + report.error +
                                     "): it has no volume to show; mend the input and run ovira again",
                                 log);
    if (counted.views.empty())
        throw companion::Failure("area sampling is off in ovira.cnt, so no point was counted and there is no void "
                                 "to show; set the area switch (third field of line 2) to 1 and run ovira again",
                                 (fs::path(runDir) / "ovira.cnt").string());
    // The map shows the folder's run: its outputs must be those of its inputs.
    if (report.outputsCompared && !(report.logMatches && report.drawingMatches))
        throw companion::Failure("ovira.log and ovira.ps are not what ovira.cnt and ovira.dat give: they changed "
                                 "since the run; run ovira again",
                                 log);
}

// The names follow the order of counted.views, so names[k] belongs to view k. With format dx, a
// lone view gives ovira-void.dx, while selector 2 among three gives ovira-void-view2.dx. The
// format goes in unchecked; callers test it first.
std::vector<std::string> mapFileNames(const CountedPoints& counted, const std::string& format) {
    std::vector<std::string> names;
    for (const CountedView& view : counted.views)
        names.push_back(counted.views.size() == 1 ? "ovira-void." + format
                                                  : "ovira-void-view" + std::to_string(view.selector) + "." + format);
    return names;
}

namespace {

// Runs `work`, prints what stopped it as "ovira-report: file: error: ..."
// (the run folder when the failure names no file) and gives the status.
template <class Work>
int reported(const std::string& runDir, Work&& work) {
    // Failure has its own handler because it carries a file and a line to print; other standard
    // exceptions are blamed on the run folder.
    try {
        work();
        return companion::ExitOk;
    } catch (const companion::Failure& f) {
        companion::printError(f.what(), f.file.empty() ? runDir : f.file, f.line);
    } catch (const std::exception& e) {
        companion::printError(e.what(), runDir);
    }
    // Reached only after a handler has printed its message, since success returns from inside the
    // try.
    return companion::ExitFailure;
}

}  // namespace

// The scene is taken by value: the selectors and file names filled in below are for the scripts
// and do not reach the caller's copy.
std::vector<std::string> writeMapFiles(const std::string& dir, const CountedPoints& counted, MapScene scene,
                                       const std::string& format) {
    // This test must stay ahead of the writing loop, whose last branch takes any format other than
    // cube and dx for ccp4.
    if (format != "cube" && format != "ccp4" && format != "dx")
        throw companion::Failure("unknown map format '" + format + "'; use cube, ccp4 or dx");
    // A mismatch is a mistake of the calling code, not of the run, hence logic_error; without the
    // test, scene.views[k] could be read past its end.
    if (scene.views.size() != counted.views.size())
        throw std::logic_error("writeMapFiles: one scene view per counted view");
    std::vector<VoidGrid> grids;
    for (size_t k = 0; k < counted.views.size(); ++k) {
        grids.push_back(voidGrid(counted.views[k], MAP_POINT_LIMIT, scene.views[k].capped));
        // The flag is stored on the grid as well, because the dx and ccp4 writers are given the
        // grid but not the scene.
        grids.back().capped = scene.views[k].capped;
    }
    std::vector<std::string> names = mapFileNames(counted, format);
    for (size_t k = 0; k < grids.size(); ++k) {
        const int selector = counted.views[k].selector;
        std::string path = (fs::path(dir) / names[k]).string();
        std::string title = scene.title + " | ovira view " + std::to_string(selector);
        if (format == "cube")
            companion::writeAtomically(path, cubeText(grids[k], counted.atoms, title));
        else if (format == "dx")
            companion::writeAtomically(path, dxText(grids[k], title));
        else
            writeCcp4(grids[k], path);
        // Must be set before the scripts are made from the scene further down. The file name is
        // stored without the folder, so it does not depend on where `dir` lies.
        scene.views[k].view = selector;
        scene.views[k].file = names[k];
    }
    companion::writeAtomically((fs::path(dir) / "ovira-atoms.pqr").string(),
                               pqrText(counted.atoms, scene.lining, scene.windows));
    companion::writeAtomically((fs::path(dir) / "ovira-view.pml").string(), pymolScript(scene));
    companion::writeAtomically((fs::path(dir) / "ovira-view.cxc").string(), chimeraxScript(scene));
    for (const char* name : {"ovira-atoms.pqr", "ovira-view.pml", "ovira-view.cxc"}) names.push_back(name);
    return names;
}

namespace {

// The origin that the folder's prep.json gives its frame (ovira's computing
// frame is the file's less it); none when the record is missing or holds none.
std::optional<std::array<double, 3>> frameOrigin(const std::string& runDir) {
    const fs::path prep = fs::path(runDir) / "prep.json";
    std::error_code error;
    // The error_code form returns false instead of throwing when the path cannot be examined, so
    // that case too counts as no record.
    if (!fs::is_regular_file(prep, error)) return std::nullopt;
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
    // line turns into "no origin".
    const nlohmann::json json = nlohmann::json::parse(companion::readText(prep.string()), nullptr, false);
    if (json.is_discarded() || !json.contains("frame") || !json["frame"].is_object()) return std::nullopt;
    // A missing origin becomes a JSON null, which fails the array test below. The reference keeps
    // the returned temporary alive until the function ends.
    const nlohmann::json& origin = json["frame"].value("origin", nlohmann::json());
    if (!origin.is_array() || origin.size() != 3) return std::nullopt;
    std::array<double, 3> o{};
    for (size_t a = 0; a < 3; ++a) {
        // One component that is not a number drops the whole origin, so a partly filled one is
        // never returned.
        if (!origin[a].is_number()) return std::nullopt;
        o[a] = origin[a].get<double>();
    }
    return o;
}

}  // namespace

// The work runs inside reported, so a Failure from the checks or from the writing becomes a
// printed message and a failure status.
int writeVoidMaps(const Report& report, const CountedPoints& counted, const std::string& format) {
    const std::string& runDir = report.runDir;
    return reported(runDir, [&] {
        // Tested here as well as in writeMapFiles, so that a wrong format is named before the run
        // is judged or a scene built.
        if (format != "cube" && format != "ccp4" && format != "dx")
            throw companion::Failure("unknown map format '" + format + "'; use cube, ccp4 or dx");
        checkRun(report, counted);
        MapScene scene;
        scene.title = report.title;
        scene.step = report.step;
        for (const AtomReport& atom : report.outlined) scene.lining.insert(atom.number);
        // View k of the report is paired with view k of the counted points by index alone.
        // Selector and file name are left for writeMapFiles to fill; capped is false because these
        // planes hold the counted region.
        for (size_t k = 0; k < counted.views.size(); ++k)
            scene.views.push_back({0, "", format3(report.views[k].volume), statusName(report.views[k].status), false});
        bool capped = false;  // a cap closed some view: its counted region is not the cavity
        for (const ViewReport& v : report.views) capped = capped || v.status == Status::Capped || v.status == Status::Pocket;
        // Without a usable origin the windows are left out and the maps are still written, since
        // unshifted centres would lie in the wrong frame.
        if (report.capFromRecord && !report.windows.empty()) {
            // The record gives the windows in the input file's frame.
            if (const auto origin = frameOrigin(runDir)) {
                for (const WindowReport& w : report.windows) {
                    MapWindow m;
                    // Subtracting the origin moves the centre into the computing frame: 12.5 in
                    // the file with an origin of 10.0 becomes 2.5. The diameter is a length and
                    // needs no shift.
                    for (int a = 0; a < 3; ++a) m.centre[a] = w.centre[a] - (*origin)[static_cast<size_t>(a)];
                    m.diameter = w.diameter;
                    scene.windows.push_back(m);
                }
            }
        }
        std::vector<std::string> names = writeMapFiles(runDir, counted, scene, format);
        std::string list;
        for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
        std::printf("wrote %s\n", list.c_str());
        std::fflush(stdout);
        // The warning comes after the files are written and leaves the status at success. It needs
        // both a cap from the record and a view whose status is Capped or Pocket.
        if (report.capFromRecord && capped)
            companion::printWarning("the map is the counted region, which runs on through the windows that the cap "
                                    "closes; ovira-prep --run --map FORMAT writes the map of the capped cavity",
                                    runDir);
    });
}

// The page is built completely in memory before writeAtomically is called, so a failure while
// building it leaves an earlier ovira.html as it was.
int writeViewer(const Report& report, const CountedPoints& counted) {
    return reported(report.runDir, [&] {
        checkRun(report, counted);
        companion::writeAtomically((fs::path(report.runDir) / "ovira.html").string(), viewerPage(report, counted));
        std::printf("wrote ovira.html\n");
        std::fflush(stdout);
    });
}

}  // namespace report
