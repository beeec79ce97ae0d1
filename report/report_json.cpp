/*
 * Turns a finished Report into one JSON document and writes it into the run's folder. reportJson
 * builds the whole tree from the report without changing it; the small helpers shape atoms,
 * windows and the quantities, and writeReportJson serialises the tree. Values that were not
 * measured become null, so a reader can tell them from a measured zero, while lists with no
 * entries stay empty arrays. The same quantities block serves the overall result and each view, so
 * the two read alike.
 */
#include "report/report_json.h"

#include <filesystem>

#include "companion/files.h"
#include "companion/tool.h"

namespace report {

namespace {

// Reads three doubles from p, so the caller must pass an array of at least that length.
nlohmann::json xyz(const double* p) { return nlohmann::json::array({p[0], p[1], p[2]}); }

// The sentinels of AtomReport end here: a negative distance or area and an empty label, element or
// residue become null. A distance or area of exactly 0 stays a number, since the tests are >= 0.
nlohmann::json atomJson(const AtomReport& a) {
    nlohmann::json j = {{"number", a.number}, {"name", a.name}, {"position", xyz(a.xyz)}, {"radius", a.radius}};
    j["guest_distance"] = a.guestDistance >= 0 ? nlohmann::json(a.guestDistance) : nlohmann::json();
    auto orNull = [](const std::string& s) { return s.empty() ? nlohmann::json() : nlohmann::json(s); };
    j["label"] = orNull(a.label);
    j["element"] = orNull(a.element);
    j["residue"] = orNull(a.residue);
    j["area"] = a.area >= 0 ? nlohmann::json(a.area) : nlohmann::json();
    return j;
}

// Starting from array() matters: a default json value is null, and an empty list would then be
// written as null instead of [].
nlohmann::json atoms(const std::vector<AtomReport>& list) {
    nlohmann::json j = nlohmann::json::array();
    for (const AtomReport& a : list) j.push_back(atomJson(a));
    return j;
}

}  // namespace

// Gives only the window's size, place and rim; the cap's normal, radius and run-frame disc are
// left out. The centre is therefore in the input file's frame.
nlohmann::json windowJson(const WindowReport& w) {
    nlohmann::json rim = nlohmann::json::array();
    for (const std::string& label : w.rimAtoms) rim.push_back(label);
    return {{"diameter", w.diameter}, {"centre", xyz(w.centre)}, {"rim_atoms", rim}};
}

// `view` may be null, and `status` is passed apart from it because the overall result joins one
// view's volumes with the status of all. For example, when view 1 is neither a cavity nor a pocket
// but view 3 supplies the result, the status of view 1 makes both volumes null even if view 3 has
// quantities.
nlohmann::json quantitiesJson(const ViewReport* view, Status status, double probe, const std::string& cap,
                              const std::vector<WindowReport>& windows) {
    // A pocket's dent has volumes too (from the checked run's record), though it is no cavity.
    const bool cavity = view && (isCavity(status) || status == Status::Pocket) && view->hasQuantities;
    nlohmann::json j;
    j["status"] = statusName(status);
    j["cavity"] = isCavity(status);
    // The flag already includes the null test on `view`, so the pointer is followed only when it
    // is set. A pocket can thus have a volume here beside "cavity": false.
    j["accessible_volume"] = cavity ? nlohmann::json(view->accessibleVolume) : nlohmann::json();
    j["occupiable_volume"] = cavity && view->hasOccupiableVolume ? nlohmann::json(view->occupiableVolume) : nlohmann::json();
    j["probe"] = probe;
    j["cap"] = cap;
    j["windows"] = nlohmann::json::array();  // the windows a cap closed: none without one
    for (const WindowReport& w : windows) j["windows"].push_back(windowJson(w));
    return j;
}

nlohmann::json reportJson(const Report& r) {
    nlohmann::json j;
    j["schema_version"] = OVIRA_JSON_SCHEMA_VERSION;
    j["program"] = "ovira-report";
    j["version"] = companion::version();
    j["libraries"] = {{"nlohmann_json", std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
                                            std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
                                            std::to_string(NLOHMANN_JSON_VERSION_PATCH)}};
    j["title"] = r.title;
    j["step"] = r.step;
    j["mode"] = r.mode;
    j["guest_circles"] = r.guestCircles;
    j["completed"] = !r.failed;
    j["error"] = r.failed ? nlohmann::json(r.error) : nlohmann::json();
    // Null means that the log gave no volume; the log's own -1, for a run without sampling, passes
    // through as a number.
    j["log_volume"] = r.hasLogVolume ? nlohmann::json(r.logVolume) : nlohmann::json();
    j["log_volume_text"] = r.hasLogVolume ? nlohmann::json(r.logVolumeText) : nlohmann::json();
    // In these nested braces nlohmann::json makes an object of a list whose elements are all pairs
    // led by a string. A pair of numbers has no such key and stays a two-element array, giving
    // {"x": [low, high], ...}.
    j["log_range"] = {{"x", {r.logRange[0], r.logRange[1]}}, {"y", {r.logRange[2], r.logRange[3]}}, {"z", {r.logRange[4], r.logRange[5]}}};
    j["atom_count"] = r.atomCount;
    j["all_cavities"] = r.allCavities();
    // A spread needs two views to compare; with fewer, the field's default 0 would look like
    // perfect agreement.
    j["view_spread"] = r.views.size() > 1 ? nlohmann::json(r.spread) : nlohmann::json();
    j["surface_area"] = r.surfaceArea() >= 0 ? nlohmann::json(r.surfaceArea()) : nlohmann::json();
    j["probe"] = r.probe;
    // The result: the view whose volume the log reports, with the status of them all.
    // With a cap: every window of it, the largest first, as prep.json's result.
    j["result"] = quantitiesJson(r.resultView(), r.status(), r.probe, r.cap, r.windows);
    // Added after the block is assigned, since that assignment replaces the whole "result" value.
    // front() is the largest window only because Report::windows is kept largest first.
    j["result"]["pore_limiting_diameter"] = r.windows.empty() ? nlohmann::json() : nlohmann::json(r.windows.front().diameter);
    j["cap_measured"] = r.capFromRecord ? nlohmann::json(r.capHow) : nlohmann::json();
    nlohmann::json views = nlohmann::json::array();
    for (const ViewReport& v : r.views) {
        nlohmann::json view;
        view["view"] = v.view;
        view["axis"] = {{"u", axisLetter(v.axisU)}, {"v", axisLetter(v.axisV)}, {"w", axisLetter(v.axisW)},
                        {"w_index", v.axisW}};
        // The view holds indices, resolved here against the report's list; an index outside it is
        // skipped. With three windows, indices {0, 2, 5} give the first and the third.
        std::vector<WindowReport> closing;  // the windows whose caps close this view
        for (int w : v.windows)
            if (w >= 0 && static_cast<size_t>(w) < r.windows.size()) closing.push_back(r.windows[static_cast<size_t>(w)]);
        // update merges the block's keys into the object, keeping "view" and "axis" set above. It
        // would overwrite a key of the same name, so view-specific values that must win belong
        // after it.
        view.update(quantitiesJson(&v, v.status, r.probe, r.cap, closing));
        view["cavity"] = isCavity(v.status);
        view["reason"] = v.reason;
        view["volume"] = v.volume;
        view["volume_exact"] = v.volumeExact;
        view["exact_area_volume"] = v.hasExactVolume ? nlohmann::json(v.exactVolume) : nlohmann::json();
        // The fill stops at the first face an open region reaches: its size is then not known.
        view["guest_region_volume"] = v.regionComplete ? nlohmann::json(v.guestRegionVolume) : nlohmann::json();
        view["other_volume"] = v.regionComplete ? nlohmann::json(v.otherVolume) : nlohmann::json();
        view["beyond_range_volume"] = v.beyondRangeVolume;
        // One flag governs these areas together: without a measured surface their default zeros
        // must not be published as results.
        auto measured = [&](double value) { return v.hasSurface ? nlohmann::json(value) : nlohmann::json(); };
        view["surface_area"] = measured(v.surfaceArea);
        view["clip_surface_area"] = measured(v.clipSurfaceArea);
        // Needs its own flag too, as the caps' part exists only for a capped view.
        view["cap_surface_area"] = v.hasSurface && v.hasCapSurface ? nlohmann::json(v.capSurfaceArea) : nlohmann::json();
        view["guest_surface_area"] = measured(v.guestSurfaceArea);
        view["molecular_contact_area"] = measured(v.moleculeContactArea);
        nlohmann::json areas = nlohmann::json::array();
        for (const ViewReport::AtomArea& a : v.atomAreas) areas.push_back({{"number", a.number}, {"area", a.area}});
        // An empty array says that the surface was measured and no atom had a share; null says
        // that it was not measured.
        view["atom_areas"] = v.hasSurface ? areas : nlohmann::json();
        view["initial_range"] = {{"x", {v.initialRange[0], v.initialRange[1]}},
                                 {"y", {v.initialRange[2], v.initialRange[3]}},
                                 {"z", {v.initialRange[4], v.initialRange[5]}}};
        // Unlike the initial range, this box is in the view's own u, v, w; "axis" above tells
        // which model axis each one is. Without counted planes the box holds only its defaults,
        // hence null.
        view["final_box"] = v.planes.empty() ? nlohmann::json()
                                             : nlohmann::json({{"u", {v.finalBox[0], v.finalBox[1]}},
                                                               {"v", {v.finalBox[2], v.finalBox[3]}},
                                                               {"w", {v.finalBox[4], v.finalBox[5]}}});
        nlohmann::json events = nlohmann::json::array();
        for (const RangeEvent& e : v.events) events.push_back({{"face", e.face}, {"value", e.value}, {"plane_w", e.w}});
        view["range_growth"] = events;
        nlohmann::json planes = nlohmann::json::array();
        // Planes keep their order by w. Whether exact areas exist is decided for the whole view,
        // so either every plane of it has one or none does.
        for (const PlaneReport& p : v.planes)
            planes.push_back({{"w", p.w}, {"area", p.countedArea},
                              {"exact_area", v.hasExactVolume ? nlohmann::json(p.exactArea) : nlohmann::json()},
                              {"volume_text", p.volumeText}});
        view["planes"] = planes;
        views.push_back(view);
    }
    j["views"] = views;
    j["guests"] = atoms(r.guests);
    j["outlined_atoms"] = atoms(r.outlined);
    j["covering_atoms"] = atoms(r.covering);
    j["used_atoms"] = atoms(r.used);
    nlohmann::json bonds = nlohmann::json::array();
    for (const LogBond& b : r.bonds)
        bonds.push_back({{"a", {{"name", b.nameA}, {"position", xyz(b.a)}}}, {"b", {{"name", b.nameB}, {"position", xyz(b.b)}}}});
    j["bonds"] = bonds;
    // Does the folder hold what its inputs give? null when the report did not look.
    j["outputs_match"] = r.outputsCompared ? nlohmann::json({{"ovira.log", r.logMatches}, {"ovira.ps", r.drawingMatches}})
                                           : nlohmann::json();
    j["warnings"] = r.warnings;
    j["prep_json"] = r.hasPrepJson;
    return j;
}

// The tree is built and dumped before the write is called, so an exception there leaves the
// folder's ovira.json untouched. Titles and atom names come from input files and may hold bytes
// that are not UTF-8: the `replace` handler puts U+FFFD in their place, where the default strict
// handler would throw. With ensure_ascii false, other non-ASCII text is written as it is.
void writeReportJson(const Report& report) {
    companion::writeAtomically((std::filesystem::path(report.runDir) / "ovira.json").string(), reportJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace report
