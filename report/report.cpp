// Builds a Report from the run folder: the log and the drawing give the
// numbers the user saw, the engine run again on a scratch copy of the inputs
// gives the counted points (the guests' region, the exact areas).
#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "companion/tool.h"
#include "engine/engine.h"  // repeatedSum: the engine's own sum of equal cells
#include "input/readers.h"  // readControlLine: the control file's own line reader
#include "model/model.h"
#include "report/guest_region.h"
#include "report/section_area.h"

namespace fs = std::filesystem;

namespace report {

using companion::Failure;

const char* statusName(Status status) {
    switch (status) {
        case Status::Enclosed: return "enclosed";
        case Status::Escaped: return "escaped";
        case Status::NotReached: return "not reached";
        case Status::OpenHost: return "open host";
        case Status::FixedBox: return "fixed box";
        case Status::NotCounted: return "not counted";
    }
    return "?";
}

bool isCavity(Status status) { return status == Status::Enclosed; }

std::string format3(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

const char* axisLetter(int axis) { return axis == 0 ? "x" : axis == 1 ? "y" : "z"; }

bool Report::allCavities() const {
    if (failed || views.empty()) return false;
    for (const ViewReport& v : views)
        if (!isCavity(v.status)) return false;
    return true;
}

namespace {

// The range's faces cut the guests' region: it still counts as enclosed when
// it closes within this many steps beyond them and loses at most this part.
constexpr int EXTENSION_STEPS = 10;
constexpr double SLIVER_FRACTION = 0.005;

// The fixed-range switch: the second field of the control file's second
// line, read with the engine's own line reader and scan.
bool readFixedRange(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) throw Failure("cannot read the control file", path);
    auto m = std::make_unique<Model>();
    readControlLine(*m, file);
    readControlLine(*m, file);
    std::fclose(file);
    int view = 0, fixed = 0;
    std::sscanf(m->lineBuffer, "%7d%7d", &view, &fixed);
    return fixed != 0;
}

// A plane's contribution rebuilt from its "%7.3f" record: the count n that
// gives the text, summed as the engine adds it cell by cell. Exact only
// when the cell is at least the text's last digit, so that n is unique.
bool planeFromRecord(const std::string& text, double value, double cell, double* plane) {
    if (!(cell >= 0.000999999)) return false;
    double n = std::round(value / cell);
    if (!(n >= 0 && n < 1e9)) return false;
    const double sum = repeatedSum(cell, static_cast<long long>(n));
    if (format3(sum) != text) return false;
    *plane = sum;
    return true;
}

Section sectionOf(const CountedPlane& p, double step) {
    // The box the grid stands for: each grid point a square of side step
    // centred on it, so a plane free everywhere has the counted area.
    Section s;
    s.uLow = p.uMin - 0.5 * step;
    s.uHigh = p.uMin + (p.lines - 1) * step + 0.5 * step;
    s.vLow = p.vMin - 0.5 * step;
    s.vHigh = p.vMin + (p.points - 1) * step + 0.5 * step;
    if (p.lines <= 0 || p.points <= 0) s.uHigh = s.uLow;
    s.clipped = p.clipR2 > 0;
    s.clip = {p.clipU, p.clipV, std::sqrt(std::max(0.0, p.clipR2))};
    for (const PlaneCircle& c : p.circles) s.blockers.push_back({c.u, c.v, c.r});
    return s;
}

// The slice of the spheres at w between two counted planes, in the lower
// plane's box and clip circle: the circles as the engine's slicing forms them
// (radius² = R² − (w − centre)², kept when positive).
Section sliceBetween(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles,
                     const CountedPlane& low, const CountedPlane& high, double w) {
    Section s = sectionOf(low, view.step);
    s.blockers.clear();
    for (const CountedAtom& a : atoms) {
        if (a.guest && !guestCircles) continue;
        double d = w - a.xyz[view.axisW];
        double r2 = a.radius * a.radius - d * d;
        if (r2 > 0) s.blockers.push_back({a.xyz[view.axisU], a.xyz[view.axisV], std::sqrt(r2)});
    }
    // The clip circle's r² is quadratic in w: R² − (w − c)²; c from the two planes.
    if (low.clipR2 > 0 && high.clipR2 > 0) {
        double c = 0.5 * (low.w + high.w) - (low.clipR2 - high.clipR2) / (2 * (high.w - low.w));
        double r2 = low.clipR2 + (low.w - c) * (low.w - c) - (w - c) * (w - c);
        s.clipped = true;
        s.clip.r = std::sqrt(std::max(0.0, r2));
    } else {
        s.clipped = false;
    }
    return s;
}

}  // namespace

double volumeFromRecords(const DrawingView& view, double step, bool* exact) {
    const double cell = step * step * step;
    double total = 0.0;
    bool all = true, any = false;
    for (const PlanePass& pass : view.passes) {
        if (!pass.counted) continue;
        any = true;
        double plane = pass.volume;
        all = planeFromRecord(pass.volumeText, pass.volume, cell, &plane) && all;
        total = total + plane;
    }
    *exact = all && any;
    return total;
}

// Across the planes, Simpson's rule on each pair of neighbouring counted
// planes with the exact area of the slice halfway between them; each end of
// a run of neighbouring planes adds half a slab, as the count's slabs do.
// The counted volume is the rectangle (= trapezoid) rule on the planes; the
// added midpoints raise its order where the area is smooth.
double integrateExactAreas(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles,
                           const std::vector<PlaneReport>& planes) {
    const double h = view.step;
    double volume = 0;
    for (size_t p = 0; p < view.planes.size(); ++p) {
        bool joinsNext = p + 1 < view.planes.size() && view.planes[p + 1].index == view.planes[p].index + 1;
        bool joinsPrevious = p > 0 && view.planes[p - 1].index + 1 == view.planes[p].index;
        if (!joinsPrevious) volume += 0.5 * h * planes[p].exactArea;
        if (!joinsNext) {
            volume += 0.5 * h * planes[p].exactArea;
            continue;
        }
        const CountedPlane& low = view.planes[p];
        const CountedPlane& high = view.planes[p + 1];
        double mid = exactFreeArea(sliceBetween(view, atoms, guestCircles, low, high, 0.5 * (low.w + high.w)));
        volume += h / 6 * (planes[p].exactArea + 4 * mid + planes[p + 1].exactArea);
    }
    return volume;
}

namespace {

void readPrepJson(const std::string& path, Report* report, std::vector<AtomReport*> atoms) {
    nlohmann::json prep;
    try {
        prep = nlohmann::json::parse(companion::readText(path));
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
    for (AtomReport* a : atoms) {
        size_t k = static_cast<size_t>(a->number - 1);
        if (a->number < 1 || k >= list.size() || !list[k].is_object()) continue;
        const nlohmann::json& p = list[k];
        auto text = [&](const char* key) { return p.contains(key) && p[key].is_string() ? p[key].get<std::string>() : std::string(); };
        a->label = text("label");
        a->element = text("element");
        if (p.contains("residue") && p["residue"].is_object()) {
            const nlohmann::json& r = p["residue"];
            for (const char* key : {"name", "chain", "seqid"})
                if (r.contains(key) && r[key].is_string()) a->residue += (a->residue.empty() ? "" : " ") + r[key].get<std::string>();
        }
    }
}

}  // namespace

Report reportRun(const std::string& runDir, CountedPoints* countedOut) {
    Report report;
    report.runDir = runDir;
    const std::string logPath = (fs::path(runDir) / "ovira.log").string();
    const std::string psPath = (fs::path(runDir) / "ovira.ps").string();
    std::error_code ec;
    if (!fs::is_directory(runDir, ec)) throw Failure("no such folder; give the folder of a finished run", runDir);
    if (!fs::is_regular_file(logPath, ec))
        throw Failure("no ovira.log here; run ovira in this folder first (it writes ovira.log and ovira.ps)", logPath);
    RunLog log = parseLog(companion::readText(logPath), logPath);
    if (!log.hasResults)
        throw Failure("the log ends before its results: the run was stopped or is still running; run ovira again", logPath,
                      static_cast<int>(splitLines(companion::readText(logPath)).size()));
    report.failed = !log.hasVolume;
    Drawing drawing;
    bool haveDrawing = fs::is_regular_file(psPath, ec);
    if (haveDrawing) {
        drawing = parseDrawing(companion::readText(psPath), psPath);
        if (!drawing.complete)
            throw Failure("the drawing ends before its trailer: the run was stopped or is still running; run ovira again", psPath);
    } else if (!report.failed) {
        throw Failure("no ovira.ps beside the log; run ovira in this folder again", psPath);
    }
    report.step = log.step;
    report.hasLogVolume = log.hasVolume;
    report.logVolume = log.volume;
    report.logVolumeText = log.volumeText;
    std::copy(log.range, log.range + 6, report.logRange);
    report.atomCount = static_cast<int>(log.atoms.size());
    report.error = drawing.errorMessage;
    if (!drawing.views.empty()) report.title = drawing.views.front().title;
    const std::string cntPath = (fs::path(runDir) / "ovira.cnt").string();
    if (fs::is_regular_file(cntPath, ec)) report.fixedRange = readFixedRange(cntPath);
    report.mode = report.fixedRange ? "fixed" : "automatic";

    // The engine again, on a copy of the inputs, for the counted points.
    CountedPoints counted;
    bool haveCounts = false;
    if (!report.failed) {
        counted = countPoints(runDir);
        haveCounts = counted.engineStatus == 0;
        if (!haveCounts) report.warnings.push_back("run again on its inputs the engine stopped: " + counted.engineError);
    } else {
        try {
            counted = countPoints(runDir, false);
            if (report.error.empty() && counted.engineError.rfind("#Error:", 0) == 0) report.error = counted.engineError.substr(7);
        } catch (const Failure&) {
        }
        if (report.error.empty()) report.error = "the run ended in a fatal error (the log has no volume)";
    }

    // Atoms: the guests from the engine's atom table, the others from the log.
    for (size_t a = 0; a < counted.atoms.size(); ++a)
        if (counted.atoms[a].guest) {
            AtomReport g;
            g.number = static_cast<int>(a) + 1;
            g.name = counted.atoms[a].name;
            while (!g.name.empty() && g.name.back() == ' ') g.name.pop_back();
            std::copy(counted.atoms[a].xyz, counted.atoms[a].xyz + 3, g.xyz);
            g.radius = counted.atoms[a].radius;
            report.guests.push_back(g);
        }
    auto nearestGuest = [&](const double* xyz) {
        double best = -1;
        for (const AtomReport& g : report.guests) {
            double d = std::sqrt((xyz[0] - g.xyz[0]) * (xyz[0] - g.xyz[0]) + (xyz[1] - g.xyz[1]) * (xyz[1] - g.xyz[1]) +
                                 (xyz[2] - g.xyz[2]) * (xyz[2] - g.xyz[2]));
            if (best < 0 || d < best) best = d;
        }
        return best;
    };
    auto atomOf = [&](int number, const std::string& name, const double* xyz, double radius) {
        AtomReport a;
        a.number = number;
        a.name = name;
        std::copy(xyz, xyz + 3, a.xyz);
        a.radius = radius;
        a.guestDistance = nearestGuest(xyz);
        return a;
    };
    for (const VoidAtom& v : log.outlined) report.outlined.push_back(atomOf(v.index + 1, v.name, v.xyz, v.radius));
    for (const VoidAtom& v : log.covering) report.covering.push_back(atomOf(v.index + 1, v.name, v.xyz, v.radius));
    for (const LogAtom& u : log.used) {
        // The used-atom lines give the radius type, not the number: find it in the echo.
        int number = 0;
        for (const LogAtom& e : log.atoms)
            if (e.name == u.name && e.xyz[0] == u.xyz[0] && e.xyz[1] == u.xyz[1] && e.xyz[2] == u.xyz[2]) {
                number = e.number;
                break;
            }
        report.used.push_back(atomOf(number, u.name, u.xyz, u.radius));
    }
    report.bonds = log.bonds;
    for (AtomReport& g : report.guests) g.guestDistance = 0;

    // Views: the log's k-th view is the drawing's k-th view group.
    for (size_t k = 0; k < drawing.views.size(); ++k) {
        const DrawingView& dv = drawing.views[k];
        ViewReport view;
        view.view = dv.view;
        view.axisU = dv.view == 1 ? 1 : dv.view == 2 ? 2 : 0;
        view.axisV = dv.view == 1 ? 2 : dv.view == 2 ? 0 : 1;
        view.axisW = dv.view == 1 ? 0 : dv.view == 2 ? 1 : 2;
        if (k < log.views.size()) {
            std::copy(log.views[k].initialRange, log.views[k].initialRange + 6, view.initialRange);
            view.events = log.views[k].events;
        }
        std::vector<const PlanePass*> countedPasses;
        for (const PlanePass& pass : dv.passes)
            if (pass.counted) countedPasses.push_back(&pass);
        bool exact = false;
        double total = volumeFromRecords(dv, report.step, &exact);
        view.volume = total;
        view.volumeExact = exact;

        const CountedView* cv = nullptr;
        for (const CountedView& c : counted.views)
            if (c.selector == dv.view) cv = &c;
        const bool samplingOff = log.hasVolume && log.volume == -1.0;  // the log's "Volume = -1.000"
        bool matches = haveCounts && !samplingOff && cv && !countedPasses.empty() && cv->planes.size() == countedPasses.size();
        for (size_t p = 0; matches && p < countedPasses.size(); ++p)
            matches = format3(cv->planes[p].area(cv->cell())) == countedPasses[p]->volumeText;
        if (haveCounts && dv.complete && !samplingOff && !countedPasses.empty() && !matches)
            report.warnings.push_back("view " + std::to_string(dv.view) +
                                      ": the engine run again on ovira.cnt and ovira.dat does not give the drawing's planes; "
                                      "the outputs are older than the inputs: run ovira again");
        if (matches && !view.volumeExact) {
            view.volume = cv->volume();
            view.volumeExact = true;
        }
        if (matches) {
            for (size_t p = 0; p < cv->planes.size(); ++p) {
                const CountedPlane& plane = cv->planes[p];
                PlaneReport pr;
                pr.w = plane.w;
                pr.countedArea = plane.freePoints() * report.step * report.step;
                pr.exactArea = exactFreeArea(sectionOf(plane, report.step));
                pr.volumeText = countedPasses[p]->volumeText;
                view.planes.push_back(pr);
                if (plane.clipR2 > 0 && std::sqrt(plane.clipR2) > view.clipR) {
                    view.clipped = true;
                    view.clipU = plane.clipU, view.clipV = plane.clipV, view.clipR = std::sqrt(plane.clipR2);
                }
                for (const PlaneCircle& c : plane.circles) {
                    report.guestCircles = report.guestCircles || c.guest;
                    view.outlined = view.outlined || c.outlined;
                }
            }
            view.exactVolume = integrateExactAreas(*cv, counted.atoms, report.guestCircles, view.planes);
            const CountedPlane& last = cv->planes.back();
            view.finalBox[0] = last.uMin, view.finalBox[1] = last.uMax;
            view.finalBox[2] = last.vMin, view.finalBox[3] = last.vMax;
            view.finalBox[4] = cv->wOrigin, view.finalBox[5] = cv->planes.back().w;
            int lastPlane = dv.passes.empty() ? 0 : dv.passes.back().last;
            GuestRegion region = floodFromGuests(*cv, counted.atoms, lastPlane);
            view.touchesFaces = region.touchesFaces;
            view.cutPlanes = region.cutPlanes;
            if (!region.cutPlanes.empty())
                report.warnings.push_back("view " + std::to_string(dv.view) + ": " + std::to_string(region.cutPlanes.size()) +
                                          " plane(s) from w = " + format3(region.cutPlanes.front()) +
                                          " were counted in a box their free region reaches, which grew only later: "
                                          "their count may stop short at it");
            view.guestRegionVolume = region.guestPoints * cv->cell();
            view.otherVolume = region.otherPoints * cv->cell();
            // The rules, in order (docs/ovira-report.md).
            if (!report.fixedRange && !view.outlined) {
                view.status = Status::NotReached;
                view.reason = "no host circle was traced: the volume is the first range box";
            } else if (!region.seeded) {
                view.status = report.fixedRange ? Status::FixedBox : Status::NotReached;
                view.reason = "no counted free point lies within reach of a guest";
            } else if (region.touchesFaces && report.fixedRange) {
                view.status = Status::OpenHost;
                view.reason = "the guests' free region reaches the faces of the fixed box";
            } else if (region.touchesFaces) {
                // Where the range stopped: does the region close a little beyond it?
                ExtendedRegion beyond = extendBeyondRange(*cv, counted.atoms, report.guestCircles, EXTENSION_STEPS);
                view.beyondRangeVolume = beyond.beyondRange * cv->cell();
                bool sliver = beyond.closed && beyond.beyondRange <= SLIVER_FRACTION * beyond.points;
                if (sliver && region.otherPoints == 0) {
                    view.status = Status::Enclosed;
                    if (beyond.beyondRange == 0) {
                        view.reason = "the guests' free region is closed; it touches the range's faces, nothing lies beyond";
                    } else {
                        view.reason = "the guests' free region is closed just beyond the range, which cut off " +
                                      format3(view.beyondRangeVolume) + " of it";
                        report.warnings.push_back("view " + std::to_string(dv.view) + ": " + view.reason);
                    }
                } else {
                    view.status = Status::Escaped;
                    view.reason = beyond.closed ? "the range stops short of the wall: " + format3(view.beyondRangeVolume) +
                                                      " of the guests' free region lies beyond it"
                                                : "the guests' free region reaches the faces of the range: it is not closed";
                }
            } else if (region.otherPoints > 0) {
                view.status = report.fixedRange ? Status::FixedBox : Status::Escaped;
                view.reason = "free space not connected to the guests (" + format3(view.otherVolume) + ") is counted too";
            } else {
                view.status = Status::Enclosed;
                view.reason = "the guests' free region is closed inside the range";
            }
        } else {
            view.status = Status::NotCounted;
            view.reason = report.failed           ? "the run ended in a fatal error"
                          : samplingOff           ? "area sampling is off in ovira.cnt: there is no volume"
                          : countedPasses.empty() ? "no plane was counted"
                          : haveCounts            ? "the outputs do not come from these inputs: run ovira again"
                                                  : "the engine could not be run again on the inputs";
        }
        if (!dv.complete) {
            view.status = Status::NotCounted;
            view.reason = "the run ended in a fatal error before this view was done";
        }
        report.views.push_back(view);
    }
    if (report.views.size() > 1) {
        double low = report.views[0].volume, high = low;
        for (const ViewReport& v : report.views) low = std::min(low, v.volume), high = std::max(high, v.volume);
        report.spread = low > 0 ? (high - low) / low : 0;
        if (report.spread > 0.01)
            report.warnings.push_back("the views disagree by " + format3(100 * report.spread) + "%: their volumes are not one cavity's");
    }

    const std::string prepPath = (fs::path(runDir) / "prep.json").string();
    if (fs::is_regular_file(prepPath, ec)) {
        std::vector<AtomReport*> all;
        for (auto* list : {&report.outlined, &report.covering, &report.used, &report.guests})
            for (AtomReport& a : *list) all.push_back(&a);
        readPrepJson(prepPath, &report, all);
    }
    report.drawing = std::move(drawing);
    if (countedOut) *countedOut = std::move(counted);
    return report;
}

}  // namespace report
