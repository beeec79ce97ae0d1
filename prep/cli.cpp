#include "prep/cli.h"

#include <CLI/CLI.hpp>  // options and their help

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "companion/tool.h"
#include "prep/check.h"
#include "prep/checked_run.h"
#include "prep/run_folder.h"
#include "prep/text.h"

namespace prep {

namespace {

using companion::Failure;

struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<double> numbers(const std::string& text, size_t count, const std::string& option) {
    std::vector<double> values;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        char* end = nullptr;
        double v = std::strtod(part.c_str(), &end);
        if (part.empty() || *end != '\0' || !std::isfinite(v))
            throw Usage(option + " " + text + ": '" + part + "' is not a number");
        values.push_back(v);
    }
    if (values.size() != count)
        throw Usage(option + " " + text + ": give " + std::to_string(count) + " numbers separated by commas");
    return values;
}

const char* DESCRIPTION =
    "Turns a structure file (CIF, mmCIF, PDB, XYZ or extended XYZ, CML) into a ready ovira run:\n"
    "RUN_DIR/ovira.cnt, ovira.dat and prep.json (where every atom came from). With --run it also\n"
    "runs ovira there, checks that the volume is the guests' cavity (retrying at finer steps) and\n"
    "prints it. --check RUN_DIR reads a hand-made run with ovira's own\n"
    "readers and warns about what ovira would misread without a word.\n";

const char* FOOTER =
    "Selections (SEL): comma-separated atom labels (Xe1), elements (Xe), residue names (HOH) or\n"
    "1-based indices in the file.\n"
    "Exit status: 0 done; 1 failed (bad input, ovira failed) or --check found what changes the\n"
    "result; 2 wrong options; 3 --run ran, but no step gave the guests' cavity.\n"
    "Reference: docs/ovira-prep.md, prep.json: docs/prep-json.md.\n";

void printAttempt(const Attempt& a, bool showFolder) {
    std::string line = "step " + shortText(a.step) + ": volume " + (a.volume ? fixedText(*a.volume, 3) : "none") + ", " +
                       report::statusName(a.status) + " (";
    for (size_t k = 0; k < a.views.size(); ++k)
        line += (k ? ", " : "") + std::string("view ") + std::to_string(a.views[k].view) + " " +
                fixedText(a.views[k].volume, 3) + " " + report::statusName(a.views[k].status);
    line += ")";
    if (showFolder) line += " in " + a.folder + "/";
    std::printf("%s\n", line.c_str());
    // Why the views are not cavities, each reason once.
    std::vector<std::pair<std::string, std::string>> reasons;  // reason, its views
    for (const ViewOutcome& v : a.views) {
        if (v.status == report::Status::Enclosed || v.reason.empty()) continue;
        auto same = std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == v.reason; });
        if (same == reasons.end()) reasons.push_back({v.reason, "view " + std::to_string(v.view)});
        else same->second += ", " + std::to_string(v.view);
    }
    for (const auto& [reason, views] : reasons) std::printf("  %s: %s\n", views.c_str(), reason.c_str());
    std::fflush(stdout);
}

void printPrepared(const PreparedRun& p, const std::string& outDir) {
    std::printf("%s: %zu host atoms, %zu guest%s, %zu bonds, %zu radius types (%s%s)\n", outDir.c_str(),
                p.atoms.size() - p.guests.size() - p.markers.size(), p.guests.size(), p.guests.size() == 1 ? "" : "s",
                p.bonds.size(), p.types.size(), p.table.name.c_str(), p.options.probe > 0 ? ", probe added" : "");
    for (size_t k = 0; k < p.spheres.size(); ++k)
        std::printf("largest empty sphere %zu: diameter %.3f at %.4f %.4f %.4f\n", k + 1, p.spheres[k].diameter,
                    p.spheres[k].center.x, p.spheres[k].center.y, p.spheres[k].center.z);
}

// What a checked run chose, before it runs.
void printChoices(const CheckedResult& r, const std::string& outDir) {
    printPrepared(r.run, outDir);
    if (r.stepHow == "chosen")
        std::printf("step: %s (chosen: the empty sphere at the guests' centre is %.3f across; the step is the largest of "
                    "0.2, 0.1, 0.05, 0.02, 0.01 not above 1/30 of it)\n",
                    shortText(r.run.options.step).c_str(), r.emptyDiameter);
    if (r.clipHow == "auto" && r.sphere)
        std::printf("clip: sphere of radius %.3f around the guests' centre (every point of its surface lies at least "
                    "%.3f inside a host atom, proven on %d points); range: fixed box %.3f around it\n",
                    r.sphere->radius, r.sphere->margin, r.sphere->points, r.sphere->radius + BOX_MARGIN);
    else if (r.clipHow == "auto")
        std::printf("clip: none: no sphere around the guests' centre has its surface inside the host atoms (an open host); "
                    "range: %s\n", r.boxHow == "given" ? "the given box" : "automatic");
    else if (r.clipHow == "none")
        std::printf("clip: none (--clip none)\n");
    std::fflush(stdout);
}

// The outcome of a checked run; returns the exit status.
int printOutcome(const CheckedResult& r, const RunChoices& choices, const std::string& outDir) {
    if (r.convergence) {
        std::printf("%s", report::convergenceTable(*r.convergence).c_str());
        if (!r.cavity) {
            companion::printError("no step gave an enclosed cavity: the volumes above are not the guests' cavity", outDir);
            return companion::ExitNotCavity;
        }
        return companion::ExitOk;
    }
    const Attempt& last = r.attempts.back();
    if (!r.cavity) {
        std::printf("status: %s\n", report::statusName(last.status));
        companion::printError(std::string("not a cavity: ") + report::statusName(last.status) + " at every step tried, down to " +
                                  shortText(last.step) + " (--min-step " + shortText(choices.minStep) +
                                  "); " + (r.clipHow == "none" ? std::string("--clip auto may seal the host") : r.clipHow == "auto" && !r.sphere ? std::string("no sphere seals this host: give --clip-sphere or a fixed --box around the region you mean, or a finer --min-step") : std::string("see the reasons above")) + "; the runs are kept in the folder",
                              outDir);
        return companion::ExitNotCavity;
    }
    std::printf("volume: %.3f (enclosed, step %s)\n", *last.volume, shortText(last.step).c_str());
    return companion::ExitOk;
}

}  // namespace

int runCommandLine(int argc, char** argv) {
    companion::setProgramName("ovira-prep");
    Options o;
    std::string outDir, checkDir, radii = "bondi", box = "auto", guestAt, clip, clipMode = "auto", stepList;
    RunChoices choices;
    std::vector<std::string> overrides;
    bool run = false, noBonds = false;

    CLI::App app(DESCRIPTION, "ovira-prep");
    app.footer(FOOTER);
    app.get_formatter()->column_width(26);
    app.set_version_flag("--version", std::string("ovira-prep ") + companion::version());
    app.add_option("STRUCTURE", o.structure, "structure file: .cif .mmcif .pdb .ent .xyz .extxyz .cml")->type_name("");
    app.add_option("-o,--output", outDir, "run folder to write (replaced only when everything succeeded)")
        ->type_name("RUN_DIR");
    app.add_flag("--run", run,
                 "run ovira in the folder, check that every view is the guests' cavity (else retry at half the step) "
                 "and print the volume");
    app.add_option("--check", checkDir, "check a hand-made run folder instead (ovira.cnt, ovira.dat)")
        ->type_name("RUN_DIR");
    app.add_option("--radii", radii,
                   "radius table: bondi (default: Bondi 1964, completed by Mantina 2009; C 1.70 as in the "
                   "fullerene example), alvarez (Alvarez 2013), or a FILE of 'Element radius' lines")
        ->type_name("TABLE|FILE");
    app.add_option("--radius", overrides, "override one element's radius, e.g. C=1.70 (repeatable)")->type_name("EL=R");
    app.add_option("--probe", o.probe, "add R to every host radius: the volume a guest's centre can reach (default 0)")
        ->type_name("R");
    app.add_option("--guest", o.guest,
                   "guests: SEL, or auto (the default: one guest at the centre of the largest empty sphere), "
                   "or auto:N (the N largest separate ones)")
        ->type_name("SEL|auto[:N]");
    app.add_option("--guest-at", guestAt, "one dummy guest at the point X,Y,Z (the file's frame)")->type_name("X,Y,Z");
    app.add_option("--used", o.used, "used atoms: SEL (default none); ovira limits their radius by the nearest guest")
        ->type_name("SEL");
    app.add_flag("--no-bonds", noBonds, "draw no bonds (default: bonds from covalent radii, or the file's own)");
    app.add_option("--within", o.within,
                   "periodic structures: take the images of atoms within R of the guests (default 12: the largest "
                   "zeolite cages reach about 7 to their wall atoms, 12 adds the shell behind the wall)")
        ->type_name("R");
    CLI::Option* stepOption = app.add_option("--step", o.step,
                   "ovira's step between planes and grid points (default 0.1; with --run: the largest of 0.2, 0.1, 0.05, "
                   "0.02, 0.01 not above 1/30 of the empty sphere at the guests' centre)")
        ->type_name("S");
    app.add_option("--steps", stepList, "with --run: run each step (in RUN_DIR/step-S/) and extrapolate the volume")
        ->type_name("S1,S2,...");
    app.add_option("--min-step", choices.minStep,
                   "with --run: a run that is not a cavity is retried at half the step down to S (default 0.05)")
        ->type_name("S");
    app.add_option("--clip", clipMode,
                   "with --run: auto (default) clips to a sphere around the guests whose surface lies inside the host "
                   "atoms, when there is one, in a fixed box around it; none turns it off")
        ->type_name("auto|none");
    app.add_option("--view", o.view, "planes along x, y, z, or all three views (default all)")
        ->type_name("x|y|z|all");
    app.add_option("--box", box, "range box: auto (default: ovira grows it from the guests) or X1,X2,Y1,Y2,Z1,Z2")
        ->type_name("BOX");
    app.add_option("--clip-sphere", clip, "clip the void to the sphere X,Y,Z,R (the file's frame)")
        ->type_name("X,Y,Z,R");

    try {
        app.parse(argc, argv);
        if (!checkDir.empty() && (!o.structure.empty() || !outDir.empty() || run))
            throw Usage("--check RUN_DIR takes no structure, -o or --run");
        if (checkDir.empty() && o.structure.empty()) throw Usage("give a STRUCTURE file (or --check RUN_DIR); see --help");
        if (checkDir.empty() && outDir.empty()) throw Usage("give the run folder to write with -o RUN_DIR");
        if (!guestAt.empty()) {
            if (!o.guest.empty()) throw Usage("give either --guest or --guest-at, not both");
            auto v = numbers(guestAt, 3, "--guest-at");
            o.guestAt = std::array<double, 3>{v[0], v[1], v[2]};
        }
        if (box != "auto") {
            auto v = numbers(box, 6, "--box");
            if (!(v[0] < v[1] && v[2] < v[3] && v[4] < v[5])) throw Usage("--box " + box + ": each minimum must lie below its maximum");
            o.box = std::array<double, 6>{v[0], v[1], v[2], v[3], v[4], v[5]};
        }
        if (!clip.empty()) {
            auto v = numbers(clip, 4, "--clip-sphere");
            if (!(v[3] > 0)) throw Usage("--clip-sphere " + clip + ": the radius must be above 0");
            o.clipSphere = std::array<double, 4>{v[0], v[1], v[2], v[3]};
        }
        for (const std::string& item : overrides) {
            size_t eq = item.find('=');
            gemmi::Element el(item.substr(0, eq));
            if (eq == std::string::npos || el == gemmi::El::X)
                throw Usage("--radius " + item + ": write ELEMENT=R, e.g. C=1.70");
            auto v = numbers(item.substr(eq + 1), 1, "--radius " + item.substr(0, eq) + "=");
            if (!(v[0] > 0 && v[0] < 100)) throw Usage("--radius " + item + ": the radius must lie above 0 and below 100");
            o.radiusOverrides[el.name()] = v[0];
        }
        if (radii == "bondi" || radii == "alvarez")
            o.radiusTable = radii;
        else
            o.radiiFile = radii;
        if (o.view != "x" && o.view != "y" && o.view != "z" && o.view != "all")
            throw Usage("--view " + o.view + ": choose x, y, z or all");
        if (!(o.step > 0 && o.step < 10)) throw Usage("--step must lie above 0 and below 10");
        choices.stepGiven = stepOption->count() > 0;
        if (clipMode != "auto" && clipMode != "none") throw Usage("--clip " + clipMode + ": choose auto or none");
        choices.clip = clipMode == "none" ? ClipMode::None : ClipMode::Auto;
        if (!stepList.empty()) {
            if (choices.stepGiven) throw Usage("give either --step or --steps, not both");
            std::stringstream in(stepList);
            for (std::string part; std::getline(in, part, ',');) choices.steps.push_back(numbers(part, 1, "--steps")[0]);
            for (double s : choices.steps)
                if (!(s >= 0.001 && s < 10)) throw Usage("--steps " + stepList + ": every step must lie from 0.001 up to 10");
            std::vector<double> sorted = choices.steps;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                throw Usage("--steps " + stepList + ": a step is given twice");
        }
        if (!(choices.minStep >= 0.001 && choices.minStep < 10)) throw Usage("--min-step must lie from 0.001 up to 10");
        if (!run && (!stepList.empty() || app.count("--min-step") || app.count("--clip")))
            throw Usage("--steps, --min-step and --clip need --run");
        if (!(o.within > 0 && o.within < 1000)) throw Usage("--within must lie above 0 and below 1000");
        if (!(o.probe >= 0 && o.probe < 10)) throw Usage("--probe must lie from 0 up to 10");
        o.bonds = !noBonds;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        companion::printError(std::string(e.what()) + "; see --help");
        return companion::ExitUsage;
    } catch (const Usage& e) {
        companion::printError(e.what());
        return companion::ExitUsage;
    }

    try {
        if (!checkDir.empty()) {
            bool changes = false;
            std::vector<CheckWarning> warnings = checkRunFolder(checkDir);
            for (const CheckWarning& w : warnings) {
                companion::printWarning(w.message, w.file, w.line);
                changes = changes || w.changesResult;
            }
            std::printf("%s: %zu warning%s%s\n", checkDir.c_str(), warnings.size(), warnings.size() == 1 ? "" : "s",
                        changes ? ", ovira would compute something else than the files seem to say" : "");
            return changes ? companion::ExitFailure : companion::ExitOk;
        }
        if (run) {
            RunListener listener;
            listener.chosen = [&](const CheckedResult& r) { printChoices(r, outDir); };
            listener.tried = [&](const Attempt& a) { printAttempt(a, !choices.steps.empty()); };
            CheckedResult checked = checkedRun(o, choices, outDir, listener);
            for (const std::string& note : checked.run.notes) companion::printWarning(note, o.structure);
            int status = printOutcome(checked, choices, outDir);
            if (checked.convergence)
                std::printf("files: %s/prep.json, %s/step-S/ one run a step\n", outDir.c_str(), outDir.c_str());
            else
                std::printf("files: %s/ovira.cnt ovira.dat prep.json ovira.log ovira.ps%s\n", outDir.c_str(),
                            checked.attempts.size() > 1 ? ", the steps tried before in step-S/" : "");
            return status;
        }
        PreparedRun prepared = prepareFolder(o, outDir);
        for (const std::string& note : prepared.notes) companion::printWarning(note, o.structure);
        printPrepared(prepared, outDir);
        std::printf("files: %s/ovira.cnt ovira.dat prep.json (run: cd %s && ovira)\n", outDir.c_str(), outDir.c_str());
        return companion::ExitOk;
    } catch (const Failure& f) {
        companion::printError(f);
        return companion::ExitFailure;
    } catch (const std::exception& e) {
        companion::printError(e.what(), o.structure);
        return companion::ExitFailure;
    }
}

}  // namespace prep
