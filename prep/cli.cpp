/*
 * Turns the command line into one of four jobs: checking a hand-made folder, preparing one, making
 * a checked run, or running the cavities one by one. The parser fills Given, mostly with text, and
 * interpret turns that into settings or throws Usage on the first contradiction, so the jobs start
 * from settings that passed its tests. Each job hands the work to one library call and prints what
 * comes back, the two kinds of run through callbacks while they are still going. What a job
 * returns is the exit status of the program.
 */
#include "prep/cli.h"

#include <CLI/CLI.hpp>  // options and their help

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "companion/command_line.h"
#include "companion/files.h"
#include "companion/tool.h"
#include "prep/check.h"
#include "prep/checked_run.h"
#include "prep/cavities.h"
#include "prep/run_folder.h"
#include "prep/source.h"
#include "prep/text.h"
#include "prep/write.h"

namespace prep {

namespace {

using companion::Failure;

using companion::Usage;

// Splits at commas and insists on exactly `count` values, so a caller may index the result without
// looking at its size. An empty text yields no part at all and fails on the count.
std::vector<double> numbers(const std::string& text, size_t count, const std::string& option) {
    std::vector<double> values;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        double v = 0;
        if (!parseDecimal(part, v)) throw Usage(option + " " + text + ": '" + part + "' is not a number");
        values.push_back(v);
    }
    // getline gives no part after a final comma, so "1,2,3," would pass as three numbers; the look
    // at the last character is what refuses it.
    if (values.size() != count || (!text.empty() && text.back() == ','))
        throw Usage(option + " " + text + ": give " + std::to_string(count) + " numbers separated by commas");
    return values;
}

// A step ovira.cnt cannot hold as it is (four decimals) is refused, not rounded.
void checkStep(double step, const std::string& option, const std::string& given) {
    if (!controlFileHoldsStep(step))
        throw Usage(option + " " + given +
                    ": ovira.cnt holds a step of at most four decimals, from 0.0001 up to 9.9999");
}

const char* DESCRIPTION =
    "Turns a structure file (CIF, mmCIF, PDB, XYZ or extended XYZ, CML) into a ready ovira run:\n"
    "RUN_DIR/ovira.cnt, ovira.dat and prep.json (where every atom came from). With --run it also\n"
    "runs ovira there, checks that the volume is the guests' cavity (retrying at finer steps) and\n"
    "prints it. --check RUN_DIR reads a hand-made run with ovira's own\n"
    "readers and warns about what ovira would misread without a word.\n";

// The exit statuses are spelled out here by hand, while the jobs below return them as companion's
// constants: a change to either has to be made in both.
const char* FOOTER =
    "Selections (SEL): comma-separated items, each index:N (1-based in the file), element:EL,\n"
    "label:NAME or resname:NAME, or a bare value: read as the first of index (a whole number),\n"
    "element, label, residue name that matches; a warning names the other kinds it matches.\n"
    "Exit status: 0 done; 1 failed (bad input, ovira failed) or --check found what changes the\n"
    "result; 2 wrong options; 3 --run ran, but no step gave the guests' cavity.\n"
    "Reference: docs/ovira-prep.md, prep.json: docs/prep-json.md.\n";

// The volume at the head of the line is the log's, but a view shows its capped volume where it has
// one. With a cap the numbers in the brackets can therefore differ from the one in front.
void printAttempt(const Attempt& a, bool showFolder) {
    std::string line = "step " + shortText(a.step) + ": volume " + (a.volume ? fixedText(*a.volume, 3) : "none") + ", " +
                       report::statusName(a.status) + " (";
    // A capped view also tells how many windows close it. They are counted by listedAmong against
    // the attempt's windows, because the view itself holds just their indices.
    for (size_t k = 0; k < a.views.size(); ++k)
        line += (k ? ", " : "") + std::string("view ") + std::to_string(a.views[k].view) + " " +
                fixedText(a.views[k].cappedVolume.value_or(a.views[k].volume), 3) + " " +
                report::statusName(a.views[k].status) +
                (a.views[k].status == report::Status::Capped
                     ? " at " + std::to_string(hosts::listedAmong(a.windows, a.views[k].windows)) + " windows"
                     : "");
    line += ")";
    if (showFolder) line += " in " + a.folder + "/";
    std::printf("%s\n", line.c_str());
    // Why the views are not cavities, each reason once.
    std::vector<std::pair<std::string, std::string>> reasons;  // reason, its views
    // Views that share a reason are joined under it, in the order in which the reasons first
    // appear: views 1 and 3 with the same reason print as "view 1, 3: ...". A linear search is
    // enough for so few views and keeps that order, which a map would not.
    for (const ViewOutcome& v : a.views) {
        if (v.status == report::Status::Enclosed || v.reason.empty()) continue;  // a clipped or capped view says why
        auto same = std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == v.reason; });
        if (same == reasons.end()) reasons.push_back({v.reason, "view " + std::to_string(v.view)});
        else same->second += ", " + std::to_string(v.view);
    }
    for (const auto& [reason, views] : reasons) std::printf("  %s: %s\n", views.c_str(), reason.c_str());
    // Standard output is buffered when it goes to a pipe or a file; without the flush the lines of
    // a long series of runs would turn up late and in lumps.
    std::fflush(stdout);
}

// What the readers tolerated and the preparation chose, as warnings.
void printNotes(const PreparedRun& p) {
    // Notes of the reader carry the line of the structure file they are about; notes of the
    // preparation concern the structure as a whole and name just the file.
    for (const FileNote& note : p.source.notes) companion::printWarning(note.message, p.source.file, note.line);
    for (const std::string& note : p.notes) companion::printWarning(note, p.source.file);
}

void printPrepared(const PreparedRun& p, const std::string& outDir) {
    // The host atoms are what is left of all atoms after the guests and markers: 62 atoms with 1
    // guest and 1 marker print as 60. Atoms with the role "used" are not taken off, so they count
    // as host atoms here. The subtraction is unsigned and relies on guests and markers both being
    // part of `atoms`.
    std::printf("%s: %zu host atoms, %zu guest%s, %zu bonds, %zu radius types (%s%s)\n", outDir.c_str(),
                p.atoms.size() - p.guests.size() - p.markers.size(), p.guests.size(), p.guests.size() == 1 ? "" : "s",
                p.bonds.size(), p.types.size(), p.table.name.c_str(), p.options.probe > 0 ? ", probe added" : "");
    for (size_t k = 0; k < p.spheres.size(); ++k)
        std::printf("largest empty sphere %zu: diameter %.3f at %.4f %.4f %.4f\n", k + 1, p.spheres[k].diameter,
                    p.spheres[k].center.x, p.spheres[k].center.y, p.spheres[k].center.z);
}

// What a checked run chose, before it runs.
void printChoices(const CheckedResult& r, const std::string& outDir) {
    // Called through RunListener::chosen, when no attempt exists yet, so nothing here may look at
    // r.attempts. The warnings come first, ahead of the choices they may explain.
    printNotes(r.run);
    printPrepared(r.run, outDir);
    // A centre inside an atom has an empty diameter of 0, from which no step can be derived. The
    // run goes on with the default step, but the user is warned, since guests placed there usually
    // mean a wrong guest option.
    if (r.stepHow == "default") {
        // The host atom the centre lies deepest in.
        const PreparedAtom* inside = nullptr;
        // Deepest means the smallest distance minus radius. An atom of radius 1.7 at 1.2 gives
        // -0.5 and wins over one of radius 1.1 at 1.0, which gives -0.1, although the second is
        // nearer. Guests and markers are passed over by their role.
        for (const PreparedAtom& a : r.run.atoms)
            if ((a.role == "host" || a.role == "used") &&
                (!inside || a.pos.dist(r.run.origin) - a.radius < inside->pos.dist(r.run.origin) - inside->radius))
                inside = &a;
        // Without any host or used atom the pointer stays null, and the warning is printed without
        // naming an atom.
        std::string atom = inside ? " (" + inside->name + ", " + fixedText(inside->pos.dist(r.run.origin), 3) +
                                        " from it, radius " + fixedText(inside->radius, 3) + ")"
                                  : "";
        companion::printWarning("the guests' centre lies inside a host atom" + atom +
                                    ": no empty sphere there chooses the step; the default " +
                                    shortText(r.run.options.step) + " is taken. Are the guests where the cavity is?",
                                r.run.source.file);
        std::printf("step: %s (the default: the guests' centre lies inside a host atom)\n",
                    shortText(r.run.options.step).c_str());
    }
    // For a sphere 4.5 across, 1/30 is 0.15 and the step becomes 0.1; for one 7.1 across it is
    // 0.237 and the step becomes 0.2. The fraction and the list of steps are written out in the
    // text, so they have to follow STEP_FRACTION and chooseStep when those change.
    if (r.stepHow == "chosen")
        std::printf("step: %s (chosen: the empty sphere at the guests' centre is %.3f across; the step is the largest of "
                    "0.2, 0.1, 0.05, 0.02, 0.01 not above 1/30 of it)\n",
                    shortText(r.run.options.step).c_str(), r.emptyDiameter);
    // The sphere is there just when the automatic search found one, so it is tested before it is
    // read. The box reaches BOX_MARGIN beyond it: a radius of 4.2 prints a box of 4.700. A
    // clipping sphere given by the user matches none of these branches and gets no line.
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
// The windows of a capped cavity, largest first: the largest is its pore-limiting diameter.
void printWindows(const Attempt& a, const PreparedRun& run) {
    // No included sphere is measured where the guests' basin joins the outside.
    char included[32] = "none", limiting[32] = "none";
    // The text stays "none" unless a sphere was measured, so a missing value is not printed as a
    // diameter of 0.
    if (a.includedSphere > 0) std::snprintf(included, sizeof included, "%.3f", a.includedSphere);
    // The windows of the guests' region lead the list and the crevices follow them. Everything
    // below stops at this count, so that a crevice is neither printed nor taken for the limiting
    // window.
    const size_t listed = a.listedWindows();
    if (listed > 0) std::snprintf(limiting, sizeof limiting, "%.3f", a.windows.front().diameter);
    std::printf("largest included sphere: %s; pore-limiting diameter (largest window): %s\n", included, limiting);
    for (size_t k = 0; k < listed; ++k) {
        const hosts::Window& w = a.windows[k];
        std::string rim;
        // Rim entries are indices into run.atoms. An atom that comes from the structure file is
        // shown by its label there, which the user can look up; a negative source means there is
        // no such atom, and the prepared atom's own name is used.
        for (int atom : w.rim) {
            const PreparedAtom& p = run.atoms[static_cast<size_t>(atom)];
            rim += " " + (p.source >= 0 ? run.source.atoms[static_cast<size_t>(p.source)].label : p.name);
        }
        // Window centres are held relative to run.origin, so the origin is added back before
        // printing: a centre at x = 1.5 with an origin at x = 10 prints as 11.5. The empty spheres
        // in printPrepared are held as absolute positions and need no such shift.
        std::printf("window %zu: %.3f across at %.4f %.4f %.4f, cap %.3f A^2, %zu rim atoms:%s\n", k + 1, w.diameter,
                    w.centre[0] + run.origin.x, w.centre[1] + run.origin.y, w.centre[2] + run.origin.z, w.capArea,
                    w.rim.size(), rim.c_str());
    }
}

// A run without a cavity is an outcome and not a failure: it returns ExitNotCavity, so a script
// can tell it from bad input or a failed engine, which reach runCommandLine as exceptions.
int printOutcome(const CheckedResult& r, const RunChoices& choices, const std::string& outDir) {
    // This branch has to come first. With a list of steps r.cavity is true as soon as some step
    // gave a cavity, while the code below judges and dereferences the last attempt alone, which
    // may be one that gave none.
    if (r.convergence) {
        std::printf("%s", report::convergenceTable(*r.convergence).c_str());
        // With a probe of radius 0 the occupiable and the accessible volume are the same, so a
        // second table would repeat the first.
        if (r.occupiableConvergence && r.run.options.probe > 0)
            std::printf("occupiable volume (probe %s):\n%s", shortText(r.run.options.probe).c_str(),
                        report::convergenceTable(*r.occupiableConvergence).c_str());
        if (r.surfaceConvergence) std::printf("%s", report::convergenceTable(*r.surfaceConvergence, "surface").c_str());
        // The tables are printed even then, since the volumes may still help to find the trouble;
        // the error and the status keep them from being taken for a result.
        if (!r.cavity) {
            companion::printError("no step gave an enclosed cavity: the volumes above are not the guests' cavity", outDir);
            return companion::ExitNotCavity;
        }
        return companion::ExitOk;
    }
    // Needs at least one attempt. The last one carries the result, because retrying ends with the
    // first cavity or at the floor.
    const Attempt& last = r.attempts.back();
    if (!r.cavity) {
        std::printf("status: %s\n", report::statusName(last.status));
        // A pocket has a volume of its own to show, but it stays in this branch: the line says
        // that it is no cavity, and the status returned is still ExitNotCavity.
        if (last.status == report::Status::Pocket && last.accessibleVolume)
            std::printf("pocket volume: %.3f (not a cavity: the dent under the large probe's surface, step %s; occupiable %s)\n",
                        *last.accessibleVolume, shortText(last.step).c_str(),
                        last.occupiableVolume ? fixedText(*last.occupiableVolume, 3).c_str() : "not measured");
        // Which steps were tried, as they were: a first step already finer
        // than --min-step is the only one.
        const std::string floor = "--min-step " + shortText(choices.minStep);
        // With a floor of 0.05, a run that went 0.2, 0.1, 0.05 was tried "at every step tried,
        // down to 0.05". A single run at 0.02 started below the floor, and a single run at 0.08
        // could not be halved, as 0.04 lies below it. The three texts keep these apart, because
        // the user mends each in another way.
        std::string tried;
        if (r.attempts.size() > 1)
            tried = "at every step tried, down to " + shortText(last.step) + " (" + floor + ")";
        else if (last.step < choices.minStep)
            tried = "at step " + shortText(last.step) + ", the only step tried (it is already finer than " + floor + ")";
        else
            tried = "at step " + shortText(last.step) + ", the only step tried (half of it is finer than " + floor + ")";
        // The hint follows from what was already tried: turn clipping on where it was off, give a
        // region by hand where no sphere was found, and otherwise look at the reasons printed with
        // each attempt.
        std::string hint = r.clipHow == "none" ? std::string("--clip auto may seal the host")
                           : r.clipHow == "auto" && !r.sphere
                               ? std::string("no sphere seals this host: give --clip-sphere or a fixed --box around the region "
                                             "you mean, or a finer --min-step")
                               : std::string("see the reasons above");
        companion::printError(std::string("not a cavity: ") + report::statusName(last.status) + " " + tried + "; " + hint +
                                  "; the runs are kept in the folder",
                              outDir);
        return companion::ExitNotCavity;
    }
    // The cap's own volume is reported here and not the log's, because the engine's run knows
    // nothing of the caps and its region goes on out through the windows.
    if (last.status == report::Status::Capped) {
        std::printf("volume: %.3f (capped, step %s; measured as %s)\n", *last.resultVolume(), shortText(last.step).c_str(),
                    r.capHow.c_str());
        if (last.probe > 0)
            std::printf("probe %s: accessible volume %.3f, occupiable volume %s\n", shortText(last.probe).c_str(),
                        last.accessibleVolume.value_or(*last.resultVolume()),
                        last.occupiableVolume ? fixedText(*last.occupiableVolume, 3).c_str() : "not measured");
        // The area on the atoms and the area on the caps are kept apart: the caps are closing
        // surfaces put there by the measurement and not part of the host. A missing cap area
        // prints as 0.
        if (last.surfaceArea)
            std::printf("surface area: %.3f (on the host atoms over the capped region), %.3f on the caps\n", *last.surfaceArea,
                        last.capSurfaceArea.value_or(0.0));
        printWindows(last, r.run);
        return companion::ExitOk;
    }
    // Dereferences the log's volume, so it relies on an attempt that is a cavity without a cap
    // having one.
    std::printf("volume: %.3f (%s, step %s)\n", *last.volume, report::statusName(last.status), shortText(last.step).c_str());
    if (last.probe > 0)
        std::printf("probe %s: accessible volume %.3f, occupiable volume %s\n", shortText(last.probe).c_str(),
                    last.accessibleVolume.value_or(*last.volume),
                    last.occupiableVolume ? fixedText(*last.occupiableVolume, 3).c_str() : "not measured");
    if (last.surfaceArea) std::printf("surface area: %.3f (on the host atoms)\n", *last.surfaceArea);
    return companion::ExitOk;
}

// The options as given, before they are read: numbers stay text, so that
// an empty value or a hexadecimal number is refused, not taken.
struct Given {
    // The structure, guest, used and view options are parsed straight into this member; the rest
    // of it is filled by interpret from the texts below.
    Options o;
    RunChoices choices;
    // The defaults are also the words interpret compares with: a box of "auto" leaves Options::box
    // unset, and "bondi" names a built-in table instead of a path.
    std::string outDir, checkDir, radii = "bondi", box = "auto", guestAt, clip, clipMode = "auto", stepList;
    // Empty stands for "not given", and readNumber then leaves the setting at its default. This
    // works because interpret refuses an empty value that was really typed.
    std::string probe, within, step, minStep, cap;
    std::string map;  // --map FORMAT (prep/run_maps.h)
    std::string cavities, cavity, cavityAt, minCavity;  // every cavity (prep/cavities.h)
    CavityChoices cavityChoices;
    // Set by interpret and not by an option of its own: any of the four cavity options switches to
    // the run over the cavities.
    bool everyCavity = false;
    std::vector<std::string> overrides;
    bool run = false, noBonds = false, force = false;
    bool html = false;  // --html: the section viewer of the checked run
    // Kept to ask whether --step was typed at all, which its value cannot tell. The CLI::App owns
    // it, so it may be used only while the app lives.
    CLI::Option* stepOption = nullptr;
};

// CLI11 keeps references to the fields of g, which must outlive the app. No option is marked as
// required and no range is tested here: what is needed depends on the job, so interpret decides
// it.
void addOptions(CLI::App& app, Given& g) {
    app.footer(FOOTER);
    app.get_formatter()->column_width(26);
    app.set_version_flag("--version", std::string("ovira-prep ") + companion::version());
    // A name without dashes makes this a positional argument. It may be missing, because --check
    // takes no structure.
    app.add_option("STRUCTURE", g.o.structure, "structure file: .cif .mmcif .pdb .ent .xyz .extxyz .cml")->type_name("");
    app.add_option("-o,--output", g.outDir,
                   "run folder to write (replaced only when everything succeeded, and only a folder that ovira-prep "
                   "wrote: one that holds prep.json)")
        ->type_name("RUN_DIR");
    app.add_flag("--force", g.force,
                 "replace RUN_DIR also when it is a folder that ovira-prep did not write (never a file, nor a folder "
                 "that holds the structure or radius file)");
    app.add_flag("--run", g.run,
                 "run ovira in the folder, check that every view is the guests' cavity (else retry at half the step) "
                 "and print the volume");
    app.add_flag("--html", g.html,
                 "with --run: also write the section viewer ovira.html of the run (a capped view shows its capped "
                 "region and the caps); with --cavities, one per cavity and RUN_DIR/ovira-cavities.html of them all");
    app.add_option("--check", g.checkDir, "check a hand-made run folder instead (ovira.cnt, ovira.dat)")
        ->type_name("RUN_DIR");
    app.add_option("--radii", g.radii,
                   "radius table: bondi (default: Bondi 1964, completed by Mantina 2009; C 1.70 as in the "
                   "fullerene example), alvarez (Alvarez 2013), or a FILE of 'Element radius' lines")
        ->type_name("TABLE|FILE");
    app.add_option("--radius", g.overrides, "override one element's radius, e.g. C=1.70 (repeatable)")->type_name("EL=R");
    app.add_option("--probe", g.probe, "add R to every host radius: the volume a guest's centre can reach (default 0)")
        ->type_name("R");
    app.add_option("--guest", g.o.guest,
                   "guests: SEL, or auto (the default: one guest at the centre of the largest empty sphere), "
                   "or auto:N (the N largest separate ones)")
        ->type_name("SEL|auto[:N]");
    app.add_option("--guest-at", g.guestAt, "one dummy guest at the point X,Y,Z (the file's frame)")->type_name("X,Y,Z");
    app.add_option("--used", g.o.used, "used atoms: SEL (default none); ovira limits their radius by the nearest guest")
        ->type_name("SEL");
    app.add_flag("--no-bonds", g.noBonds, "draw no bonds (default: bonds from covalent radii, or the file's own)");
    app.add_option("--within", g.within,
                   "periodic structures: take the images of atoms within R of the guests (default 12: the largest "
                   "zeolite cages reach about 7 to their wall atoms, 12 adds the shell behind the wall)")
        ->type_name("R");
    g.stepOption = app.add_option("--step", g.step,
                                  "ovira's step between planes and grid points (default 0.1; with --run: the largest of "
                                  "0.2, 0.1, 0.05, 0.02, 0.01 not above 1/30 of the empty sphere at the guests' centre; "
                                  "at most four decimals)")
                       ->type_name("S");
    app.add_option("--steps", g.stepList, "with --run: run each step (in RUN_DIR/step-S/) and extrapolate the volume")
        ->type_name("S1,S2,...");
    app.add_option("--min-step", g.minStep,
                   "with --run: a run that is not a cavity is retried at half the step down to S (default 0.05)")
        ->type_name("S");
    app.add_option("--clip", g.clipMode,
                   "with --run: auto (default) clips to a sphere around the guests whose surface lies inside the host "
                   "atoms, when there is one, in a fixed box around it; none turns it off")
        ->type_name("auto|none");
    app.add_option("--view", g.o.view, "planes along x, y, z, or all three views (default all)")->type_name("x|y|z|all");
    app.add_option("--box", g.box, "range box: auto (default: ovira grows it from the guests) or X1,X2,Y1,Y2,Z1,Z2")
        ->type_name("BOX");
    // The default radius in the help is built from the constant, so that the two cannot drift
    // apart.
    app.add_option("--cap", g.cap,
                   "with --run, where the atoms alone do not close the guests' region: probe:R closes it where a ball of "
                   "radius R from far away stops (default for molecules, R " +
                       shortText(hosts::DEFAULT_LARGE_PROBE) +
                       "), windows closes each window at its narrowest point (default for periodic structures), none "
                       "keeps the region as the atoms leave it")
        ->type_name("probe:R|windows|none");
    app.add_option("--map", g.map,
                   "with --run: also write the cavity's 3-D map (the capped region where a cap closed it), "
                   "ovira-atoms.pqr with its windows and PyMOL and ChimeraX scripts into RUN_DIR (with --cavities: "
                   "into each cavity-N/, and ovira-cavities.pml and .cxc that show them all)")
        ->type_name("cube|ccp4|dx");
    app.add_option("--clip-sphere", g.clip, "clip the void to the sphere X,Y,Z,R (the file's frame)")->type_name("X,Y,Z,R");
    app.add_option("--cavities", g.cavities,
                   "with --run: find every cavity (the largest empty spheres, those in one region merged), each run "
                   "with a guest at its centre in RUN_DIR/cavity-N/, listed in RUN_DIR/cavities.json")
        ->type_name("all");
    app.add_option("--cavity", g.cavity, "with --run: only cavity N of that list (1 the largest)")->type_name("N");
    app.add_option("--cavity-at", g.cavityAt, "with --run: only the cavity at the point X,Y,Z (the file's frame)")
        ->type_name("X,Y,Z");
    app.add_option("--min-cavity", g.minCavity,
                   "with --cavities: the size floor, the largest empty sphere's diameter in A (default 1; with a probe "
                   "at least its diameter)")
        ->type_name("D");
}

// One number of an option given as text ("" when the option was not given).
void readNumber(const std::string& text, const std::string& option, double& value) {
    // An option that was not given leaves `value` untouched, so the default set in the settings
    // struct holds.
    if (!text.empty()) value = numbers(text, 1, option)[0];
}

// From the parsed options to the job's settings; throws Usage.
void interpret(const CLI::App& app, Given& g) {
    Options& o = g.o;
    RunChoices& choices = g.choices;
    // An empty value (--probe '') would silently mean the default.
    for (const CLI::Option* option : app.get_options())
        for (const std::string& value : option->results())
            if (value.empty()) throw Usage(option->get_name() + ": the value is empty");
    // Once these three tests are passed there is either a folder to check and nothing else to do,
    // or both a structure and a folder to write. runCommandLine relies on that when it picks the
    // job.
    if (!g.checkDir.empty() && (!o.structure.empty() || !g.outDir.empty() || g.run))
        throw Usage("--check RUN_DIR takes no structure, -o or --run");
    if (g.checkDir.empty() && o.structure.empty()) throw Usage("give a STRUCTURE file (or --check RUN_DIR); see --help");
    if (g.checkDir.empty() && g.outDir.empty()) throw Usage("give the run folder to write with -o RUN_DIR");
    // The messages append "/" and a name to this folder, which would double the slash for "out/".
    g.outDir = companion::withoutTrailingSlash(g.outDir);
    if (!g.guestAt.empty()) {
        if (!o.guest.empty()) throw Usage("give either --guest or --guest-at, not both");
        auto v = numbers(g.guestAt, 3, "--guest-at");
        o.guestAt = std::array<double, 3>{v[0], v[1], v[2]};
    }
    if (g.box != "auto") {
        auto v = numbers(g.box, 6, "--box");
        // Equal bounds are refused too: 0,10,5,5,0,10 has no extent along y. Writing the test as a
        // negation also turns away values that do not compare, such as a NaN; the range tests
        // below are built the same way.
        if (!(v[0] < v[1] && v[2] < v[3] && v[4] < v[5]))
            throw Usage("--box " + g.box + ": each minimum must lie below its maximum");
        o.box = std::array<double, 6>{v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    if (!g.clip.empty()) {
        auto v = numbers(g.clip, 4, "--clip-sphere");
        if (!(v[3] > 0)) throw Usage("--clip-sphere " + g.clip + ": the radius must be above 0");
        o.clipSphere = std::array<double, 4>{v[0], v[1], v[2], v[3]};
    }
    for (const std::string& item : g.overrides) {
        // Without "=" the first substr takes the whole item, which does no harm. The test for npos
        // must still come before the number is cut out, because npos + 1 wraps to 0 and the whole
        // item would be read as the radius. gemmi gives El::X for a name it does not know, so that
        // one test covers a misspelled element.
        size_t eq = item.find('=');
        gemmi::Element el(item.substr(0, eq));
        if (eq == std::string::npos || el == gemmi::El::X) throw Usage("--radius " + item + ": write ELEMENT=R, e.g. C=1.70");
        auto v = numbers(item.substr(eq + 1), 1, "--radius " + item.substr(0, eq) + "=");
        if (!(v[0] > 0 && v[0] < 100)) throw Usage("--radius " + item + ": the radius must lie above 0 and below 100");
        // The key is gemmi's name for the element and not the text typed, so two spellings that
        // gemmi reads as one element count as given twice. Refusing them avoids a silent choice of
        // the last one.
        if (o.radiusOverrides.count(el.name())) throw Usage("--radius " + item + ": " + el.name() + " is given twice");
        o.radiusOverrides[el.name()] = v[0];
    }
    // Any other word is taken as the path of a radius file.
    if (g.radii == "bondi" || g.radii == "alvarez")
        o.radiusTable = g.radii;
    else
        o.radiiFile = g.radii;
    if (o.view != "x" && o.view != "y" && o.view != "z" && o.view != "all")
        throw Usage("--view " + o.view + ": choose x, y, z or all");
    // The numbers are read together here and tested afterwards, so each range test also covers the
    // default where nothing was given. The comparison of --cap with --probe further down needs the
    // probe to be read by then.
    readNumber(g.step, "--step", o.step);
    readNumber(g.minStep, "--min-step", choices.minStep);
    readNumber(g.within, "--within", o.within);
    readNumber(g.probe, "--probe", o.probe);
    if (!(o.step > 0 && o.step < 10)) throw Usage("--step must lie above 0 and below 10");
    checkStep(o.step, "--step", g.step);
    // A typed --step 0.1 equals the default in value but not in meaning: a given step is kept for
    // the first run, while without one a checked run chooses its own.
    choices.stepGiven = g.stepOption->count() > 0;
    if (g.clipMode != "auto" && g.clipMode != "none") throw Usage("--clip " + g.clipMode + ": choose auto or none");
    choices.clip = g.clipMode == "none" ? ClipMode::None : ClipMode::Auto;
    if (!g.stepList.empty()) {
        if (choices.stepGiven) throw Usage("give either --step or --steps, not both");
        std::stringstream in(g.stepList);
        // Each part goes through numbers with a count of 1, so a bad entry or an empty one between
        // two commas is refused under the option's name.
        for (std::string part; std::getline(in, part, ',');) choices.steps.push_back(numbers(part, 1, "--steps")[0]);
        for (double s : choices.steps) {
            if (!(s >= 0.001 && s < 10)) throw Usage("--steps " + g.stepList + ": every step must lie from 0.001 up to 10");
            checkStep(s, "--steps", g.stepList);
        }
        // A sorted copy brings equal steps next to each other, which is all adjacent_find can see:
        // 0.1,0.05,0.1 becomes 0.05,0.1,0.1. The list itself keeps the user's order. A repeated
        // step would also claim the same step folder twice.
        std::vector<double> sorted = choices.steps;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            throw Usage("--steps " + g.stepList + ": a step is given twice");
    }
    // The floor must lie above 0, since halving a step would otherwise have nothing to stop at.
    if (!(choices.minStep >= 0.001 && choices.minStep < 10)) throw Usage("--min-step must lie from 0.001 up to 10");
    // --min-step, --clip and --cap are looked up in the app because their settings hold a default
    // that looks the same as a typed value. Refusing them without --run keeps them from being
    // ignored in silence.
    if (!g.run && (!g.stepList.empty() || app.count("--min-step") || app.count("--clip") || app.count("--cap")))
        throw Usage("--steps, --min-step, --clip and --cap need --run");
    if (g.html && !g.run) throw Usage("--html needs --run (for a finished folder: ovira-report RUN_DIR --html)");
    // When it is not given, capGiven stays false and the way of closing windows is settled later,
    // once it is known whether the structure is periodic.
    if (app.count("--cap")) {
        choices.capGiven = true;
        try {
            choices.cap = capOf(g.cap);
        } catch (const std::invalid_argument& e) {
            // Turned into Usage so that a bad cap text counts as a wrong option; the message of
            // capOf already says what to write instead.
            throw Usage("--cap " + g.cap + ": " + e.what());
        }
    }
    if (app.count("--map")) {
        if (!g.run) throw Usage("--map needs --run: it maps the checked run's cavity");
        if (g.map != "cube" && g.map != "ccp4" && g.map != "dx") throw Usage("--map " + g.map + ": choose cube, ccp4 or dx");
        if (!choices.steps.empty()) throw Usage("--map maps one run: leave out --steps");
        choices.mapFormat = g.map;
    }
    if (!(o.within > 0 && o.within < 1000)) throw Usage("--within must lie above 0 and below 1000");
    if (!(o.probe >= 0 && o.probe < 10)) throw Usage("--probe must lie from 0 up to 10");
    // With --probe 1.4 a large probe of 1.2 is refused, and so is one of exactly 1.4. Only a large
    // probe named by the user is tested, as the default has not been chosen at this point.
    if (choices.capGiven && choices.cap.mode == hosts::CapMode::LargeProbe && !(choices.cap.largeProbe > o.probe))
        throw Usage("--cap " + g.cap + ": the large probe must be larger than --probe " + shortText(o.probe) +
                    " (it closes what the small one passes)");
    o.bonds = !g.noBonds;
    if (!g.cavities.empty() && g.cavities != "all") throw Usage("--cavities " + g.cavities + ": write --cavities all");
    // --min-cavity alone is enough to ask for the cavities. A guest given by hand is refused along
    // with these options, because each cavity is run with a guest at its own centre.
    if (!g.cavity.empty() || !g.cavityAt.empty() || !g.cavities.empty() || !g.minCavity.empty()) {
        if (!g.run) throw Usage("--cavities, --cavity, --cavity-at and --min-cavity need --run");
        if (!o.guest.empty() || o.guestAt) throw Usage("every cavity gets its own guest: leave out --guest and --guest-at");
        if (!g.cavity.empty() && !g.cavityAt.empty()) throw Usage("give either --cavity or --cavity-at, not both");
        g.everyCavity = true;
    }
    if (!g.cavity.empty()) {
        double n = numbers(g.cavity, 1, "--cavity")[0];
        // The number is read as a double so that 2.5 can be refused by comparing it with its
        // floor, where a direct conversion would cut it to 2. The range is tested before the cast,
        // which is undefined for a value an int cannot hold.
        if (!(n >= 1 && n <= CAVITY_CANDIDATES) || n != std::floor(n))
            throw Usage("--cavity " + g.cavity + ": give a whole number from 1 to " + std::to_string(CAVITY_CANDIDATES));
        g.cavityChoices.pick = static_cast<int>(n);
    }
    if (!g.cavityAt.empty()) {
        auto v = numbers(g.cavityAt, 3, "--cavity-at");
        g.cavityChoices.at = std::array<double, 3>{v[0], v[1], v[2]};
    }
    // A floor of 0 is allowed. When the option is missing, the default of CavityChoices is tested
    // here like a given value.
    readNumber(g.minCavity, "--min-cavity", g.cavityChoices.minDiameter);
    if (!(g.cavityChoices.minDiameter >= 0 && g.cavityChoices.minDiameter < 100))
        throw Usage("--min-cavity must lie from 0 up to 100");
}

// --check RUN_DIR: the warnings, and 1 when one of them changes the result.
int runCheck(const std::string& checkDir) {
    bool changes = false;
    std::vector<CheckWarning> warnings = checkRunFolder(checkDir);
    // Each warning is printed, but only one that changes the result turns the exit status to
    // failure. A folder with harmless warnings alone still returns ExitOk.
    for (const CheckWarning& w : warnings) {
        companion::printWarning(w.message, w.file, w.line);
        changes = changes || w.changesResult;
    }
    std::printf("%s: %zu warning%s%s\n", checkDir.c_str(), warnings.size(), warnings.size() == 1 ? "" : "s",
                changes ? ", ovira would compute something else than the files seem to say" : "");
    return changes ? companion::ExitFailure : companion::ExitOk;
}

// "a b c" of the names written.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

// --run: prepared, run and judged, step by step as it goes.
int runChecked(const Given& g) {
    RunListener listener;
    // Both callbacks capture by reference, which holds because they are called during checkedRun,
    // while this function and g are alive.
    listener.chosen = [&](const CheckedResult& r) { printChoices(r, g.outDir); };
    // The folder is named just for a list of steps, where each run has one of its own from the
    // start.
    listener.tried = [&](const Attempt& a) { printAttempt(a, !g.choices.steps.empty()); };
    // A copy, because g is const and the viewer flag is set for this job alone; runCavities passes
    // g.choices on with the flag still off and asks for its viewers through CavityChoices.
    RunChoices choices = g.choices;
    choices.viewer = g.html;  // (every cavity's viewers are findCavities')
    CheckedResult checked = checkedRun(g.o, choices, g.outDir, listener);
    int status = printOutcome(checked, choices, g.outDir);
    // A convergence marks a run over a list of steps: its files lie in one folder per step.
    // Otherwise the last run lies in RUN_DIR itself, and step folders exist just when earlier
    // attempts were retried.
    if (checked.convergence)
        std::printf("files: %s/prep.json, %s/step-S/ one run a step\n", g.outDir.c_str(), g.outDir.c_str());
    else
        std::printf("files: %s/ovira.cnt ovira.dat prep.json ovira.log ovira.ps%s\n", g.outDir.c_str(),
                    checked.attempts.size() > 1 ? ", the steps tried before in step-S/" : "");
    if (!checked.mapFiles.empty()) std::printf("maps: %s/%s\n", g.outDir.c_str(), joined(checked.mapFiles).c_str());
    if (!checked.viewerFile.empty()) std::printf("viewer: %s\n", checked.viewerFile.c_str());
    return status;
}

// --cavities all --run: every cavity, one line each as it is measured.
int runCavities(const Given& g) {
    // Called as each cavity is done. A volume or surface that was not measured is left out of the
    // line, so it cannot be mistaken for a value of 0.
    auto told = [](const Cavity& c) {
        std::printf("cavity %d: %s, centre %.3f %.3f %.3f, largest sphere %.3f", c.id, c.kind.c_str(), c.centre.x, c.centre.y,
                    c.centre.z, c.diameter);
        if (c.accessibleVolume) std::printf(", volume %.3f", *c.accessibleVolume);
        if (c.surfaceArea) std::printf(", surface %.3f", *c.surfaceArea);
        std::printf(", %zu lining atoms (cavity-%d/)\n", c.lining.size(), c.id);
        std::fflush(stdout);
    };
    CavityChoices choices = g.cavityChoices;
    choices.viewers = g.html;
    CavitiesResult r = findCavities(g.o, g.choices, choices, g.outDir, told);
    std::printf("files: %s/cavities.json, %s/cavity-N/ one checked run a cavity%s\n", g.outDir.c_str(), g.outDir.c_str(),
                g.html ? " (each with its ovira.html), ovira-cavities.html" : "");
    if (!r.mapFiles.empty())
        std::printf("maps: %s/%s, each cavity's own in cavity-N/\n", g.outDir.c_str(), joined(r.mapFiles).c_str());
    // Reached after the files have been written, so an empty list is still on record. The status
    // depends on this alone: with at least one cavity listed the job returns ExitOk, whatever its
    // kind.
    if (r.cavities.empty()) {
        companion::printError("no empty sphere of the structure reaches the size floor: there is no cavity to measure; "
                              "give a smaller --min-cavity",
                              g.o.structure);
        return companion::ExitNotCavity;
    }
    return companion::ExitOk;
}

// The run folder only: ovira.cnt, ovira.dat, prep.json.
int runPrepare(const Given& g) {
    // The folder is complete when this returns, so the notes and the summary describe what was
    // written. A failure throws past them and prints neither.
    PreparedRun prepared = makeRunFolder(g.o, g.outDir);
    printNotes(prepared);
    printPrepared(prepared, g.outDir);
    std::printf("files: %s/ovira.cnt ovira.dat prep.json (run: cd %s && ovira)\n", g.outDir.c_str(), g.outDir.c_str());
    return companion::ExitOk;
}

}  // namespace

int runCommandLine(int argc, char** argv) {
    companion::setProgramName("ovira-prep");
    // Declared before the app, which holds references into it, so that it is also destroyed after
    // it.
    Given g;
    CLI::App app(DESCRIPTION, "ovira-prep");
    addOptions(app, g);
    // interpret is passed in to run as part of the parsing. Its Usage errors thus stay with the
    // option handling and do not reach the try below, which would report them as a failed job.
    const int status = companion::parseCommandLine(app, argc, argv, [&] { interpret(app, g); });
    // A negative status means go on; any other one is already the exit status, as after --help or
    // a wrong option.
    if (status >= 0) return status;
    try {
        // Comes before the test of the output folder, because --check leaves outDir empty and
        // writes nothing.
        if (!g.checkDir.empty()) return runCheck(g.checkDir);
        // Before any work: the folder to write must be free to replace.
        companion::checkReplaceable(g.outDir, {"prep.json", g.force, {g.o.structure, g.o.radiiFile}});
        // Tested before `run`, which is also set for the cavity options and would otherwise send
        // them to a single checked run.
        if (g.everyCavity) return runCavities(g);
        return g.run ? runChecked(g) : runPrepare(g);
    } catch (const Failure& f) {
        // A Failure brings its own place with it and is printed as it is. Any other exception has
        // just a message, so the structure file is named beside it.
        companion::printError(f);
        return companion::ExitFailure;
    } catch (const std::exception& e) {
        companion::printError(e.what(), g.o.structure);
        return companion::ExitFailure;
    }
}

}  // namespace prep
