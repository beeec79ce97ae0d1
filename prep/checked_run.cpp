#include "prep/checked_run.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <queue>  // priority_queue: the proof takes the shallowest cell first
#include <unordered_map>
#ifdef __GLIBC__
#include <malloc.h>  // mallopt
#endif

#include "companion/files.h"
#include "companion/tool.h"
#include "prep/run_folder.h"
#include "prep/text.h"
#include "prep/write.h"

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
    a.status = report::Status::Enclosed;
    for (const report::ViewReport& v : r.views) {
        ViewOutcome o;
        o.view = v.view, o.status = v.status, o.volume = v.volume, o.reason = v.reason;
        if (v.hasExactVolume) o.exactVolume = v.exactVolume;
        a.views.push_back(o);
        if (a.status == report::Status::Enclosed && v.status != report::Status::Enclosed) a.status = v.status;
    }
    if (r.failed || r.views.empty()) a.status = report::Status::NotCounted;
    return a;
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
    hosts::CapOutcome c = hosts::capRun(counted, exact, cap, run.options.probe, run.source.file);
    if (!c.applied) return;
    a.windows = c.windows;
    a.includedSphere = c.includedSphere;
    a.status = report::Status::Enclosed;
    bool capped = false;
    for (size_t k = 0; k < a.views.size() && k < c.views.size(); ++k) {
        ViewOutcome& v = a.views[k];
        const hosts::CappedViewOutcome& o = c.views[k];
        if (o.status == report::Status::Capped || o.status == report::Status::Pocket) {
            v.status = o.status;
            v.cappedVolume = o.volume;
            v.windows = o.windows;
            v.reason = o.reason;
        } else if (!o.reason.empty() && v.status != report::Status::Enclosed) {
            v.reason += "; " + o.reason;
        }
        capped = capped || v.status == report::Status::Capped;
        if (a.status == report::Status::Enclosed && !report::isCavity(v.status)) a.status = v.status;
    }
    if (a.status == report::Status::Enclosed && capped) a.status = report::Status::Capped;
}

// Writes the run at `step` into dir (made here), runs ovira on it once and judges it.
Attempt attempt(PreparedRun& run, double step, const std::string& dir, const std::string& folder, const std::string& outDir,
                const hosts::CapSettings& cap) {
    run.options.step = step;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) throw Failure("cannot make the folder " + dir + ": " + error.message(), outDir);
    writeRunFiles(run, dir);
    report::CountedPoints counted;
    Attempt a = assess(runAndReport(run, dir, outDir, &counted), folder);
    applyCap(a, counted, cap, run);
    return a;
}

// The input file's label of ovira atom `index` (0-based).
std::string labelOf(const PreparedRun& run, int index) {
    const PreparedAtom& a = run.atoms[static_cast<size_t>(index)];
    return a.source >= 0 ? run.source.atoms[static_cast<size_t>(a.source)].label : a.name;
}

Json windowsJson(const Attempt& a, const PreparedRun& run) {
    Json list = Json::array();
    for (const hosts::Window& w : a.windows) {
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

Json attemptJson(const Attempt& a, const PreparedRun& run) {
    Json views = Json::array();
    for (const ViewOutcome& v : a.views)
        views.push_back({{"view", v.view}, {"status", report::statusName(v.status)}, {"volume", v.volume},
                         {"exact_area_volume", v.exactVolume ? Json(*v.exactVolume) : Json()},
                         {"accessible_volume", v.cappedVolume ? Json(*v.cappedVolume)
                                               : report::isCavity(v.status) ? Json(v.volume) : Json()},
                         {"windows", v.windows}, {"reason", v.reason}});
    Json record = {{"step", a.step}, {"folder", a.folder}, {"volume", a.volume ? Json(*a.volume) : Json()},
                   {"status", report::statusName(a.status)}, {"cavity", a.cavity()},
                   {"accessible_volume", a.cavity() && a.resultVolume() ? Json(*a.resultVolume()) : Json()},
                   {"views", views}};
    if (!a.windows.empty() || a.includedSphere > 0) {
        record["included_sphere"] = a.includedSphere;
        record["pore_limiting_diameter"] = a.windows.empty() ? Json() : Json(a.windows.front().diameter);
        record["windows"] = windowsJson(a, run);
    }
    return record;
}

// `run`: the run as written at the last step (r.run is set only after this).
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
        {"convergence", nullptr}};
    if (r.convergence) {
        const report::Convergence& c = *r.convergence;
        Json rows = Json::array();
        for (const report::ConvergenceRow& row : c.rows)
            rows.push_back({{"step", row.step}, {"volume", row.volume}, {"status", report::statusName(row.status)},
                            {"used", row.used}, {"difference", row.hasDifference ? Json(row.difference) : Json()}});
        record["convergence"] = {{"rows", rows},
                                 {"extrapolated", c.extrapolated},
                                 {"value", c.value},
                                 {"error", c.error},
                                 {"order", c.order},
                                 {"order_fitted", c.orderFitted},
                                 {"note", c.note}};
    }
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

CheckedResult checkedRun(const Options& options, const RunChoices& choices, const std::string& outDir,
                         const RunListener& listener) {
#ifdef __GLIBC__
    // glibc raises its threshold for mapping large blocks after each large
    // block freed: the run's models and buffers, freed after a step, would
    // come from the heap at the next step and stay resident, adding to its
    // peak. A fixed threshold keeps them mapped, returned when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    CheckedResult result;
    PreparedRun first = prepare(options);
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
    PreparedRun run = o.box == options.box && o.clipSphere == options.clipSphere ? std::move(first) : prepareAgain(o, first);
    // A centre inside a host atom has no empty sphere to choose the step by.
    const bool centreInside = result.emptyDiameter == 0;
    result.stepHow = !choices.steps.empty() ? "steps" : choices.stepGiven ? "given" : centreInside ? "default" : "chosen";
    double step = choices.stepGiven ? options.step : centreInside ? DEFAULT_STEP : chooseStep(result.emptyDiameter);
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
        result.run = run;
        result.run.options.step = choices.steps.empty() ? step : choices.steps.front();
        listener.chosen(result);
    }
    auto tell = [&] {
        if (listener.tried) listener.tried(result.attempts.back());
    };

    // The large probe closes a window only where the counted range reaches
    // beyond it: a run whose automatic range left the region open is run
    // again in a fixed box around the host atoms (its faces lie where the
    // large probe covers everything), at the same step.
    const PreparedRun base = run;
    auto tryStep = [&](double at, const std::string& dir, const std::string& name) {
        const bool boxLater = result.cap.mode == hosts::CapMode::LargeProbe && !o.box && !o.clipSphere;
        Attempt a = attempt(run, at, dir, name, outDir, boxLater ? hosts::CapSettings{} : result.cap);
        const bool open = a.status == report::Status::Escaped || a.status == report::Status::OpenHost;
        if (open && boxLater) {
            std::array<double, 6> box{1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
            for (const PreparedAtom& p : base.atoms) {
                if (p.role == "guest") continue;
                const double c[3] = {p.pos.x, p.pos.y, p.pos.z};
                for (int k = 0; k < 3; ++k) {
                    box[2 * k] = std::min(box[2 * k], c[k] - p.radius - 2 * at);
                    box[2 * k + 1] = std::max(box[2 * k + 1], c[k] + p.radius + 2 * at);
                }
            }
            o.box = box;
            result.boxHow = "around the host atoms (the large probe's cap needs the range beyond them)";
            run = prepareAgain(o, base);
            a = attempt(run, at, dir, name, outDir, result.cap);
        }
        return a;
    };

    companion::StagedFolder folder(outDir);
    if (!choices.steps.empty()) {
        std::vector<report::StepResult> steps;
        for (double each : choices.steps) {
            std::string name = stepFolderName(each);
            result.attempts.push_back(tryStep(each, folder.path() + "/" + name, name));
            tell();
            const Attempt& a = result.attempts.back();
            steps.push_back({a.step, a.resultVolume().value_or(std::nan("")), a.status});
            result.cavity = result.cavity || a.cavity();
        }
        result.convergence = report::convergence(steps);
        run.options.step = *std::min_element(choices.steps.begin(), choices.steps.end());
    } else {
        for (;;) {
            std::string name = stepFolderName(step);
            result.attempts.push_back(tryStep(step, folder.path() + "/" + name, name));
            tell();
            double finer = std::round(step / 2 * 10000) / 10000;  // ovira.cnt holds four decimals
            if (result.attempts.back().cavity() || finer < choices.minStep * (1 - 1e-9)) break;
            step = finer;
        }
        // The last run is the folder's own; the ones before it stay in their subfolders.
        Attempt& last = result.attempts.back();
        std::string sub = folder.path() + "/" + last.folder;
        for (const char* file : {"ovira.cnt", "ovira.dat", "prep.json", "ovira.log", "ovira.ps"}) {
            std::error_code error;
            fs::rename(sub + "/" + file, folder.file(file), error);
            if (error) throw Failure("cannot move " + sub + "/" + file + ": " + error.message(), outDir);
        }
        std::error_code ignored;
        fs::remove(sub, ignored);  // empty now; a leftover folder is harmless
        last.folder = ".";
        result.cavity = last.cavity();
    }
    // The record stands after the settings, before the long list of atoms.
    Json json = prepJson(run);
    Json atoms = std::move(json["atoms"]);
    json.erase("atoms");
    json["run"] = recordJson(result, choices, run);
    json["atoms"] = std::move(atoms);
    companion::writeAtomically(folder.file("prep.json"), prepJsonText(json));
    folder.publish();
    result.run = std::move(run);
    return result;
}

}  // namespace prep
