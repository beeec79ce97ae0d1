// The maps of a checked run's last attempt and of every cavity: capped
// views put back on their planes (hosts::regionView), the windows turned
// into the report's map windows, and the scene of all cavities in the
// structure file's frame. Reads the attempt and its counted points only.
#include "prep/run_maps.h"

#include <cmath>
#include <array>
#include <filesystem>
#include <set>
#include <utility>

#include "companion/files.h"
#include "companion/tool.h"  // Failure
#include "hosts/capped.h"
#include "report/map_files.h"
#include "report/void_map.h"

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

// `view` as `which` shows it: the capped region of `outcome` (its view's
// outcome, null for none), *shown set, or `view` itself.
report::CountedView cappedView(const report::CountedView& view, const ViewOutcome* outcome, CappedViews which,
                               const std::string& runDir, bool* shown) {
    *shown = outcome && outcome->view == view.selector &&
             (outcome->status == report::Status::Capped || (which == CappedViews::WithPockets && outcome->status == report::Status::Pocket));
    if (!*shown) return view;
    long long regionPoints = 0;
    for (const hosts::RegionRun& r : outcome->cappedRegion) regionPoints += r.count;
    report::CountedView region = hosts::regionView(view, outcome->cappedRegion);
    if (points(region) != regionPoints || !onGrid(region))
        throw companion::Failure("the capped region of view " + std::to_string(outcome->view) +
                                     " does not lie on the planes of the folder's run: the folder changed after the "
                                     "checked run; run ovira-prep --run again",
                                 runDir);
    return region;
}

// A view's map volume as the scripts' comments give it: the capped volume
// where the view was capped, else the engine's.
report::MapView mapView(const ViewOutcome& v) {
    report::MapView m;
    m.view = v.view;
    m.volume = report::format3(v.cappedVolume ? *v.cappedVolume : v.volume);
    m.status = report::statusName(v.status);
    m.capped = v.cappedVolume.has_value();
    return m;
}

}  // namespace

report::CountedPoints cappedPoints(const report::CountedPoints& counted, const Attempt& attempt, CappedViews which,
                                   const std::string& runDir, std::vector<bool>* capped) {
    report::CountedPoints out;
    out.engineStatus = counted.engineStatus;
    out.engineError = counted.engineError;
    out.atoms = counted.atoms;
    if (capped) capped->assign(counted.views.size(), false);
    for (size_t k = 0; k < counted.views.size(); ++k) {
        bool shown = false;
        out.views.push_back(cappedView(counted.views[k], k < attempt.views.size() ? &attempt.views[k] : nullptr, which, runDir, &shown));
        if (capped) (*capped)[k] = shown;
    }
    return out;
}

std::vector<std::string> writeRunMaps(const std::string& dir, const Attempt& attempt, const report::Report& report,
                                      const report::CountedPoints& counted, const std::string& format) {
    report::MapScene scene;
    scene.title = report.title;
    scene.step = attempt.step;
    for (const report::AtomReport& atom : report.outlined) scene.lining.insert(atom.number);
    for (size_t k = 0; k < counted.views.size(); ++k) {
        report::MapView v = k < attempt.views.size() ? mapView(attempt.views[k]) : report::MapView{};
        if (k >= attempt.views.size()) v.volume = report::format3(counted.views[k].volume());
        scene.views.push_back(v);
    }
    // The windows are found in the engine's frame, as the map is.
    for (size_t k = 0, listed = attempt.listedWindows(); k < listed; ++k) {  // the crevices of the wall are not shown
        const hosts::Window& w = attempt.windows[k];
        report::MapWindow m;
        for (int a = 0; a < 3; ++a) m.centre[a] = w.centre[static_cast<size_t>(a)];
        m.diameter = w.diameter;
        scene.windows.push_back(m);
    }
    return report::writeMapFiles(dir, cappedPoints(counted, attempt, CappedViews::WithPockets, dir), scene, format);
}

void AllCavityMaps::add(int id, const CheckedResult& checked, size_t chosen, const report::Report& report,
                        const report::CountedPoints& counted, const std::string& format) {
    const Attempt& attempt = checked.attempts[chosen];
    const PreparedRun& run = checked.run;
    Entry e;
    e.title = run.title;
    e.map.id = id;
    const double origin[3] = {run.origin.x, run.origin.y, run.origin.z};
    for (int a = 0; a < 3; ++a) e.map.shift[a] = origin[a];
    if (!counted.views.empty()) {
        // The last view is the one the log reports.
        const std::vector<std::string> names = report::mapFileNames(counted, format);
        const std::string folder = attempt.folder == "." ? "" : attempt.folder + "/";
        e.map.file = "cavity-" + std::to_string(id) + "/" + folder + names.back();
        // Where its map starts, as writeRunMaps laid it out (a capped view's cropped to its region).
        const size_t last = counted.views.size() - 1;
        bool capped = false;
        const report::CountedView shown = cappedView(counted.views[last], last < attempt.views.size() ? &attempt.views[last] : nullptr,
                                                     CappedViews::WithPockets, "cavity-" + std::to_string(id), &capped);
        const report::GridBox box = report::gridBox(shown, capped);
        for (int a = 0; a < 3; ++a) e.map.mapOrigin[a] = box.origin[a];
    }
    if (!attempt.views.empty()) {
        const report::MapView v = mapView(attempt.views.back());
        e.map.volume = v.volume;
        e.map.status = v.status;
    }
    std::vector<char> lining(run.atoms.size(), 0);
    for (const report::AtomReport& a : report.outlined)
        if (a.number >= 1 && static_cast<size_t>(a.number) <= lining.size()) lining[static_cast<size_t>(a.number - 1)] = 1;
    for (size_t n = 0; n < run.atoms.size(); ++n) {
        const PreparedAtom& p = run.atoms[n];
        if (p.role == "guest") continue;  // each run's own dummy guest at its cavity's centre
        Atom atom;
        atom.source = p.source;
        const double xyz[3] = {p.pos.x, p.pos.y, p.pos.z};
        for (int a = 0; a < 3; ++a) {
            atom.key[a] = std::llround(xyz[a] * 1e4);
            atom.atom.xyz[a] = xyz[a];
        }
        atom.atom.name = p.name;
        atom.atom.radius = p.radius;
        atom.atom.type = p.type;
        atom.lining = lining[n] != 0;
        e.atoms.push_back(atom);
    }
    for (size_t k = 0, listed = attempt.listedWindows(); k < listed; ++k) {  // the crevices of the wall are not shown
        const hosts::Window& w = attempt.windows[k];
        report::MapWindow m;
        for (int a = 0; a < 3; ++a) m.centre[a] = w.centre[static_cast<size_t>(a)] + origin[a];
        m.diameter = w.diameter;
        e.windows.push_back(m);
    }
    cavities_[id] = std::move(e);
}

std::vector<std::string> AllCavityMaps::write(const std::string& dir, const std::vector<int>& ids) const {
    report::CavitiesScene scene;
    std::vector<report::CountedAtom> atoms;
    std::set<int> lining;
    std::vector<report::MapWindow> windows;
    std::map<std::pair<int, std::array<long long, 3>>, size_t> seen;  // an atom's place in `atoms`
    for (int id : ids) {
        const auto found = cavities_.find(id);
        if (found == cavities_.end()) continue;
        const Entry& e = found->second;
        if (scene.title.empty()) scene.title = e.title;
        if (!e.map.file.empty()) scene.cavities.push_back(e.map);
        for (const Atom& a : e.atoms) {
            const auto key = std::make_pair(a.source, std::array<long long, 3>{a.key[0], a.key[1], a.key[2]});
            auto [at, added] = seen.emplace(key, atoms.size());
            if (added) atoms.push_back(a.atom);
            if (a.lining) lining.insert(static_cast<int>(at->second) + 1);
        }
        for (const report::MapWindow& w : e.windows) {
            windows.push_back(w);
            scene.windowDiameters.push_back(w.diameter);
        }
    }
    std::string pqr = report::pqrText(atoms, lining, windows);
    // The atoms file says which frame it holds (the runs' PQRs hold their own).
    pqr.replace(0, pqr.find('\n'), "REMARK   ovira-prep every cavity: the atoms in the structure file's frame; charge 0, radius");
    companion::writeAtomically((fs::path(dir) / scene.atomsFile).string(), pqr);
    companion::writeAtomically((fs::path(dir) / "ovira-cavities.pml").string(), report::cavitiesPymolScript(scene));
    companion::writeAtomically((fs::path(dir) / "ovira-cavities.cxc").string(), report::cavitiesChimeraxScript(scene));
    return {scene.atomsFile, "ovira-cavities.pml", "ovira-cavities.cxc"};
}

}  // namespace prep
