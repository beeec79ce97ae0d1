// Shared by the ovira-prep tests: a fresh temporary folder, running a built
// program there and reading what it printed, and the real structure files
// with the cages read from them.
#pragma once


#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/files.h"
#include "prep/source.h"
#include "tests/support/support.h"

namespace preptest {

namespace fs = std::filesystem;

inline std::string zeolite(const std::string& code) { return std::string(ZEOLITE_DIR) + "/" + code + ".cif"; }
inline std::string fixture(const std::string& name) { return std::string(PREP_FIXTURES) + "/" + name; }
inline std::string c60Cml() { return std::string(FULLERENE_DIR) + "/C60-buckminsterfullerene.cml"; }

// The atoms of a structure file and their mean, the cage's centre.
struct Cage {
    std::vector<gemmi::Position> atoms;
    gemmi::Position centre;
};

inline Cage readCage(const std::string& path) {
    Cage cage;
    gemmi::Vec3 sum;
    for (const prep::SourceAtom& a : prep::readStructure(path).atoms) cage.atoms.push_back(a.pos), sum += a.pos;
    cage.centre = gemmi::Position(sum / static_cast<double>(cage.atoms.size()));
    return cage;
}

// An XYZ file of the cage's carbons (and one extra atom line, if given)
// with `title` as its comment line.
inline std::string xyzText(const std::vector<gemmi::Position>& atoms, const std::string& extra = "",
                           const std::string& title = "cage") {
    std::string text = std::to_string(atoms.size() + (extra.empty() ? 0 : 1)) + "\n" + title + "\n";
    char line[96];
    for (const gemmi::Position& p : atoms) {
        std::snprintf(line, sizeof line, "C %.6f %.6f %.6f\n", p.x, p.y, p.z);
        text += line;
    }
    return text + extra;
}

// "x,y,z" as --guest-at takes a point.
inline std::string pointText(const gemmi::Position& p) {
    char text[96];
    std::snprintf(text, sizeof text, "%.6f,%.6f,%.6f", p.x, p.y, p.z);
    return text;
}

// A folder of its own under the system's temporary folder, removed after.
using TempDir = testing_support::ScratchDir;

struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs `program args` in `dir` with LC_ALL=C and NO_COLOR=1 (the ctest
// timeout is the only time limit: a checked run may take long).
inline Ran runIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args) {
    testing_support::RunOptions options;
    options.args = args;
    options.environment = {{"NO_COLOR", "1"}};
    options.hangSeconds = 0;
    testing_support::RunResult run = testing_support::runBinary(program, dir, options);
    return {run.status, run.stdoutText, run.stderrText};
}

inline Ran prepCli(const TempDir& dir, const std::vector<std::string>& args) { return runIn(dir.path(), PREP_BINARY, args); }

// The number on the "volume: " line a checked run prints when it ends in a
// cavity; -1e9 when there is no such line.
inline double printedVolume(const std::string& out) {
    size_t at = out.find("\nvolume: ");
    return at == std::string::npos ? -1e9 : std::strtod(out.c_str() + at + 9, nullptr);
}

}  // namespace preptest
