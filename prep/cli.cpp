#include "prep/cli.h"

#include <CLI/CLI.hpp>  // options and their help

#include <cmath>
#include <cstdio>
#include <sstream>

#include "companion/tool.h"
#include "prep/check.h"
#include "prep/run_folder.h"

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
    "runs ovira there and prints the volume. --check RUN_DIR reads a hand-made run with ovira's own\n"
    "readers and warns about what ovira would misread without a word.\n";

const char* FOOTER =
    "Selections (SEL): comma-separated atom labels (Xe1), elements (Xe), residue names (HOH) or\n"
    "1-based indices in the file.\n"
    "Exit status: 0 done; 1 failed (bad input, ovira failed) or --check found what changes the\n"
    "result; 2 wrong options. Reference: docs/ovira-prep.md, prep.json: docs/prep-json.md.\n";

}  // namespace

int runCommandLine(int argc, char** argv) {
    companion::setProgramName("ovira-prep");
    Options o;
    std::string outDir, checkDir, radii = "bondi", box = "auto", guestAt, clip;
    std::vector<std::string> overrides;
    bool run = false, noBonds = false;

    CLI::App app(DESCRIPTION, "ovira-prep");
    app.footer(FOOTER);
    app.get_formatter()->column_width(26);
    app.set_version_flag("--version", std::string("ovira-prep ") + companion::version());
    app.add_option("STRUCTURE", o.structure, "structure file: .cif .mmcif .pdb .ent .xyz .extxyz .cml")->type_name("");
    app.add_option("-o,--output", outDir, "run folder to write (replaced only when everything succeeded)")
        ->type_name("RUN_DIR");
    app.add_flag("--run", run, "run ovira in the folder and print the volume");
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
    app.add_option("--step", o.step,
                   "ovira's step between planes and grid points (default 0.1: the C60 volume at 0.1 is within 0.2% "
                   "of the one at 0.05; 0.2 is too coarse for a cage)")
        ->type_name("S");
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
        FolderResult r = prepareFolder(o, outDir, run);
        for (const std::string& note : r.run.notes) companion::printWarning(note, o.structure);
        const PreparedRun& p = r.run;
        std::printf("%s: %zu host atoms, %zu guest%s, %zu bonds, %zu radius types (%s%s)\n", outDir.c_str(),
                    p.atoms.size() - p.guests.size() - p.markers.size(), p.guests.size(), p.guests.size() == 1 ? "" : "s", p.bonds.size(),
                    p.types.size(), p.table.name.c_str(), o.probe > 0 ? ", probe added" : "");
        for (size_t k = 0; k < p.spheres.size(); ++k)
            std::printf("largest empty sphere %zu: diameter %.3f at %.4f %.4f %.4f\n", k + 1, p.spheres[k].diameter,
                        p.spheres[k].center.x, p.spheres[k].center.y, p.spheres[k].center.z);
        if (r.ran) {
            if (r.volume)
                std::printf("volume: %.3f\n", *r.volume);
            else
                std::printf("volume: none (no volume line in ovira.log)\n");
            std::printf("files: %s/ovira.cnt ovira.dat prep.json ovira.log ovira.ps\n", outDir.c_str());
        } else {
            std::printf("files: %s/ovira.cnt ovira.dat prep.json (run: cd %s && ovira)\n", outDir.c_str(), outDir.c_str());
        }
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
