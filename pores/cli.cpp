// ovira-pores's options and what they run: one structure or many, text,
// a table or JSON, an output file written atomically. The numbers come
// from pores::analyse; this file only reads options and prints.
#include "pores/cli.h"

#include <CLI/CLI.hpp>  // options and their help

#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <thread>

#include "companion/files.h"
#include "companion/command_line.h"
#include "companion/tool.h"
#include "pores/document.h"

namespace pores {

namespace {

using companion::Failure;

using companion::Usage;

double numberOf(const std::string& text, const std::string& option) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) throw Usage(option + " " + text + ": not a number");
    return v;
}

const char* DESCRIPTION =
    "Pore descriptors of periodic frameworks (zeolites, metal-organic frameworks), per unit cell:\n"
    "LCD, PLD along a, b and c, channel dimensionality, accessible and occupiable volume, void\n"
    "fraction, accessible surface area and density. One structure: its numbers; several: a table.\n";

std::string footer() {
    std::string text = "Probe presets (--probe NAME):";
    for (const ProbePreset& p : probePresets()) {
        char line[160];
        std::snprintf(line, sizeof line, "\n  %-6s %.3f  %s", p.name, p.radius, p.source);
        text += line;
    }
    text +=
        "\nExit status: 0 done; 1 a structure failed (bad input: no cell, a flat cell, atoms on top of\n"
        "each other, an element without a radius); 2 wrong options. With -o nothing is written unless\n"
        "every structure succeeded.\n"
        "Reference: docs/ovira-pores.md.\n";
    return text;
}

struct Outcome {
    std::optional<PoreResult> result;
    std::string error;
    bool failed = false;
};

// One structure; its errors become its outcome (printed in file order later).
Outcome runOne(const std::string& path, const Options& options) {
    Outcome out;
    try {
        out.result = analyseFile(path, options);
    } catch (const Failure& f) {
        out.failed = true;
        out.error = f.what();
        if (f.file.empty()) companion::printError(f.what(), path);
        else companion::printError(f);
    } catch (const std::bad_alloc&) {
        out.failed = true;
        out.error = "out of memory; give a wider --spacing";
        companion::printError(out.error, path);
    } catch (const std::exception& e) {
        out.failed = true;
        out.error = e.what();
        companion::printError(e.what(), path);
    }
    return out;
}

}  // namespace

int runCommandLine(int argc, char** argv) {
    companion::setProgramName("ovira-pores");
    std::vector<std::string> structures, overrides;
    std::string probe = "0", radii = "bondi", output;
    Options options;
    bool json = false;
    int jobs = 0;

    CLI::App app(DESCRIPTION, "ovira-pores");
    app.footer(footer());
    app.get_formatter()->column_width(26);
    app.set_version_flag("--version", std::string("ovira-pores ") + companion::version());
    app.add_option("STRUCTURE", structures, "structure files: .cif .mmcif .pdb .ent .xyz .extxyz (periodic)")
        ->type_name("")
        ->required();
    app.add_option("--probe", probe,
                   "probe radius R in A or a preset NAME (below); default 0, a point: the geometric pore")
        ->type_name("R|NAME");
    app.add_option("--radii", radii,
                   "radius table: bondi (default: Bondi 1964, completed by Mantina 2009), alvarez (Alvarez 2013), or a "
                   "FILE of 'Element radius' lines")
        ->type_name("TABLE|FILE");
    app.add_option("--radius", overrides,
                   "override one element's radius, e.g. O=1.32 (repeatable); 0 makes the element a point that blocks "
                   "nothing beyond its centre")
        ->allow_extra_args(false)  // one EL=R each: the structures may follow
        ->type_name("EL=R");
    app.add_option("--spacing", options.spacing,
                   "grid spacing in A (default 0.2; widened for cells that would need more than 8 million points); "
                   "the sphere diameters are exact whatever it is")
        ->type_name("H");
    app.add_option("--surface-density", options.surfaceDensity,
                   "surface sample points per A^2 for the surface area (default 12)")
        ->type_name("N");
    app.add_flag("--json", json, "print the JSON document on standard output (one a line for several structures)");
    app.add_option("-o,--output", output, "write the JSON document(s) to FILE (replaced only when every structure succeeded)")
        ->type_name("FILE");
    app.add_option("-j,--jobs", jobs, "threads (default: one per core); the results do not depend on it")->type_name("N");

    const int status = companion::parseCommandLine(app, argc, argv, [&] {
        if (std::optional<ProbePreset> preset = probePreset(probe)) {
            options.probe = preset->radius;
            options.probeName = preset->name;
        } else {
            options.probe = numberOf(probe, "--probe");
            if (!(options.probe >= 0 && options.probe < 100))
                throw Usage("--probe " + probe + ": give a radius from 0 up to 100, or a preset name (see --help)");
        }
        for (const std::string& item : overrides) {
            size_t eq = item.find('=');
            gemmi::Element el(item.substr(0, eq));
            if (eq == std::string::npos || el == gemmi::El::X) throw Usage("--radius " + item + ": write ELEMENT=R, e.g. O=1.32");
            double v = numberOf(item.substr(eq + 1), "--radius " + item.substr(0, eq) + "=");
            if (!(v >= 0 && v < 100)) throw Usage("--radius " + item + ": the radius must lie from 0 up to 100");
            options.radii.overrides[el.name()] = v;
        }
        if (radii == "bondi" || radii == "alvarez")
            options.radii.table = radii;
        else
            options.radii.file = radii;
        if (!(options.spacing >= 0.01 && options.spacing <= 2)) throw Usage("--spacing must lie from 0.01 up to 2");
        if (!(options.surfaceDensity > 0 && options.surfaceDensity <= 1000))
            throw Usage("--surface-density must lie above 0, at most 1000");
        if (jobs < 0 || jobs > 1024) throw Usage("-j must lie from 1 up to 1024");
    });
    if (status >= 0) return status;

    if (jobs == 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Outcome> outcomes(structures.size());
    if (structures.size() == 1) {
        options.threads = jobs;
        outcomes[0] = runOne(structures[0], options);
    } else {
        // Several at once, each on one thread; messages may interleave, the table does not.
        std::atomic<size_t> next{0};
        auto worker = [&]() {
            for (size_t k; (k = next++) < structures.size();) outcomes[k] = runOne(structures[k], options);
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < std::min<int>(jobs, static_cast<int>(structures.size())); ++t) pool.emplace_back(worker);
        for (std::thread& t : pool) t.join();
    }

    bool failed = false;
    std::string document;
    std::vector<TableRow> rows;
    for (size_t k = 0; k < structures.size(); ++k) {
        const Outcome& o = outcomes[k];
        failed = failed || o.failed;
        rows.push_back(TableRow{structures[k], o.result ? &*o.result : nullptr, o.error});
        if (!o.result) continue;
        for (const std::string& note : o.result->notes) companion::printWarning(note, structures[k]);
        document += structures.size() == 1 ? toJson(*o.result).dump(2) + "\n" : toJson(*o.result).dump() + "\n";
    }
    if (json)
        std::fputs(document.c_str(), stdout);
    else if (structures.size() == 1 && outcomes[0].result)
        std::fputs(toText(*outcomes[0].result).c_str(), stdout);
    else if (structures.size() > 1)
        std::fputs(toTable(rows).c_str(), stdout);
    std::fflush(stdout);
    if (!output.empty()) {
        if (failed) {
            companion::printError("nothing written: a structure failed", output);
        } else {
            try {
                companion::writeAtomically(output, document);
            } catch (const Failure& f) {
                companion::printError(f);
                return companion::ExitFailure;
            }
        }
    }
    return failed ? companion::ExitFailure : companion::ExitOk;
}

}  // namespace pores
