// Builds a Report from one run's result record and counted points: the
// run's summary, its atom lists, each view with its planes and status. For
// a folder the run is made here, in memory, on the folder's inputs, and its
// bytes compared with the folder's outputs; prep.json names the atoms.
#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>  // SIZE_MAX
#include <cstdio>
#include <filesystem>
#include <thread>  // the views' occupiable volumes side by side

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "companion/tool.h"
#include "report/exact_volume.h"
#include "report/surface.h"
#include "report/occupiable.h"

namespace fs = std::filesystem;

namespace report {

using companion::Failure;

// Fixed point with three decimals, so 12.3456 becomes "12.346" and 0.0004 becomes "0.000".
// snprintf stops at 63 characters, so a very large value is cut short rather than written past the
// buffer.
std::string format3(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Any value other than 0 and 1 gives "z", so an axis out of range is not noticed here.
const char* axisLetter(int axis) { return axis == 0 ? "x" : axis == 1 ? "y" : "z"; }

// A report without views is ruled out first. Without that test the loop would have nothing to
// reject and an empty report would count as all cavities.
bool Report::allCavities() const {
    if (failed || views.empty()) return false;
    for (const ViewReport& v : views)
        if (!isCavity(v.status)) return false;
    return true;
}

// The mean over the views that have a surface, not over all views: areas of 100 and 104 with a
// third view unmeasured give 102. With none measured the result is -1, which a caller must test
// for before using it as an area.
double Report::surfaceArea() const {
    double sum = 0;
    int measured = 0;
    for (const ViewReport& v : views)
        if (v.hasSurface) sum += v.surfaceArea, ++measured;
    return measured ? sum / measured : -1;
}

// One status for the run, the weakest of its views. The first view that is no cavity decides at
// once; otherwise Capped outranks Clipped, and Clipped outranks Enclosed.
Status Report::status() const {
    if (failed || views.empty()) return Status::NotCounted;
    Status result = Status::Enclosed;
    for (const ViewReport& v : views) {
        if (!isCavity(v.status)) return v.status;
        if (v.status == Status::Capped) result = Status::Capped;
        // Clipped replaces only Enclosed, so a Capped view seen earlier keeps its say: Capped
        // followed by Clipped stays Capped.
        if (v.status == Status::Clipped && result == Status::Enclosed) result = Status::Clipped;
    }
    return result;
}

// The last view stands for the run. The pointer leads into report.views and is invalid once that
// vector grows or the report is gone; it is null for a report without views.
const ViewReport* Report::resultView() const { return views.empty() ? nullptr : &views.back(); }

namespace {

// Removes only spaces and NUL characters at the end, the padding of a fixed-width field. Leading
// spaces and other white space stay, and a string of nothing but padding becomes empty.
std::string trimmedRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// ---- The run as a whole ------------------------------------------------------

void summarise(Report& report, const ovira::Result& result) {
    const ovira::Inputs& in = result.inputs;
    report.title = trimmedRight(in.title);
    report.step = result.gridStep;
    report.fixedRange = in.fixedRange;
    report.guestCircles = in.guestCircles;
    report.mode = in.fixedRange ? "fixed" : "automatic";
    // Any status other than 0 is a failure. addViews, status() and allCavities() all go by this
    // flag, so it must be set before the views are added.
    report.failed = result.status != 0;
    report.error = result.error;
    if (report.failed && report.error.empty()) report.error = "the run ended in a fatal error";
    report.hasLogVolume = !report.failed;
    // The log's "Volume =" line: -1 when area sampling is off.
    report.logVolume = in.areaSampling ? result.volume : -1.0;
    // Empty only when the run failed. A finished run with area sampling off has the text "-1.000".
    report.logVolumeText = report.hasLogVolume ? format3(report.logVolume) : "";
    std::copy(result.range, result.range + 6, report.logRange);
    report.atomCount = static_cast<int>(result.atoms.size());
}

// ---- Atoms ---------------------------------------------------------------------

AtomReport atomReport(const ovira::Result& result, int index, const std::vector<AtomReport>& guests) {
    const ovira::Atom& atom = result.atoms[static_cast<size_t>(index)];
    AtomReport a;
    // Atom numbers count from 1 while the engine's indices count from 0. setAtomAreas and
    // readPrepJson take the one off again, so the three must stay in step.
    a.number = index + 1;
    a.name = trimmedRight(atom.name);
    std::copy(atom.xyz, atom.xyz + 3, a.xyz);
    a.radius = atom.radius;
    for (const AtomReport& g : guests) {
        double d = std::sqrt((a.xyz[0] - g.xyz[0]) * (a.xyz[0] - g.xyz[0]) + (a.xyz[1] - g.xyz[1]) * (a.xyz[1] - g.xyz[1]) +
                             (a.xyz[2] - g.xyz[2]) * (a.xyz[2] - g.xyz[2]));
        // A negative guestDistance means that none has been taken yet, so the first guest sets it
        // and later ones only lower it. The distance runs between the two positions; no radius is
        // subtracted.
        if (a.guestDistance < 0 || d < a.guestDistance) a.guestDistance = d;
    }
    return a;
}

// The log's lists: guests, lining atoms (state 1 or 2), covering atoms
// (state 2), used atoms and bonds; list entries that name no atom are left
// out, as the log leaves them out.
void listAtoms(Report& report, const ovira::Result& result) {
    const int count = static_cast<int>(result.atoms.size());
    auto names = [&](int a) { return a >= 0 && a < count; };
    // The guests come first because the lists below measure their distances to report.guests. They
    // are built with an empty guest list themselves and get the distance 0 afterwards.
    for (int a = 0; a < count; ++a)
        if (result.atoms[static_cast<size_t>(a)].guest) report.guests.push_back(atomReport(result, a, {}));
    for (AtomReport& g : report.guests) g.guestDistance = 0;
    // The lining and covering indices go to atomReport without the names() test used for the used
    // atoms and bonds, so the engine must put only real atoms in them.
    for (int a : result.liningAtoms) report.outlined.push_back(atomReport(result, a, report.guests));
    for (int a : result.coveredAtoms) report.covering.push_back(atomReport(result, a, report.guests));
    for (int a : result.inputs.used)
        if (names(a)) report.used.push_back(atomReport(result, a, report.guests));
    for (const auto& [a, b] : result.inputs.bonds) {
        // A bond is dropped when either end names no atom; half a bond is not kept.
        if (!names(a) || !names(b)) continue;
        LogBond bond;
        bond.nameA = trimmedRight(result.atoms[static_cast<size_t>(a)].name);
        bond.nameB = trimmedRight(result.atoms[static_cast<size_t>(b)].name);
        std::copy(result.atoms[static_cast<size_t>(a)].xyz, result.atoms[static_cast<size_t>(a)].xyz + 3, bond.a);
        std::copy(result.atoms[static_cast<size_t>(b)].xyz, result.atoms[static_cast<size_t>(b)].xyz + 3, bond.b);
        report.bonds.push_back(bond);
    }
}

// ---- Views ---------------------------------------------------------------------

// The view's axes and the range it started with and grew, as the log tells them.
ViewReport viewFrame(const ovira::View& v) {
    // The order is two faces per model axis, low then high, so move.face must lie in 0 to 5 and
    // face / 2 is the axis.
    static const char* const FACES[6] = {"XMIN", "XMAX", "YMIN", "YMAX", "ZMIN", "ZMAX"};
    ViewReport view;
    view.view = v.selector;
    view.axisU = v.axisU, view.axisV = v.axisV, view.axisW = v.axisW;
    const int axes[3] = {v.axisU, v.axisV, v.axisW};
    for (int k = 0; k < 3; ++k) {
        // initialBox is ordered by the view (u, v, w) and initialRange by the model (x, y, z).
        // With axisU = 1, the u pair at 0 and 1 lands at 2 and 3, the places of y.
        view.initialRange[2 * axes[k]] = v.initialBox[2 * k];
        view.initialRange[2 * axes[k] + 1] = v.initialBox[2 * k + 1];
    }
    for (const ovira::RangeMove& move : v.rangeMoves) {
        RangeEvent event;
        event.face = FACES[move.face];
        // For the two Y faces the event tells the value before the move, for the other four the
        // value after it. Making them alike would part the report from the log.
        event.value = move.face == 2 || move.face == 3 ? move.from : move.to;  // as logged
        event.w = move.w;
        view.events.push_back(event);
    }
    return view;
}

// The counted planes of a view and its volume and final box.
void countPlanes(Report& report, ViewReport& view, const ovira::View& v, const CountedView& cv) {
    for (const CountedPlane& plane : cv.planes) {
        PlaneReport pr;
        pr.w = plane.w;
        // Each free point stands for a square of one grid step: 250 points at a step of 0.2 give
        // an area of 10.
        pr.countedArea = plane.freePoints() * report.step * report.step;
        pr.volumeText = format3(plane.area);
        view.planes.push_back(pr);
        // The widest clip circle of all planes is kept for the view. clipR2 is a square, so its
        // root is compared: with 9 and then 16 the radius goes from 3 to 4, and with 16 and then 9
        // it stays 4. A plane with clipR2 of 0 has no say.
        if (plane.clipR2 > 0 && std::sqrt(plane.clipR2) > view.clipR) {
            view.clipped = true;
            view.clipU = plane.clipU, view.clipV = plane.clipV, view.clipR = std::sqrt(plane.clipR2);
        }
        view.outlined = view.outlined || plane.outlined;
    }
    // The volume is the engine's own figure, not a sum over the planes above.
    view.volume = v.volume;
    view.volumeExact = true;
    // back() needs at least one plane; addViews calls countView only when there is one. The u and
    // v limits come from the last plane, and w runs from the view's origin to that plane.
    const CountedPlane& last = cv.planes.back();
    view.finalBox[0] = last.uMin, view.finalBox[1] = last.uMax;
    view.finalBox[2] = last.vMin, view.finalBox[3] = last.vMax;
    view.finalBox[4] = cv.wOrigin, view.finalBox[5] = last.w;
}

// The counted planes, the volumes and the status of a view the run finished.
void countView(Report& report, ViewReport& view, const ovira::View& v, const CountedView& cv,
               const std::vector<CountedAtom>& atoms, std::vector<RegionRun>* regionRuns) {
    // This must come before the rest, because the accessible and occupiable volumes below are
    // copied from view.volume, which it sets.
    countPlanes(report, view, v, cv);
    ViewJudgement j = judgeView(cv, atoms, report.fixedRange, report.guestCircles);
    view.status = j.status;
    view.reason = j.reason;
    view.touchesFaces = j.region.touchesFaces;
    view.beyondRangeVolume = j.beyondRangeVolume;
    view.regionComplete = j.region.complete;
    // The guest and other volumes are point counts times the volume of one grid cell. They and the
    // cut planes are filled only when the region was followed to its end; otherwise they keep
    // their defaults and regionComplete tells so.
    if (j.region.complete) {
        view.guestRegionVolume = j.region.guestPoints * cv.cell();
        view.otherVolume = j.region.otherPoints * cv.cell();
        view.cutPlanes = j.region.cutPlanes;
    }
    if (isCavity(view.status)) {
        view.hasQuantities = true;
        view.accessibleVolume = view.volume;
        // At probe 0 the balls are points: both volumes are the run's, bit for bit.
        view.hasOccupiableVolume = true;
        view.occupiableVolume = view.volume;
        // With a probe above 0 the volume just stored is provisional: addViews replaces it with
        // the measured one when these runs are not empty. At probe 0 the caller's vector stays
        // empty, so no dilation is done.
        if (report.probe > 0) *regionRuns = std::move(j.region.runs);  // measured with the other views' (addViews)
    }
    for (const std::string& w : j.warnings) report.warnings.push_back(w);
    if (!view.cutPlanes.empty())
        report.warnings.push_back("view " + std::to_string(view.view) + ": " + std::to_string(view.cutPlanes.size()) +
                                  " plane(s) from w = " + format3(view.cutPlanes.front()) +
                                  " were counted in a box their free region reaches, which grew only later: "
                                  "their count may stop short at it");
}

// Each atom's area: the mean of its shares over the views that measured the surface.
void setAtomAreas(Report& report, size_t atomCount) {
    // The sum is indexed by atom number less one and divided by the number of measured views, not
    // by the views that list the atom. An atom with 6 in one view and absent from the other gets
    // 3.
    std::vector<double> sum(atomCount, 0.0);
    int measured = 0;
    for (const ViewReport& v : report.views) {
        if (!v.hasSurface) continue;
        ++measured;
        for (const ViewReport::AtomArea& a : v.atomAreas) sum[static_cast<size_t>(a.number - 1)] += a.area;
    }
    // With no measured view the atoms keep the areas they had, and the division below never sees a
    // zero.
    if (!measured) return;
    for (auto* list : {&report.outlined, &report.covering, &report.used, &report.guests})
        for (AtomReport& a : *list)
            if (a.number >= 1 && static_cast<size_t>(a.number) <= sum.size()) a.area = sum[static_cast<size_t>(a.number - 1)] / measured;
}

// The exact areas of the views `exactFor` (report.views[exactReports[e]]),
// the surfaces of those closed on the grid, then each atom's area over
// every view that has a surface.
void measureExact(Report& report, const std::vector<const CountedView*>& exactFor, const std::vector<size_t>& exactReports,
                  const CountedPoints& counted) {
    // The results match exactFor entry by entry, so volumes[e] belongs to
    // report.views[exactReports[e]]. Both vectors must be filled in step by the caller.
    std::vector<ExactVolume> volumes = exactVolumes(exactFor, counted.atoms, report.guestCircles);
    // The surface of a region closed on the grid only: an open one's would be that of the outside.
    std::vector<const CountedView*> surfaceFor;
    // Maps a view's place in exactFor to its place in the shorter surfaceFor; SIZE_MAX marks one
    // without a surface. If the second of three views is passed over, the map reads 0, SIZE_MAX,
    // 1.
    std::vector<size_t> surfaceOf(exactFor.size(), SIZE_MAX);
    for (size_t e = 0; e < exactFor.size(); ++e) {
        const ViewReport& view = report.views[exactReports[e]];
        // A view qualifies as a cavity, or when its region was followed to its end and touches no
        // face, whatever its status.
        if (!isCavity(view.status) && !(view.regionComplete && !view.touchesFaces)) continue;
        surfaceOf[e] = surfaceFor.size();
        surfaceFor.push_back(exactFor[e]);
    }
    std::vector<SurfaceArea> surfaces = surfaceAreas(surfaceFor, counted.atoms);
    for (size_t e = 0; e < volumes.size(); ++e) {
        ViewReport& view = report.views[exactReports[e]];
        // Relies on one exact area per counted plane in the same order, since view.planes was
        // filled from the same planes.
        for (size_t p = 0; p < view.planes.size(); ++p) view.planes[p].exactArea = volumes[e].areas[p];
        view.exactVolume = volumes[e].volume;
        view.hasExactVolume = true;
        if (surfaceOf[e] == SIZE_MAX) continue;
        const SurfaceArea& s = surfaces[surfaceOf[e]];
        if (!s.measured) continue;
        view.hasSurface = true;
        view.surfaceArea = s.contact;
        view.clipSurfaceArea = s.clip;
        view.guestSurfaceArea = s.guest;
        // Guests are left out here because their share is already in guestSurfaceArea, and atoms
        // with no area are not listed.
        for (size_t a = 0; a < s.atoms.size(); ++a)
            if (s.atoms[a] > 0 && !counted.atoms[a].guest) view.atomAreas.push_back({static_cast<int>(a) + 1, s.atoms[a], counted.atoms[a].radius});
    }
    // Runs after the loop and over all of report.views, so views measured in an earlier call count
    // in the mean too.
    setAtomAreas(report, counted.atoms.size());
    // The probe itself is unchanged, but moleculeContactArea is derived from atomAreas, which were
    // filled just now, so it has to be taken again.
    setProbe(report, report.probe);
}

void addViews(Report& report, const ovira::Result& result, const CountedPoints& counted, ExactAreas exact) {
    std::vector<const CountedView*> exactFor;  // the views that get exact areas, and their reports
    std::vector<size_t> exactReports;
    struct Occupiable {
        size_t report;
        const CountedView* view;
        std::vector<RegionRun> runs;
        std::optional<double> volume;
    };
    std::vector<Occupiable> occupiable;  // the cavities' regions to dilate by the probe
    for (size_t k = 0; k < result.views.size(); ++k) {
        const ovira::View& v = result.views[k];
        ViewReport view = viewFrame(v);
        // The counted view is accepted only if it stands at the same place and has the same
        // selector. Otherwise the pointer is null and the view is reported as having no counted
        // plane.
        const CountedView* cv = k < counted.views.size() && counted.views[k].selector == v.selector ? &counted.views[k] : nullptr;
        if (report.failed) {
            view.reason = v.ended ? "the run ended in a fatal error" : "the run ended in a fatal error before this view was done";
        } else if (!result.inputs.areaSampling) {
            view.reason = "area sampling is off in ovira.cnt: there is no volume";
        } else if (!cv || cv->planes.empty()) {
            view.reason = "no plane was counted";
        } else {
            std::vector<RegionRun> runs;
            countView(report, view, v, *cv, counted.atoms, &runs);
            // report.views.size() is the index this view will have once it is pushed at the end of
            // the loop body. An index is kept because growing the vector would invalidate a
            // pointer. exactReports works the same way.
            if (!runs.empty()) occupiable.push_back({report.views.size(), cv, std::move(runs), std::nullopt});
            if (exact == ExactAreas::EveryView || isCavity(view.status)) {
                exactFor.push_back(cv);
                exactReports.push_back(report.views.size());
            }
        }
        report.views.push_back(view);
    }
    // The views' occupiable volumes side by side (each its own region and
    // grid) when their memory together stays within its limit and more
    // than one thread is allowed; else one after the other.
    {
        // The sum covers all regions because all of them would be in memory at the same time when
        // run side by side.
        double memory = 0;
        for (const Occupiable& o : occupiable) memory += occupiableMemory(*o.view, o.runs, report.probe);
        const bool together = memory <= OCCUPIABLE_SIDE_BY_SIDE_LIMIT && ovira::threadsFromEnvironment() != 1;
        // Each call writes only the volume of its own entry, so the threads need no lock as long
        // as occupiable is not resized before they are joined.
        auto measure = [&](size_t k) { occupiable[k].volume = occupiableVolume(*occupiable[k].view, occupiable[k].runs, report.probe); };
        std::vector<std::thread> workers;
        // Starts at 1 because the calling thread measures entry 0 itself once the workers are
        // started. Three regions side by side thus need two extra threads; without threads the
        // order is 1, 2, 0.
        for (size_t k = 1; k < occupiable.size(); ++k) {
            if (together) workers.emplace_back(measure, k);
            else measure(k);
        }
        if (!occupiable.empty()) measure(0);
        // The volumes are read below, so all workers must have ended first. A std::thread
        // destroyed while still joinable would end the program.
        for (std::thread& w : workers) w.join();
    }
    for (const Occupiable& o : occupiable) {
        ViewReport& view = report.views[o.report];
        // When no volume came back, this withdraws the provisional one that countView stored, so
        // that it is not shown as measured.
        view.hasOccupiableVolume = o.volume.has_value();
        view.occupiableVolume = o.volume.value_or(0.0);
        if (!o.volume)
            report.warnings.push_back("view " + std::to_string(view.view) +
                                      ": the occupiable volume was not measured: the region is too wide for its step "
                                      "(the dilation would need more than 256 MiB); run at a coarser step");
    }
    // Needs every view in report.views already, since it reaches them by the indices gathered
    // above.
    measureExact(report, exactFor, exactReports, counted);
    if (report.views.size() > 1 && !report.failed) {
        double low = report.views[0].volume, high = low;
        for (const ViewReport& v : report.views) low = std::min(low, v.volume), high = std::max(high, v.volume);
        // Relative to the smallest volume: 100 and 102 give 0.02, which is above the limit of 0.01
        // and warns of 2.000%. A smallest volume of 0 gives a spread of 0 instead of a division by
        // zero.
        report.spread = low > 0 ? (high - low) / low : 0;
        if (report.spread > 0.01)
            report.warnings.push_back("the views disagree by " + format3(100 * report.spread) + "%: their volumes are not one cavity's");
    }
}

}  // namespace

// Takes each atom's area from its full sphere to the one smaller by the probe; areas on spheres go
// with the square of the radius. An area of 9 at radius 3 with probe 1 becomes 9 * (2/3) * (2/3) =
// 4. The sum is made anew from atomAreas, which stay as they are, so repeated calls do not shrink
// it twice.
void setProbe(Report& report, double probe) {
    report.probe = probe;
    for (ViewReport& v : report.views) {
        double sum = 0;
        for (const ViewReport::AtomArea& a : v.atomAreas) {
            // Written as a negation so that a radius that is not a number is skipped along with
            // zero and negative ones.
            if (!(a.radius > 0)) continue;
            // An atom no larger than the probe adds 0; without the limit its negative difference
            // would be squared into a positive area.
            const double scale = std::max(0.0, a.radius - probe) / a.radius;
            sum += a.area * scale * scale;
        }
        v.moleculeContactArea = sum;
    }
}

namespace {

// ---- The folder ----------------------------------------------------------------

bool isRangeMarker(const Report& report, int number) {
    // The markers are compared with AtomReport::number, so prep.json must give them counted from
    // 1.
    for (int m : report.rangeMarkers)
        if (m == number) return true;
    return false;
}

// The range markers stand on the guest lines, so the engine's guests hold
// them; each atom's distance to the nearest guest is taken again without
// them (a marker lies off the guests' centre, often nearer the wall).
void readRangeMarkers(const nlohmann::json& prep, Report* report) {
    const nlohmann::json* markers = nullptr;
    if (prep.contains("guests") && prep["guests"].is_object() && prep["guests"].contains("range_markers"))
        markers = &prep["guests"]["range_markers"];
    if (!markers || !markers->is_array()) return;
    for (const nlohmann::json& m : *markers)
        if (m.is_number_integer()) report->rangeMarkers.push_back(m.get<int>());
    // Without markers the distances taken in listAtoms already hold.
    if (report->rangeMarkers.empty()) return;
    for (auto* atoms : {&report->outlined, &report->covering, &report->used})
        for (AtomReport& a : *atoms) {
            // The old minimum may have come from a marker and could not be raised by comparing, so
            // it is dropped first. If every guest is a marker, -1 stays. The guests' own list is
            // not visited and keeps its 0.
            a.guestDistance = -1;
            for (const AtomReport& g : report->guests) {
                if (isRangeMarker(*report, g.number)) continue;
                double d = std::sqrt((a.xyz[0] - g.xyz[0]) * (a.xyz[0] - g.xyz[0]) + (a.xyz[1] - g.xyz[1]) * (a.xyz[1] - g.xyz[1]) +
                                     (a.xyz[2] - g.xyz[2]) * (a.xyz[2] - g.xyz[2]));
                if (a.guestDistance < 0 || d < a.guestDistance) a.guestDistance = d;
            }
        }
}

// Adds names to atom lists that must already be filled. Text that is no JSON or lacks the atom
// list leaves a warning, and the report goes on without hasPrepJson.
void readPrepJson(const std::string& prepText, Report* report) {
    nlohmann::json prep;
    try {
        prep = nlohmann::json::parse(prepText);
    } catch (const nlohmann::json::exception& e) {
        report->warnings.push_back("prep.json is not valid JSON (" + std::string(e.what()) + "); atoms are named by ovira's names only");
        return;
    }
    if (!prep.is_object() || prep.value("schema_version", 0) != 1 || !prep.contains("atoms") || !prep["atoms"].is_array()) {
        report->warnings.push_back("prep.json has no schema_version 1 atom list; atoms are named by ovira's names only");
        return;
    }
    const nlohmann::json& list = prep["atoms"];
    report->hasPrepJson = true;
    readRangeMarkers(prep, report);
    // This brings only the contact areas to the file's probe. The occupiable volumes were measured
    // in addViews with the probe given to reportResult, which is why reportTexts asks probeOf
    // beforehand.
    if (prep.contains("radii") && prep["radii"].is_object() && prep["radii"].contains("probe") &&
        prep["radii"]["probe"].is_number() && prep["radii"]["probe"].get<double>() >= 0)
        setProbe(*report, prep["radii"]["probe"].get<double>());
    for (auto* atoms : {&report->outlined, &report->covering, &report->used, &report->guests})
        for (AtomReport& a : *atoms) {
            // Atoms are matched by position alone: number 5 reads list[4]. Number 0 would wrap
            // round to a huge index, hence the test for numbers below 1 beside the one for the
            // list's end.
            size_t k = static_cast<size_t>(a.number - 1);
            if (a.number < 1 || k >= list.size() || !list[k].is_object()) continue;
            const nlohmann::json& p = list[k];
            auto text = [&](const char* key) { return p.contains(key) && p[key].is_string() ? p[key].get<std::string>() : std::string(); };
            a.label = text("label");
            a.element = text("element");
            if (p.contains("residue") && p["residue"].is_object()) {
                const nlohmann::json& r = p["residue"];
                // Joins the parts present with single spaces, such as "ALA A 12", or "ALA 12" when
                // the chain is missing or not a string.
                for (const char* key : {"name", "chain", "seqid"})
                    if (r.contains(key) && r[key].is_string()) a.residue += (a.residue.empty() ? "" : " ") + r[key].get<std::string>();
            }
        }
}

// The probe radius prep.json says the radii hold (radii.probe); 0 when it
// says none or cannot be read (readPrepJson then warns).
double probeOf(const std::string& prepText) {
    // Read separately because the probe is needed before the volumes are measured, while
    // readPrepJson can run only once the atom lists exist. Errors are swallowed here so that the
    // warning is not given twice.
    try {
        nlohmann::json prep = nlohmann::json::parse(prepText);
        const nlohmann::json* probe = prep.is_object() && prep.contains("radii") && prep["radii"].is_object() &&
                                              prep["radii"].contains("probe")
                                          ? &prep["radii"]["probe"]
                                          : nullptr;
        if (probe && probe->is_number() && probe->get<double>() >= 0 && std::isfinite(probe->get<double>()))
            return probe->get<double>();
    } catch (const std::exception&) {
    }
    return 0.0;
}

std::string inFolder(const std::string& runDir, const char* name) { return (fs::path(runDir) / name).string(); }

// A file of the folder is read only when it is a regular file: a pipe or
// a device would block or never end.
void requireFile(const std::string& path, const std::string& missing) {
    // The error code overload keeps a failed lookup from throwing a filesystem error of its own.
    // Links are followed, so a link to a regular file passes.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (fs::is_regular_file(status)) return;
    if (fs::exists(status))
        throw Failure("not a regular file (a folder, pipe or device): the report reads only files; put the run's file here",
                      path);
    throw Failure(missing, path);
}

RunTexts readFolder(const std::string& runDir) {
    RunTexts f;
    std::error_code ec;
    if (!fs::is_directory(runDir, ec)) throw Failure("no such folder; give the folder of a finished run", runDir);
    const std::string logPath = inFolder(runDir, "ovira.log");
    std::error_code logError;
    // Tested apart from requireFile so that a folder never run gets advice of its own. The call
    // below then only has to turn away what is not a regular file.
    if (!fs::exists(fs::status(logPath, logError)))
        throw Failure("no ovira.log here; run ovira in this folder first (it writes ovira.log and ovira.ps)", logPath);
    requireFile(logPath, "");
    for (const char* input : {"ovira.cnt", "ovira.dat"})
        requireFile(inFolder(runDir, input), std::string("the run folder has no ") + input +
                                                 ": the report runs the engine on the run's inputs; put them back, "
                                                 "or run ovira again");
    f.control = companion::readText(inFolder(runDir, "ovira.cnt"));
    f.structure = companion::readText(inFolder(runDir, "ovira.dat"));
    f.log = companion::readText(logPath);
    const std::string psPath = inFolder(runDir, "ovira.ps");
    // A missing drawing is only recorded here; whether it is a failure depends on what the run
    // writes, which compareOutputs knows.
    f.hasDrawing = fs::exists(fs::status(psPath, ec));
    if (f.hasDrawing) {
        requireFile(psPath, "");
        f.drawing = companion::readText(psPath);
    }
    const std::string prepPath = inFolder(runDir, "prep.json");
    // prep.json is optional, so one that is absent or not a regular file is passed over without a
    // message.
    f.hasPrepJson = fs::is_regular_file(prepPath, ec);
    if (f.hasPrepJson) f.prepJson = companion::readText(prepPath);
    return f;
}

// Counts line ends, so a last line without one is not counted.
size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A folder's file that the run wrote differently: a part of the run's bytes
// (the run was stopped) is a failure, anything else a warning naming the
// first line that differs.
bool sameOutput(Report& report, const std::string& path, const std::string& folder, const std::string& run,
                const char* stopped) {
    if (folder == run) return true;
    if (folder.size() < run.size() && run.compare(0, folder.size(), folder) == 0)
        throw Failure(std::string(stopped) + ": the run was stopped or is still running; run ovira again", path,
                      static_cast<int>(lineCount(folder)));
    size_t at = std::mismatch(folder.begin(), folder.begin() + std::min(folder.size(), run.size()), run.begin()).first -
                folder.begin();
    report.warnings.push_back(fs::path(path).filename().string() + " is not what ovira.cnt and ovira.dat give (it differs from line " +
                              std::to_string(lineCount(folder.substr(0, at)) + 1) +
                              " on): it is older than the inputs or was edited; the numbers reported are those of the "
                              "inputs; run ovira again to write it anew");
    return false;
}

void compareOutputs(Report& report, const RunTexts& folder, const ovira::Result& result) {
    const std::string& runDir = report.runDir;
    report.outputsCompared = true;
    report.logMatches = sameOutput(report, inFolder(runDir, "ovira.log"), folder.log, result.log,
                                   "the log ends before its results");
    const bool runDrew = !result.drawing.empty();
    // A finished run without its drawing is an incomplete folder and stops the report; for a
    // failed run a warning is enough.
    if (runDrew && !folder.hasDrawing) {
        if (!report.failed) throw Failure("no ovira.ps beside the log; run ovira in this folder again", inFolder(runDir, "ovira.ps"));
        report.warnings.push_back("ovira.ps is missing: the run writes one; run ovira again");
    } else if (!runDrew && folder.hasDrawing) {
        report.warnings.push_back("ovira.ps is here, but the run writes none: it is older than the inputs; run ovira again");
    } else {
        // When neither side has a drawing they agree, so the flag is true without comparing.
        report.drawingMatches = !runDrew || sameOutput(report, inFolder(runDir, "ovira.ps"), folder.drawing, result.drawing,
                                                       "the drawing ends before its trailer");
    }
}

}  // namespace

ReportedRun runForReport(const ovira::Input& control, const ovira::Input& structure, ovira::RunOptions options) {
    // The planes with their detail in the record: an observer would keep the
    // views of a run from being computed side by side.
    options.planeDetail = true;
    options.planeArcs = false;  // the pictures draw the drawing's own arcs
    // The counted points are taken from the result after the run, so its planes have to be kept
    // until then.
    options.keepPlanes = true;
    ReportedRun run;
    run.result = ovira::run(control, structure, options);
    run.counted = takeCountedPoints(run.result);  // the exact areas need the circles
    return run;
}

Report reportResult(const std::string& runDir, const ovira::Result& result, const CountedPoints& counted, ExactAreas exact,
                    double probe) {
    Report report;
    report.runDir = runDir;
    // The order matters from here on. addViews reads the probe and the step, range and failure
    // flags set by summarise, and the areas it works out are written into the atom lists that
    // listAtoms makes.
    report.probe = probe;
    summarise(report, result);
    listAtoms(report, result);
    addViews(report, result, counted, exact);
    return report;
}

Report reportResult(const std::string& runDir, ovira::Result& result) {
    // The counted points live only until this call returns, so the report may hold no pointer into
    // them.
    return reportResult(runDir, result, takeCountedPoints(result));
}

Report reportTexts(const std::string& runDir, RunTexts folder, CountedPoints* countedOut) {
    ovira::RunOptions options;
    // Both outputs go to memory, so the folder's own log and drawing stay untouched and can be
    // compared with the new ones.
    options.log = options.drawing = ovira::Output::memory();
    options.threads = ovira::threadsFromEnvironment();
    ReportedRun run = runForReport(ovira::Input::ofText(std::move(folder.control)),
                                   ovira::Input::ofText(std::move(folder.structure)), options);
    Report report = reportResult(runDir, run.result, run.counted, ExactAreas::EveryView,
                                 folder.hasPrepJson ? probeOf(folder.prepJson) : 0.0);
    // Outputs that are not the run's come first among the warnings.
    std::vector<std::string> viewWarnings = std::move(report.warnings);
    // A moved-from vector is valid but its content is unspecified, so it is emptied before the
    // comparison adds to it.
    report.warnings.clear();
    compareOutputs(report, folder, run.result);
    report.warnings.insert(report.warnings.end(), viewWarnings.begin(), viewWarnings.end());
    // The pictures draw the run's own drawing records.
    if (!run.result.drawing.empty()) report.drawing = parseDrawing(run.result.drawing, inFolder(runDir, "ovira.ps"));
    if (folder.hasPrepJson) readPrepJson(folder.prepJson, &report);
    // Handed over last, because reportResult above still reads the points.
    if (countedOut) *countedOut = std::move(run.counted);
    return report;
}

Report reportRun(const std::string& runDir, CountedPoints* countedOut) { return reportTexts(runDir, readFolder(runDir), countedOut); }

void completeReport(Report& report, const CountedPoints& counted, const std::string& drawing, const std::string& prepJson) {
    std::vector<const CountedView*> views;  // those ExactAreas::CavitiesOnly passed over
    std::vector<size_t> of;
    // A failed report skips the loop altogether. Otherwise a view is taken when it has planes, no
    // exact volume yet, and a counted view with the same selector at the same place.
    for (size_t k = 0; !report.failed && k < report.views.size() && k < counted.views.size(); ++k) {
        const ViewReport& v = report.views[k];
        if (v.hasExactVolume || v.planes.empty() || counted.views[k].selector != v.view) continue;
        views.push_back(&counted.views[k]);
        of.push_back(k);
    }
    // Each atom's area is averaged again over the earlier and the new views together, so the atom
    // lists do not keep a mean of the first ones only.
    if (!views.empty()) measureExact(report, views, of, counted);
    // The log and the drawing are the files the run itself wrote.
    report.outputsCompared = report.logMatches = report.drawingMatches = true;
    // The path only names the drawing for the parser; the bytes parsed are those passed in.
    if (!drawing.empty()) report.drawing = parseDrawing(drawing, inFolder(report.runDir, "ovira.ps"));
    if (!prepJson.empty()) readPrepJson(prepJson, &report);
}

}  // namespace report
