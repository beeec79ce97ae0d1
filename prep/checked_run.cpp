#include "prep/checked_run.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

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

constexpr double PI = 3.14159265358979323846;
constexpr double CLIP_SCAN_SPACING = 0.25;  // the points' spacing while scanning the radii

std::vector<const PreparedAtom*> atomsWithRole(const PreparedRun& run, bool usedToo) {
    std::vector<const PreparedAtom*> atoms;
    for (const PreparedAtom& a : run.atoms)
        if (a.role == "host" || (usedToo && a.role == "used")) atoms.push_back(&a);
    return atoms;
}

int pointsFor(double radius, double spacing) {
    return std::max(200, static_cast<int>(std::ceil(4 * PI * radius * radius / (spacing * spacing))));
}

// The views' statuses and volumes of a run's report.
Attempt assess(const report::Report& r, const std::string& folder) {
    Attempt a;
    a.step = r.step;
    a.folder = folder;
    if (r.hasLogVolume) a.volume = r.logVolume;
    a.status = report::Status::Enclosed;
    for (const report::ViewReport& v : r.views) {
        a.views.push_back({v.view, v.status, v.volume, v.exactVolume, v.reason});
        if (a.status == report::Status::Enclosed && v.status != report::Status::Enclosed) a.status = v.status;
    }
    if (r.failed || r.views.empty()) a.status = report::Status::NotCounted;
    return a;
}

// Writes the run at `step` into dir (made here), runs ovira on it once and judges it.
Attempt attempt(PreparedRun& run, double step, const std::string& dir, const std::string& folder, const std::string& outDir) {
    run.options.step = step;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) throw Failure("cannot make the folder " + dir + ": " + error.message(), outDir);
    writeRunFiles(run, dir);
    return assess(runAndReport(run, dir, outDir), folder);
}

Json position(const gemmi::Position& p) { return Json::array({p.x, p.y, p.z}); }

Json attemptJson(const Attempt& a) {
    Json views = Json::array();
    for (const ViewOutcome& v : a.views)
        views.push_back({{"view", v.view}, {"status", report::statusName(v.status)}, {"volume", v.volume},
                         {"exact_area_volume", v.exactVolume}, {"reason", v.reason}});
    return {{"step", a.step}, {"folder", a.folder}, {"volume", a.volume ? Json(*a.volume) : Json()},
            {"status", report::statusName(a.status)}, {"cavity", a.cavity()}, {"views", views}};
}

Json recordJson(const CheckedResult& r, const RunChoices& choices) {
    Json attempts = Json::array();
    for (const Attempt& a : r.attempts) attempts.push_back(attemptJson(a));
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

}  // namespace

std::string stepFolderName(double step) { return "step-" + shortText(step); }

double emptyDiameterAtCentre(const PreparedRun& run) {
    double gap = std::numeric_limits<double>::infinity();
    for (const PreparedAtom* a : atomsWithRole(run, true)) gap = std::min(gap, a->pos.dist(run.origin) - a->radius);
    return std::isfinite(gap) ? 2 * std::max(0.0, gap) : 0.0;
}

double sphereMargin(const PreparedRun& run, const gemmi::Position& centre, double radius, int points, double stopBelow) {
    // Only atoms that the sphere's surface cuts can hold a point of it.
    std::vector<const PreparedAtom*> shell;
    for (const PreparedAtom* a : atomsWithRole(run, false))
        if (std::fabs(a->pos.dist(centre) - radius) < a->radius) shell.push_back(a);
    if (shell.empty()) return -radius;
    const double golden = PI * (3 - std::sqrt(5.0));
    double margin = std::numeric_limits<double>::infinity();
    for (int k = 0; k < points; ++k) {
        double z = 1 - (2 * k + 1) / static_cast<double>(points);
        double rho = std::sqrt(std::max(0.0, 1 - z * z));
        gemmi::Position p(centre.x + radius * rho * std::cos(golden * k), centre.y + radius * rho * std::sin(golden * k),
                          centre.z + radius * z);
        double depth = -std::numeric_limits<double>::infinity();
        for (const PreparedAtom* a : shell) {
            depth = std::max(depth, a->radius - a->pos.dist(p));
            if (depth >= margin) break;  // this point cannot lower the least depth
        }
        margin = std::min(margin, depth);
        if (margin < stopBelow) break;
    }
    return margin;
}

std::optional<SeparatingSphere> separatingSphere(const PreparedRun& run) {
    const gemmi::Position& c = run.origin;
    double guestReach = 0;
    for (int g : run.guests) guestReach = std::max(guestReach, run.atoms[static_cast<size_t>(g)].pos.dist(c));
    double gap = std::numeric_limits<double>::infinity(), largest = 0;
    for (const PreparedAtom* a : atomsWithRole(run, false)) {
        gap = std::min(gap, a->pos.dist(c) - a->radius);
        largest = std::max(largest, a->radius);
    }
    if (!(gap > 0) || !std::isfinite(gap)) return std::nullopt;
    // Radii from the first host surface across a wall two atoms thick.
    std::vector<std::pair<double, double>> scanned;  // radius, margin
    double best = -std::numeric_limits<double>::infinity();
    for (double r = std::max(gap, guestReach) + CLIP_SCAN_STEP; r < gap + 4 * largest + 1; r += CLIP_SCAN_STEP) {
        // A radius below CLIP_MARGIN is never taken: its test stops there.
        scanned.push_back({r, sphereMargin(run, c, r, pointsFor(r, CLIP_SCAN_SPACING), CLIP_MARGIN)});
        best = std::max(best, scanned.back().second);
    }
    // The innermost radius with half the best margin: as little of the wall
    // inside the sphere as may be (the wall's own pockets and the far side
    // of a window that barely closes stay out), and depth to spare. The
    // coarse scan proposes, the dense test decides.
    int tried = 0;
    for (const auto& [radius, coarse] : scanned) {
        if (coarse < std::max(CLIP_MARGIN, best / 2)) continue;
        double r = std::round(radius * 1000) / 1000;  // as ovira.dat will hold it
        int points = pointsFor(r, CLIP_SPACING);
        double margin = sphereMargin(run, c, r, points);
        if (margin >= CLIP_MARGIN) return SeparatingSphere{c, r, margin, points};
        if (++tried == 10) break;
    }
    return std::nullopt;
}

double chooseStep(double emptyDiameter) {
    for (double step : {0.2, 0.1, 0.05, 0.02})
        if (step <= emptyDiameter / STEP_FRACTION) return step;
    return 0.01;
}

CheckedResult checkedRun(const Options& options, const RunChoices& choices, const std::string& outDir,
                         const RunListener& listener) {
    CheckedResult result;
    PreparedRun first = prepare(options);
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
    PreparedRun run = o.box == options.box && o.clipSphere == options.clipSphere ? std::move(first) : prepare(o, first.source);
    result.stepHow = !choices.steps.empty() ? "steps" : choices.stepGiven ? "given" : "chosen";
    double step = choices.stepGiven ? options.step : chooseStep(result.emptyDiameter);
    if (listener.chosen) {
        result.run = run;
        result.run.options.step = choices.steps.empty() ? step : choices.steps.front();
        listener.chosen(result);
    }
    auto tell = [&] {
        if (listener.tried) listener.tried(result.attempts.back());
    };

    companion::StagedFolder folder(outDir);
    if (!choices.steps.empty()) {
        std::vector<report::StepResult> steps;
        for (double each : choices.steps) {
            std::string name = stepFolderName(each);
            result.attempts.push_back(attempt(run, each, folder.path() + "/" + name, name, outDir));
            tell();
            const Attempt& a = result.attempts.back();
            steps.push_back({a.step, a.volume.value_or(std::nan("")), a.status});
            result.cavity = result.cavity || a.cavity();
        }
        result.convergence = report::convergence(steps);
        run.options.step = *std::min_element(choices.steps.begin(), choices.steps.end());
    } else {
        for (;;) {
            std::string name = stepFolderName(step);
            result.attempts.push_back(attempt(run, step, folder.path() + "/" + name, name, outDir));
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
    json["run"] = recordJson(result, choices);
    json["atoms"] = std::move(atoms);
    companion::writeAtomically(folder.file("prep.json"), prepJsonText(json));
    folder.publish();
    result.run = std::move(run);
    return result;
}

}  // namespace prep
