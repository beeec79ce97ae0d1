#include "prep/checked_run.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>  // the boxed run made beside the automatic one
#include <limits>
#include <queue>  // priority_queue: the proof takes the shallowest cell first
#include <stdexcept>
#include <unordered_map>
#ifdef __GLIBC__
#include <malloc.h>  // mallopt
#endif

#include "companion/files.h"
#include "companion/tool.h"
#include "prep/checked_viewer.h"
#include "prep/run_folder.h"
#include "prep/run_maps.h"
#include "prep/text.h"
#include "prep/write.h"
#include "report/occupiable.h"
#include "report/surface.h"

namespace prep {

namespace {

using companion::Failure;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;


std::vector<const PreparedAtom*> atomsWithRole(const PreparedRun& run, bool usedToo) {
    std::vector<const PreparedAtom*> atoms;
    for (const PreparedAtom& a : run.atoms)
        if (a.role == "host" || (usedToo && a.role == "used")) atoms.push_back(&a);
    return atoms;
}

// The views' statuses and volumes of a run's report.
Attempt assess(const report::Report& r, const std::string& folder) {
    Attempt a;
    a.step = r.step;
    a.folder = folder;
    if (r.hasLogVolume) a.volume = r.logVolume;
    auto quantity = [](bool has, double value) { return has ? std::optional<double>(value) : std::nullopt; };
    for (const report::ViewReport& v : r.views)
        a.views.push_back({v.view, v.status, v.volume, quantity(v.hasExactVolume, v.exactVolume), v.reason,
                           quantity(v.hasQuantities, v.accessibleVolume),
                           quantity(v.hasQuantities && v.hasOccupiableVolume, v.occupiableVolume),
                           quantity(v.hasSurface, v.surfaceArea), std::nullopt, std::nullopt, {}, {}, {}});
    a.status = r.status();
    a.probe = r.probe;
    a.cap = r.cap;
    if (const report::ViewReport* last = r.resultView(); last && a.cavity()) {
        a.accessibleVolume = quantity(last->hasQuantities, last->accessibleVolume);
        a.occupiableVolume = quantity(last->hasQuantities && last->hasOccupiableVolume, last->occupiableVolume);
    }
    if (r.surfaceArea() >= 0) a.surfaceArea = r.surfaceArea();
    for (const report::AtomReport& atom : r.outlined) a.lining.push_back({atom.number - 1, atom.area});
    return a;
}

// The contact surface of each capped view (and measured pocket) over its
// own region (report/surface.h on hosts::regionView): the areas, and the
// views they are of.
struct RegionAreas {
    std::vector<size_t> of;
    std::vector<report::SurfaceArea> areas;
};

RegionAreas measureRegionAreas(const report::CountedPoints& counted, const std::vector<hosts::CappedViewOutcome>& outcomes,
                               const hosts::Outside* outside, double spacing) {
    RegionAreas out;
    std::vector<report::CountedView> regions;
    for (size_t k = 0; k < outcomes.size() && k < counted.views.size(); ++k) {
        const hosts::CappedViewOutcome& o = outcomes[k];
        if ((o.status == report::Status::Capped || o.status == report::Status::Pocket) && !o.region.empty()) {
            regions.push_back(hosts::regionView(counted.views[k], o.region));
            out.of.push_back(k);
        }
    }
    if (regions.empty()) return out;
    std::vector<const report::CountedView*> views;
    for (const report::CountedView& v : regions) views.push_back(&v);
    // Where the large probe bounds a region, an arc bounds it only where the large
    // probe does not cover the point half its centres' grid spacing off it.
    report::BeyondRegion covered;
    if (outside) covered = [outside](double x, double y, double z) { return outside->covers({x, y, z}); };
    out.areas = report::surfaceAreas(views, counted.atoms, 0, report::RegionBound::AlsoElsewhere, covered, 0.5 * spacing);
    return out;
}

// The regions' surfaces taken into the attempt's views, and the atoms that
// bound those regions: those with a share of their surface.
void applyRegionAreas(Attempt& a, const report::CountedPoints& counted, const RegionAreas& measured) {
    std::vector<double> share(counted.atoms.size(), 0.0);
    int views = 0;
    for (size_t n = 0; n < measured.of.size() && n < measured.areas.size(); ++n) {
        if (measured.of[n] >= a.views.size()) continue;
        ViewOutcome& v = a.views[measured.of[n]];
        const report::SurfaceArea& area = measured.areas[n];
        if (!area.measured) continue;
        ++views;
        v.surfaceArea = area.contact;
        for (size_t atom = 0; atom < area.atoms.size() && atom < share.size(); ++atom) {
            share[atom] += area.atoms[atom];
            if (area.atoms[atom] > 0 && !counted.atoms[atom].guest) v.regionAreas.push_back({static_cast<int>(atom), area.atoms[atom]});
        }
    }
    if (!views) return;
    a.lining.clear();
    a.liningFromRegion = true;
    for (size_t atom = 0; atom < share.size(); ++atom)
        if (share[atom] > 0 && !counted.atoms[atom].guest) a.lining.push_back({static_cast<int>(atom), share[atom] / views});
}

// The cap discs' free area of each capped view: its closing windows' cap_area summed.
void measureCaps(Attempt& a) {
    double sum = 0;
    int capped = 0;
    for (ViewOutcome& v : a.views) {
        if (v.status != report::Status::Capped) continue;
        double area = 0;
        for (int w : v.windows)
            if (w >= 0 && static_cast<size_t>(w) < a.windows.size()) area += a.windows[static_cast<size_t>(w)].capArea;
        v.capSurfaceArea = area;
        sum += area;
        ++capped;
    }
    if (capped) a.capSurfaceArea = sum / capped;
}

// The views that the atoms do not close, judged again with the cap
// (hosts/cap.h); the attempt's status is then its first view's that is
// not a cavity, else capped when some view is.
void applyCap(Attempt& a, report::CountedPoints& counted, const hosts::CapSettings& cap, const PreparedRun& run) {
    if (cap.mode == hosts::CapMode::None || a.status == report::Status::NotCounted) return;
    // The range markers are dummy guests that only widen the first box: no seeds, nothing blocked.
    for (int m : run.markers)
        if (m >= 0 && static_cast<size_t>(m) < counted.atoms.size()) counted.atoms[static_cast<size_t>(m)].guest = false, counted.atoms[static_cast<size_t>(m)].radius = 0;
    std::vector<report::Status> exact;
    for (const ViewOutcome& v : a.views) exact.push_back(v.status);
    // The capped regions' surfaces are measured as soon as the regions are
    // known: with the large probe, while the windows are still sought.
    RegionAreas areas;
    hosts::CapOutcome c = hosts::capRun(
        counted, exact, cap, run.options.probe, run.source.file,
        [&](const std::vector<hosts::CappedViewOutcome>& views, const hosts::Outside* outside, double spacing) {
            areas = measureRegionAreas(counted, views, outside, spacing);
        });
    if (!c.applied) return;
    a.cap = cap.mode == hosts::CapMode::LargeProbe ? "probe:" + shortText(cap.largeProbe) : hosts::capModeName(cap.mode);
    a.windows = c.windows;
    a.includedSphere = c.includedSphere;
    bool capped = false, pocket = false;
    for (size_t k = 0; k < a.views.size() && k < c.views.size(); ++k) {
        ViewOutcome& v = a.views[k];
        hosts::CappedViewOutcome& o = c.views[k];
        if (o.status == report::Status::Capped || o.status == report::Status::Pocket) {
            v.status = o.status;
            v.cappedRegion = std::move(o.region);
            v.cappedVolume = o.volume;
            v.windows = o.windows;
            v.reason = o.reason;
            v.accessibleVolume.reset();
            v.occupiableVolume.reset();
            v.surfaceArea.reset();  // measured over the region below (measureRegionAreas)
            if (o.status == report::Status::Capped || o.pocket) {
                // The capped region's own volume, and the union of the probe
                // balls over it on the same grid, as for a region the atoms close.
                v.accessibleVolume = o.volume;
                std::vector<report::RegionRun> region;
                region.reserve(v.cappedRegion.size());
                for (const hosts::RegionRun& r : v.cappedRegion)
                    region.push_back({static_cast<int>(r.k), static_cast<int>(r.i), static_cast<int>(r.j),
                                      static_cast<int>(r.j + r.count - 1)});
                const report::CountedView& grid = counted.views[k];
                if (report::occupiableMemory(grid, region, run.options.probe) <= report::OCCUPIABLE_MEMORY_LIMIT)
                    v.occupiableVolume = report::occupiableVolume(grid, region, run.options.probe);
            }
        } else if (!o.reason.empty() && v.status != report::Status::Enclosed) {
            v.reason += "; " + o.reason;
        }
        capped = capped || v.status == report::Status::Capped;
        pocket = pocket || o.pocket;
    }
    // The first view's status that is not a cavity's, else capped where a
    // cap closed some view, else clipped where a clipping sphere did.
    report::Status status = capped ? report::Status::Capped : report::Status::Enclosed;
    for (const ViewOutcome& v : a.views) {
        if (!report::isCavity(v.status)) {
            status = v.status;
            break;
        }
        if (v.status == report::Status::Clipped && status == report::Status::Enclosed) status = report::Status::Clipped;
    }
    a.status = status;
    a.accessibleVolume.reset();
    a.occupiableVolume.reset();
    // A pocket's volumes are its dent's: quoted, though it is not a cavity.
    if ((a.cavity() || (a.status == report::Status::Pocket && pocket)) && !a.views.empty()) {
        a.accessibleVolume = a.views.back().accessibleVolume;
        a.occupiableVolume = a.views.back().occupiableVolume;
    }
    if (capped || pocket) {
        applyRegionAreas(a, counted, areas);
        measureCaps(a);
        // The attempt's surface: the mean over the views that have one, as the report's.
        double sum = 0;
        int with = 0;
        for (const ViewOutcome& v : a.views)
            if (v.surfaceArea) sum += *v.surfaceArea, ++with;
        a.surfaceArea.reset();
        if (with) a.surfaceArea = sum / with;
    }
}

// An attempt's engine run kept for its maps and its viewer: its report and
// counted points (their atoms as the cap left them: the range markers no
// guests), and the atoms as the engine gave them.
struct KeptRun {
    report::Report report;
    report::CountedPoints counted;
    std::vector<report::CountedAtom> engineAtoms;
};

// Writes the run at `step` into dir (made here), runs ovira on it once and
// judges it; `keep`, when given, receives the run (what it held is dropped first).
Attempt attempt(PreparedRun& run, double step, const std::string& dir, const std::string& folder, const std::string& outDir,
                const hosts::CapSettings& cap, KeptRun* keep = nullptr) {
    if (keep) *keep = KeptRun{};
    run.options.step = step;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) throw Failure("cannot make the folder " + dir + ": " + error.message(), outDir);
    writeRunFiles(run, dir);
    report::CountedPoints counted;
    report::Report r = runAndReport(run, dir, outDir, &counted);
    Attempt a = assess(r, folder);
    if (keep) keep->engineAtoms = counted.atoms;
    applyCap(a, counted, cap, run);
    if (keep) {
        keep->report = std::move(r);
        keep->counted = std::move(counted);
    }
    return a;
}

// The input file's label of ovira atom `index` (0-based).
std::string labelOf(const PreparedRun& run, int index) {
    const PreparedAtom& a = run.atoms[static_cast<size_t>(index)];
    return a.source >= 0 ? run.source.atoms[static_cast<size_t>(a.source)].label : a.name;
}

// The listed windows (or the crevices: their caps close, they are not listed).
Json windowsJson(const Attempt& a, const PreparedRun& run, bool crevices = false) {
    Json list = Json::array();
    const size_t listed = a.listedWindows();
    for (size_t k = crevices ? listed : 0; k < (crevices ? a.windows.size() : listed); ++k) {
        const hosts::Window& w = a.windows[k];
        Json rim = Json::array();
        for (int r : w.rim) rim.push_back(labelOf(run, r));
        // The engine's frame is the file's less the origin.
        list.push_back({{"diameter", w.diameter},
                        {"centre", Json::array({w.centre[0] + run.origin.x, w.centre[1] + run.origin.y, w.centre[2] + run.origin.z})},
                        {"rim_atoms", rim},
                        {"normal", Json::array({w.normal[0], w.normal[1], w.normal[2]})},
                        {"cap_radius", w.capRadius},
                        {"cap_area", w.capArea},
                        {"to_outside", w.toOutside}});
    }
    return list;
}

Json position(const gemmi::Position& p) { return Json::array({p.x, p.y, p.z}); }

Json orNull(const std::optional<double>& value) { return value ? Json(*value) : Json(); }

// The quantities of docs/quantities.md, as ovira.json writes them.
void addQuantities(Json& j, report::Status status, const std::optional<double>& accessible,
                   const std::optional<double>& occupiable, const Attempt& a, Json windows = Json::array()) {
    j["status"] = report::statusName(status);
    j["accessible_volume"] = orNull(accessible);
    j["occupiable_volume"] = orNull(occupiable);
    j["probe"] = a.probe;
    j["cap"] = a.cap;
    j["windows"] = std::move(windows);
}

// The result's lining atoms: ovira's atom number, the input's label, the share of the surface.
Json liningJson(const Attempt& a, const PreparedRun& run) {
    Json list = Json::array();
    for (const LiningShare& l : a.lining) {
        if (l.atom < 0 || static_cast<size_t>(l.atom) >= run.atoms.size()) continue;
        list.push_back({{"number", l.atom + 1}, {"label", labelOf(run, l.atom)}, {"area", l.area >= 0 ? Json(l.area) : Json()}});
    }
    return list;
}

Json attemptJson(const Attempt& a, const PreparedRun& run) {
    const Json windows = windowsJson(a, run);
    Json views = Json::array();
    for (const ViewOutcome& v : a.views) {
        Json view = {{"view", v.view}};
        Json closing = Json::array();
        for (int w : v.windows)  // the listed ones lead the list: a crevice's index lies beyond them
            if (w >= 0 && static_cast<size_t>(w) < windows.size()) closing.push_back(windows[static_cast<size_t>(w)]);
        addQuantities(view, v.status, v.accessibleVolume, v.occupiableVolume, a, closing);
        view["volume"] = v.volume;
        view["exact_area_volume"] = orNull(v.exactVolume);
        view["reason"] = v.reason;
        view["surface_area"] = orNull(v.surfaceArea);
        view["cap_surface_area"] = orNull(v.capSurfaceArea);
        if (!v.regionAreas.empty()) {
            Json areas = Json::array();
            for (const LiningShare& l : v.regionAreas) areas.push_back({{"number", l.atom + 1}, {"area", l.area}});
            view["atom_areas"] = areas;  // each atom's share of surface_area over the capped region (or the pocket)
        }
        views.push_back(view);
    }
    Json j = {{"step", a.step}, {"folder", a.folder}, {"volume", orNull(a.volume)}};
    addQuantities(j, a.status, a.accessibleVolume, a.occupiableVolume, a, windows);
    if (!a.windows.empty() || a.includedSphere > 0) {
        j["included_sphere"] = a.includedSphere;
        j["pore_limiting_diameter"] = a.listedWindows() == 0 ? Json() : Json(a.windows.front().diameter);
    }
    if (a.listedWindows() < a.windows.size()) j["crevices"] = windowsJson(a, run, true);
    j["surface_area"] = orNull(a.surfaceArea);
    j["cap_surface_area"] = orNull(a.capSurfaceArea);
    j["cavity"] = a.cavity();
    j["views"] = views;
    return j;
}

// A convergence table; each row's value under the key `quantity`.
Json convergenceJson(const report::Convergence& c, const char* quantity = "volume") {
    Json rows = Json::array();
    for (const report::ConvergenceRow& row : c.rows)
        rows.push_back({{"step", row.step}, {quantity, std::isfinite(row.volume) ? Json(row.volume) : Json()},
                        {"status", report::statusName(row.status)}, {"used", row.used},
                        {"difference", row.hasDifference ? Json(row.difference) : Json()}});
    return {{"rows", rows},       {"extrapolated", c.extrapolated}, {"value", c.value},  {"error", c.error},
            {"order", c.order},   {"order_fitted", c.orderFitted},  {"note", c.note}};
}

// `run`: the run as written at the last step.
Json recordJson(const CheckedResult& r, const RunChoices& choices, const PreparedRun& run) {
    Json attempts = Json::array();
    for (const Attempt& a : r.attempts) attempts.push_back(attemptJson(a, run));
    Json sphere;
    if (r.sphere)
        sphere = {{"center", position(r.sphere->center)}, {"radius", r.sphere->radius},
                  {"margin", r.sphere->margin}, {"surface_points", r.sphere->points}};
    Json record = {
        {"step", {{"how", r.stepHow},
                  {"empty_diameter", r.emptyDiameter},
                  {"min_step", r.stepHow == "steps" ? Json() : Json(choices.minStep)},
                  {"rule", "largest of 0.2, 0.1, 0.05, 0.02, 0.01 not above the empty diameter / 30"}}},
        {"clip", {{"how", r.clipHow}, {"min_margin", CLIP_MARGIN}, {"sphere", sphere}}},
        {"box", r.boxHow},
        {"cap", {{"how", hosts::capModeName(r.cap.mode)},
                 {"probe", r.cap.mode == hosts::CapMode::LargeProbe ? Json(r.cap.largeProbe) : Json()},
                 {"given", choices.capGiven},
                 {"measured", r.capHow}}},
        {"attempts", attempts},
        {"cavity", r.cavity},
        {"result", nullptr},
        {"convergence", nullptr}};
    // The result: the folder's own run, or with --steps the finest step's,
    // its volumes replaced by the extrapolated ones where there are some.
    if (!r.attempts.empty()) {
        const Attempt* last = &r.attempts.back();
        if (r.convergence)
            for (const Attempt& a : r.attempts)
                if (a.step < last->step) last = &a;
        Json result;
        std::optional<double> accessible = last->accessibleVolume, occupiable = last->occupiableVolume;
        if (r.convergence && r.convergence->extrapolated) accessible = r.convergence->value;
        if (r.occupiableConvergence && r.occupiableConvergence->extrapolated) occupiable = r.occupiableConvergence->value;
        // A pocket keeps its dent's volumes (not extrapolated: no step of it is a cavity).
        const bool quoted = last->cavity() || last->status == report::Status::Pocket;
        addQuantities(result, last->status, quoted ? accessible : std::nullopt, quoted ? occupiable : std::nullopt, *last,
                      windowsJson(*last, run));
        result["step"] = last->step;
        result["extrapolated"] = r.convergence && r.convergence->extrapolated;
        result["surface_area"] = orNull(last->surfaceArea);
        result["cap_surface_area"] = orNull(last->capSurfaceArea);
        result["lining"] = last->liningFromRegion ? "region" : "run";
        result["lining_atoms"] = liningJson(*last, run);
        record["result"] = result;
    }
    if (r.convergence) {
        record["convergence"] = convergenceJson(*r.convergence);
        if (r.occupiableConvergence) record["convergence"]["occupiable"] = convergenceJson(*r.occupiableConvergence);
    }
    record["surface_convergence"] = r.surfaceConvergence ? convergenceJson(*r.surfaceConvergence, "surface_area") : Json();
    return record;
}

// The run prepared again with a fixed box and a clipping sphere: the box
// changes the range markers and the room for atoms. One guest found by
// the first preparation's search stands where it was found: the search is
// not made twice (it gives the same centre), and the record says "auto".
PreparedRun prepareAgain(const Options& o, const PreparedRun& first) {
    if (first.guestHow != "auto" || first.spheres.size() != 1 || o.guestAt) return prepare(o, first.source);
    Options at = o;
    const gemmi::Position& c = first.spheres.front().center;
    at.guestAt = std::array<double, 3>{c.x, c.y, c.z};
    PreparedRun run = prepare(at, first.source);
    run.options.guestAt = o.guestAt;
    run.guestHow = first.guestHow;
    run.spheres = first.spheres;
    return run;
}

}  // namespace

hosts::CapSettings capOf(const std::string& text) {
    hosts::CapSettings cap;
    if (text == "none") return cap;
    if (text == "windows") {
        cap.mode = hosts::CapMode::Windows;
        return cap;
    }
    if (text.rfind("probe:", 0) == 0) {
        const std::string radius = text.substr(6);
        char* end = nullptr;
        const double r = std::strtod(radius.c_str(), &end);
        if (radius.empty() || *end != '\0' || !(r > 0 && r <= 50))
            throw std::invalid_argument("the large probe's radius must be a number above 0 and at most 50, e.g. probe:5");
        cap.mode = hosts::CapMode::LargeProbe;
        cap.largeProbe = r;
        return cap;
    }
    throw std::invalid_argument("choose probe:R (R in angstroms, e.g. probe:5), windows or none");
}

std::string stepFolderName(double step) { return "step-" + shortText(step); }

std::optional<double> Attempt::resultVolume() const {
    if (views.empty()) return volume;
    // The log's volume is the last view's; so is this one.
    const ViewOutcome& v = views.back();
    if (v.cappedVolume) return v.cappedVolume;
    return volume;
}

double emptyDiameterAtCentre(const PreparedRun& run) {
    double gap = std::numeric_limits<double>::infinity();
    for (const PreparedAtom* a : atomsWithRole(run, true)) gap = std::min(gap, a->pos.dist(run.origin) - a->radius);
    return std::isfinite(gap) ? 2 * std::max(0.0, gap) : 0.0;
}

namespace {

// The host atoms by cells of the largest radius: only the atoms of the 27
// cells around a point can hold it.
class AtomGrid {
public:
    explicit AtomGrid(const std::vector<const PreparedAtom*>& atoms) {
        for (const PreparedAtom* a : atoms) edge_ = std::max(edge_, a->radius);
        for (const PreparedAtom* a : atoms) cells_[cellOf(a->pos)].push_back(a);
    }
    // The depth of p inside the atoms, max over them of (radius − distance),
    // where some atom holds p; a negative number (not the exact depth) where none does.
    double depthAt(const gemmi::Position& p) const {
        double depth = -1.0;
        const Key at = cellOf(p);
        for (long long i = at.i - 1; i <= at.i + 1; ++i)
            for (long long j = at.j - 1; j <= at.j + 1; ++j)
                for (long long k = at.k - 1; k <= at.k + 1; ++k) {
                    auto found = cells_.find({i, j, k});
                    if (found == cells_.end()) continue;
                    for (const PreparedAtom* a : found->second) depth = std::max(depth, a->radius - a->pos.dist(p));
                }
        return depth;
    }

private:
    struct Key {
        long long i, j, k;
        bool operator==(const Key& o) const { return i == o.i && j == o.j && k == o.k; }
    };
    struct KeyHash {
        size_t operator()(const Key& c) const {
            return std::hash<long long>()(c.i) ^ (std::hash<long long>()(c.j) * 31) ^ (std::hash<long long>()(c.k) * 1009);
        }
    };
    Key cellOf(const gemmi::Position& p) const {
        return {static_cast<long long>(std::floor(p.x / edge_)), static_cast<long long>(std::floor(p.y / edge_)),
                static_cast<long long>(std::floor(p.z / edge_))};
    }
    double edge_ = 1.0;  // at least the largest radius: an atom holds only points of its own and the next cells
    std::unordered_map<Key, std::vector<const PreparedAtom*>, KeyHash> cells_;
};

// A cell of the cube map of the unit sphere: face f (axis f / 2, sign by
// f % 2) and the square [a0, a1] x [b0, b1] of that face, projected from
// the centre. Its edges are arcs of great circles, so the point of the cell
// farthest from its middle is a corner.
struct Cell {
    int face;
    double a0, a1, b0, b1;
};

gemmi::Vec3 onSphere(int face, double a, double b) {
    const double s = face % 2 ? -1.0 : 1.0;
    gemmi::Vec3 d = face / 2 == 0 ? gemmi::Vec3(s, a, b) : face / 2 == 1 ? gemmi::Vec3(b, s, a) : gemmi::Vec3(a, b, s);
    return d.normalized();
}

struct SealTest {
    bool seals = false;
    double margin = std::numeric_limits<double>::infinity();  // the least depth proven on the whole surface
    int points = 0;                                          // depths evaluated
    gemmi::Vec3 witness;                                     // when it does not seal: a direction shallower than the target
};

// Proves that every point of the sphere (centre, radius) lies at least
// `target` deep in the shell's atoms, or finds one that does not. The depth
// changes by at most the distance moved, so the depth at a cell's middle
// less the cell's reach (its middle to its farthest corner) bounds the
// depth of the whole cell; cells that this does not decide are split,
// shallowest first, down to CLIP_PROOF_CELL, below which a cell counts as
// not proven.
SealTest proveSeal(const AtomGrid& atoms, const gemmi::Position& centre, double radius, double target) {
    SealTest t;
    struct Pending {
        double bound;  // depth at the middle less the reach
        double depth;
        double reach;
        Cell cell;
        bool operator<(const Pending& o) const { return bound > o.bound; }  // shallowest on top
    };
    std::priority_queue<Pending> cells;
    auto add = [&](const Cell& c) {
        const double am = 0.5 * (c.a0 + c.a1), bm = 0.5 * (c.b0 + c.b1);
        const gemmi::Vec3 middle = onSphere(c.face, am, bm);
        double reach = 0;
        for (double a : {c.a0, c.a1})
            for (double b : {c.b0, c.b1}) reach = std::max(reach, radius * (onSphere(c.face, a, b) - middle).length());
        const double depth = atoms.depthAt(gemmi::Position(gemmi::Vec3(centre) + middle * radius));
        ++t.points;
        if (depth < target) {
            t.witness = middle;
            return false;
        }
        cells.push({depth - reach, depth, reach, c});
        return true;
    };
    // About one cell per square of CLIP_PROOF_START on the surface to begin with.
    const int split = std::max(1, static_cast<int>(std::ceil(radius * 1.2 / CLIP_PROOF_START)));
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < split; ++i)
            for (int j = 0; j < split; ++j)
                if (!add({face, -1 + 2.0 * i / split, -1 + 2.0 * (i + 1) / split, -1 + 2.0 * j / split,
                          -1 + 2.0 * (j + 1) / split}))
                    return t;
    while (!cells.empty()) {
        const Pending top = cells.top();
        cells.pop();
        if (top.bound >= target) {
            t.margin = std::min(t.margin, top.bound);
            continue;  // this cell is proven, and so are all below it in the queue
        }
        if (top.reach < CLIP_PROOF_CELL) {
            t.witness = onSphere(top.cell.face, 0.5 * (top.cell.a0 + top.cell.a1), 0.5 * (top.cell.b0 + top.cell.b1));
            return t;
        }
        const Cell& c = top.cell;
        const double am = 0.5 * (c.a0 + c.a1), bm = 0.5 * (c.b0 + c.b1);
        for (const Cell& child : {Cell{c.face, c.a0, am, c.b0, bm}, Cell{c.face, am, c.a1, c.b0, bm},
                                  Cell{c.face, c.a0, am, bm, c.b1}, Cell{c.face, am, c.a1, bm, c.b1}})
            if (!add(child)) return t;
    }
    t.seals = true;
    return t;
}

}  // namespace

std::optional<SeparatingSphere> separatingSphere(const PreparedRun& run) {
    const gemmi::Position& c = run.origin;
    double guestReach = 0;
    for (int g : run.guests) guestReach = std::max(guestReach, run.atoms[static_cast<size_t>(g)].pos.dist(c));
    const std::vector<const PreparedAtom*> hosts = atomsWithRole(run, false);
    double gap = std::numeric_limits<double>::infinity(), largest = 0;
    for (const PreparedAtom* a : hosts) {
        gap = std::min(gap, a->pos.dist(c) - a->radius);
        largest = std::max(largest, a->radius);
    }
    if (!(gap > 0) || !std::isfinite(gap)) return std::nullopt;
    // Radii from the first host surface across a wall two atoms thick, the
    // innermost first: the sphere taken holds as little of the wall as may
    // be (the wall's own pockets and the far side of a window that barely
    // closes stay out). Directions found shallow at one radius are tried
    // first at the next: a window refutes radius after radius at once.
    const double start = std::max(gap, guestReach) + CLIP_SCAN_STEP, end = gap + 4 * largest + 1;
    const AtomGrid atoms(hosts);
    std::vector<gemmi::Vec3> witnesses;
    for (int k = 0;; ++k) {
        const double r = std::round((start + k * CLIP_SCAN_STEP) * 1000) / 1000;  // as ovira.dat will hold it
        if (!(r < end)) return std::nullopt;
        bool refuted = false;
        for (const gemmi::Vec3& w : witnesses)
            if (atoms.depthAt(gemmi::Position(gemmi::Vec3(c) + w * r)) < CLIP_MARGIN) {
                refuted = true;
                break;
            }
        if (refuted) continue;
        SealTest t = proveSeal(atoms, c, r, CLIP_MARGIN);
        if (t.seals) return SeparatingSphere{c, r, t.margin, t.points};
        witnesses.push_back(t.witness);
    }
}

double chooseStep(double emptyDiameter) {
    for (double step : {0.2, 0.1, 0.05, 0.02})
        if (step <= emptyDiameter / STEP_FRACTION) return step;
    return 0.01;
}

namespace {

void keepLargeBlocksMapped() {
#ifdef __GLIBC__
    // glibc raises its threshold for mapping large blocks after each large
    // block freed: the run's models and buffers, freed after a step, would
    // come from the heap at the next step and stay resident, adding to its
    // peak. A fixed threshold keeps them mapped, returned when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// The run about to take its steps: the choices made and the run prepared for them.
struct Plan {
    CheckedResult result;
    Options options;  // with the box and clipping sphere chosen
    PreparedRun run;
    double step = 0;  // the first step of a retried run
};

// Chooses the clipping sphere, the box and the step of a checked run of
// `first` (prepared on `options`) and tells the listener.
Plan plan(const Options& options, const RunChoices& choices, PreparedRun first, const RunListener& listener) {
    Plan p;
    CheckedResult& result = p.result;
    result.cap = choices.cap;
    result.capHow = hosts::measuredHow(choices.cap);
    if (!choices.capGiven) {
        result.cap.mode = first.source.periodic ? hosts::CapMode::Windows : hosts::CapMode::LargeProbe;
        result.cap.largeProbe = hosts::DEFAULT_LARGE_PROBE;
        result.capHow = hosts::measuredHow(result.cap);
    }
    if (first.source.periodic) result.cap.blockRadius = options.within;
    if (result.cap.mode == hosts::CapMode::LargeProbe && first.source.periodic && result.cap.largeProbe >= options.within)
        throw Failure("the large probe of radius " + shortText(result.cap.largeProbe) +
                          " does not fit in the block of atoms taken around the guests (--within " + shortText(options.within) +
                          "): no ball of that size comes from far away in a crystal; give a smaller probe:R, or --cap windows",
                      options.structure);
    result.emptyDiameter = emptyDiameterAtCentre(first);

    Options o = options;
    if (options.clipSphere) {
        result.clipHow = "given";
    } else if (choices.clip == ClipMode::None) {
        result.clipHow = "none";
    } else {
        result.clipHow = "auto";
        result.sphere = separatingSphere(first);
        if (result.sphere) {
            const SeparatingSphere& s = *result.sphere;
            o.clipSphere = std::array<double, 4>{s.center.x, s.center.y, s.center.z, s.radius};
        }
    }
    if (options.box) {
        result.boxHow = "given";
    } else if (result.sphere) {
        // The automatic range grows only from outlined host circles and may
        // stop short of a wide cage's wall; the sphere bounds the cavity.
        const SeparatingSphere& s = *result.sphere;
        double h = s.radius + BOX_MARGIN;
        o.box = std::array<double, 6>{s.center.x - h, s.center.x + h, s.center.y - h, s.center.y + h, s.center.z - h, s.center.z + h};
        result.boxHow = "around the clipping sphere";
    } else {
        result.boxHow = "auto";
    }
    p.run = o.box == options.box && o.clipSphere == options.clipSphere ? std::move(first) : prepareAgain(o, first);
    p.options = o;
    // A centre inside a host atom has no empty sphere to choose the step by.
    const bool centreInside = result.emptyDiameter == 0;
    result.stepHow = !choices.steps.empty() ? "steps" : choices.stepGiven ? "given" : centreInside ? "default" : "chosen";
    p.step = choices.stepGiven ? options.step : centreInside ? DEFAULT_STEP : chooseStep(result.emptyDiameter);
    // A given step that puts fewer than COARSEST_STEP_FRACTION grid steps
    // across the empty sphere cannot resolve the cavity: refused.
    for (double given : choices.stepGiven ? std::vector<double>{options.step} : choices.steps)
        if (!centreInside && given > result.emptyDiameter / COARSEST_STEP_FRACTION)
            throw Failure("step " + shortText(given) + " is coarser than 1/" + shortText(COARSEST_STEP_FRACTION) +
                              " of the empty sphere at the guests' centre (" + fixedText(result.emptyDiameter, 3) +
                              " across): too few grid points cross the cavity; give at most " +
                              shortText(std::floor(result.emptyDiameter / COARSEST_STEP_FRACTION * 10000) / 10000) +
                              ", or leave the step to be chosen",
                          options.structure);
    if (listener.chosen) {
        result.run = p.run;
        result.run.options.step = choices.steps.empty() ? p.step : choices.steps.front();
        listener.chosen(result);
    }
    return p;
}

// How the steps are run: run(run, step, folder name, cap, aside) runs one
// and judges it; a run made aside (beside another of the same step) is kept
// apart until keep(name) makes it the step's own, or drop(name) forgets it.
struct StepRunner {
    std::function<Attempt(PreparedRun&, double, const std::string&, const hosts::CapSettings&, bool)> run;
    std::function<void(const std::string&)> keep, drop;
};

// The fixed box around the host atoms whose faces lie where the large
// probe covers everything, at `step`.
std::array<double, 6> hostBox(const PreparedRun& run, double step) {
    std::array<double, 6> box{1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
    for (const PreparedAtom& atom : run.atoms) {
        if (atom.role == "guest") continue;
        const double c[3] = {atom.pos.x, atom.pos.y, atom.pos.z};
        for (int k = 0; k < 3; ++k) {
            box[2 * k] = std::min(box[2 * k], c[k] - atom.radius - 2 * step);
            box[2 * k + 1] = std::max(box[2 * k + 1], c[k] + atom.radius + 2 * step);
        }
    }
    return box;
}

// Takes the steps of the plan. With a list of steps, each once and the run
// left at the finest; else retried at half the step down to the floor.
void takeSteps(Plan& p, const RunChoices& choices, const RunListener& listener, const StepRunner& runner) {
    CheckedResult& result = p.result;
    auto tell = [&] {
        if (listener.tried) listener.tried(result.attempts.back());
    };
    // The large probe closes a window only where the counted range reaches
    // beyond it: a run whose automatic range left the region open is run
    // again in a fixed box around the host atoms (its faces lie where the
    // large probe covers everything), at the same step. The boxed run is
    // made aside while the automatic one runs, and kept only when that one
    // is open; otherwise it is dropped, and so is its failure.
    const PreparedRun base = p.run;
    auto tryStep = [&](double at) {
        const std::string name = stepFolderName(at);
        const bool boxLater = result.cap.mode == hosts::CapMode::LargeProbe && !p.options.box && !p.options.clipSphere;
        if (!boxLater) return runner.run(p.run, at, name, result.cap, false);
        Options boxed = p.options;
        boxed.box = hostBox(base, at);
        PreparedRun boxedRun;
        std::future<Attempt> aside = std::async(std::launch::async, [&] {
            boxedRun = prepareAgain(boxed, base);
            return runner.run(boxedRun, at, name, result.cap, true);
        });
        Attempt a;
        try {
            a = runner.run(p.run, at, name, hosts::CapSettings{}, false);
        } catch (...) {
            aside.wait();
            throw;
        }
        const bool open = a.status == report::Status::Escaped || a.status == report::Status::OpenHost;
        if (!open) {
            try {
                aside.get();
            } catch (...) {  // the boxed run would not have been made
            }
            runner.drop(name);
            return a;
        }
        a = aside.get();
        p.options = boxed;
        result.boxHow = "around the host atoms (the large probe's cap needs the range beyond them)";
        p.run = std::move(boxedRun);
        runner.keep(name);
        return a;
    };
    if (!choices.steps.empty()) {
        std::vector<report::StepResult> steps, occupiable, surfaces;
        for (double each : choices.steps) {
            result.attempts.push_back(tryStep(each));
            tell();
            const Attempt& a = result.attempts.back();
            steps.push_back({a.step, a.resultVolume().value_or(std::nan("")), a.status});
            // A step whose cavity has no surface (not enclosed) takes no part, as its volume does not.
            surfaces.push_back({a.step, a.surfaceArea.value_or(std::nan("")), a.surfaceArea ? a.status : report::Status::NotCounted});
            occupiable.push_back({a.step, a.occupiableVolume.value_or(std::nan("")), a.status});
            result.cavity = result.cavity || a.cavity();
        }
        result.convergence = report::convergence(steps);
        result.occupiableConvergence = report::convergence(occupiable, 1.0);
        result.surfaceConvergence = report::convergence(surfaces);
        p.run.options.step = *std::min_element(choices.steps.begin(), choices.steps.end());
        return;
    }
    double step = p.step;
    for (;;) {
        result.attempts.push_back(tryStep(step));
        tell();
        double finer = std::round(step / 2 * 10000) / 10000;  // ovira.cnt holds four decimals
        if (result.attempts.back().cavity() || finer < choices.minStep * (1 - 1e-9)) break;
        step = finer;
    }
    result.cavity = result.attempts.back().cavity();
}

// The prep.json of the finished run: the record stands after the
// settings, before the long list of atoms.
std::string recordedPrepJson(const Plan& p, const RunChoices& choices) {
    Json json = prepJson(p.run);
    Json atoms = std::move(json["atoms"]);
    json.erase("atoms");
    json["run"] = recordJson(p.result, choices, p.run);
    json["atoms"] = std::move(atoms);
    return prepJsonText(json);
}

}  // namespace

CheckedResult checkedRun(const Options& options, const RunChoices& choices, const std::string& outDir,
                         const RunListener& listener, HeldRun* held) {
    keepLargeBlocksMapped();
    Plan p = plan(options, choices, prepare(options), listener);
    if (!choices.mapFormat.empty() && !choices.steps.empty()) throw std::invalid_argument("maps of one run only, not of a list of steps");
    companion::StagedFolder folder(outDir);
    // With a map format, a viewer or a caller that holds it the last run is kept; a run made aside keeps its own until it is kept.
    KeptRun kept, keptAside;
    const bool maps = !choices.mapFormat.empty();
    const bool keepRuns = maps || choices.viewer || held;
    // A run made aside goes to a folder of its own until it is kept.
    auto asideDir = [&](const std::string& name) { return folder.path() + "/aside-" + name; };
    StepRunner runner;
    runner.run = [&](PreparedRun& run, double step, const std::string& name, const hosts::CapSettings& cap, bool aside) {
        KeptRun* keep = !keepRuns ? nullptr : aside ? &keptAside : &kept;
        return attempt(run, step, aside ? asideDir(name) : folder.path() + "/" + name, name, outDir, cap, keep);
    };
    runner.keep = [&](const std::string& name) {
        const std::string own = folder.path() + "/" + name;
        std::error_code error;
        fs::remove_all(own, error);
        if (!error) fs::rename(asideDir(name), own, error);
        if (error) throw Failure("cannot move " + asideDir(name) + " to " + own + ": " + error.message(), outDir);
        if (keepRuns) kept = std::move(keptAside);
    };
    runner.drop = [&](const std::string& name) {
        std::error_code ignored;
        fs::remove_all(asideDir(name), ignored);  // a leftover folder is harmless
        if (keepRuns) keptAside = KeptRun{};
    };
    takeSteps(p, choices, listener, runner);
    if (choices.steps.empty()) {
        // The last run is the folder's own; the ones before it stay in their subfolders.
        Attempt& last = p.result.attempts.back();
        std::string sub = folder.path() + "/" + last.folder;
        for (const char* file : {"ovira.cnt", "ovira.dat", "prep.json", "ovira.log", "ovira.ps"}) {
            std::error_code error;
            fs::rename(sub + "/" + file, folder.file(file), error);
            if (error) throw Failure("cannot move " + sub + "/" + file + ": " + error.message(), outDir);
        }
        std::error_code ignored;
        fs::remove(sub, ignored);  // empty now; a leftover folder is harmless
        last.folder = ".";
    }
    const std::string prepText = recordedPrepJson(p, choices);
    companion::writeAtomically(folder.file("prep.json"), prepText);
    // Written before the folder is published: it appears with its maps and viewer or not at all.
    const Attempt& last = p.result.attempts.back();
    if (maps) p.result.mapFiles = writeRunMaps(folder.path(), last, kept.report, kept.counted, choices.mapFormat);
    const std::string lastDir = folder.path() + "/" + last.folder;
    const std::string shownDir = (fs::path(outDir) / last.folder).lexically_normal().string();
    if (choices.viewer || held) {
        // The page and the caller see the run as reading the folder back gives it: the engine's atoms (its
        // markers among the guests), and the report completed once from the run's own drawing and record.
        kept.counted.atoms = std::move(kept.engineAtoms);
        kept.report.runDir = shownDir;
        std::error_code ignored;
        const std::string drawing = lastDir + "/ovira.ps";
        report::completeReport(kept.report, kept.counted, fs::exists(drawing, ignored) ? companion::readText(drawing) : "", prepText);
    }
    if (choices.viewer) {
        report::Report shown;  // the caller holds the report too: the page then takes a copy
        if (held) shown = kept.report;
        else shown = std::move(kept.report);
        p.result.viewerFile = writeCheckedViewer(lastDir, shownDir, std::move(shown), kept.counted, prepText, last);
    }
    if (held) {
        held->report = std::move(kept.report);
        held->counted = std::move(kept.counted);
    }
    folder.publish();
    p.result.run = std::move(p.run);
    return p.result;
}

CheckedResult checkedRunInMemory(const Options& options, SourceStructure source, const RunChoices& choices,
                                 int threads, StepRun& last, const RunListener& listener) {
    // The caller's process keeps its own allocator settings (no keepLargeBlocksMapped).
    Plan p = plan(options, choices, prepare(options, std::move(source)), listener);
    StepRun aside;
    StepRunner runner;
    runner.run = [&](PreparedRun& run, double step, const std::string& name, const hosts::CapSettings& cap, bool isAside) {
        StepRun& into = isAside ? aside : last;
        run.options.step = step;
        into = runInMemory(run, threads, options.structure);
        Attempt a = assess(into.report, name);
        applyCap(a, into.counted, cap, run);
        return a;
    };
    runner.keep = [&](const std::string&) { last = std::move(aside); };
    runner.drop = [&](const std::string&) { aside = StepRun(); };
    takeSteps(p, choices, listener, runner);
    if (choices.steps.empty()) p.result.attempts.back().folder = ".";
    last.prepJson = recordedPrepJson(p, choices);
    p.result.run = std::move(p.run);
    return p.result;
}

}  // namespace prep
