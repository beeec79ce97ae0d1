// Test fixtures: real cages (the fullerenes of Avogadro's molecule library)
// written as ovira runs, and a fresh temporary folder per test.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>  // WEXITSTATUS
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "companion/files.h"
#include "ovira/run.h"
#include "tests/support/support.h"

namespace cages {

namespace fs = std::filesystem;

struct Atom {
    double x, y, z;
};

inline const char* FULLERENES = "/usr/share/avogadro2/molecules/fullerenes/";

// The carbon positions of a CML file, centred on their mean.
inline std::vector<Atom> readCml(const std::string& name) {
    std::string text = companion::readText(std::string(FULLERENES) + name + ".cml");
    std::regex atom("x3=\"([-0-9.eE]+)\"\\s+y3=\"([-0-9.eE]+)\"\\s+z3=\"([-0-9.eE]+)\"");
    std::vector<Atom> atoms;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), atom); it != std::sregex_iterator(); ++it)
        atoms.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
    Atom c{0, 0, 0};
    for (const Atom& a : atoms) c.x += a.x, c.y += a.y, c.z += a.z;
    for (Atom& a : atoms) a.x -= c.x / atoms.size(), a.y -= c.y / atoms.size(), a.z -= c.z / atoms.size();
    return atoms;
}

// A random rotation (uniform quaternion from `seed`) applied to every atom.
inline void rotate(std::vector<Atom>& atoms, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    double q[4], n = 0;
    for (double& c : q) c = normal(random), n += c * c;
    n = std::sqrt(n);
    double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
    double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                      {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                      {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (Atom& a : atoms) {
        Atom b{r[0][0] * a.x + r[0][1] * a.y + r[0][2] * a.z, r[1][0] * a.x + r[1][1] * a.y + r[1][2] * a.z,
               r[2][0] * a.x + r[2][1] * a.y + r[2][2] * a.z};
        a = b;
    }
}

struct RunSettings {
    std::string guest = "Xe";
    double guestRadius = 2.16;
    double step = 0.1;
    int view = 0;        // 0 all three
    bool fixed = false;
    double box[6] = {0, 0, 0, 0, 0, 0};
};

// Writes ovira.cnt and ovira.dat: carbon 1.70 (type 1), the guest (type 2) at the origin.
inline void writeRun(const std::string& dir, const std::vector<Atom>& carbons, const RunSettings& settings) {
    fs::create_directories(dir);
    std::ostringstream cnt, dat;
    char line[256];
    cnt << settings.guest << " in a cage\n";
    std::snprintf(line, sizeof line, "%7d%7d%7d%7d%7d%7d%7d%7d%7d\n", settings.view, settings.fixed ? 1 : 0, 1, 0, 0, 0, 0, 0, 1);
    cnt << line << "  1.000  0.000      0      0      0      0\n";
    std::snprintf(line, sizeof line, "%7d\n", static_cast<int>(carbons.size()) + 1);
    cnt << line;
    std::snprintf(line, sizeof line, "  1.700%7.3f\n", settings.guestRadius);
    cnt << line;
    for (double b : settings.box) std::snprintf(line, sizeof line, "%7.2f", b), cnt << line;
    std::snprintf(line, sizeof line, "%7.3f\n", settings.step);
    cnt << line;
    for (size_t k = 0; k < carbons.size(); ++k) {
        std::snprintf(line, sizeof line, "%-6s%4d%10.5f%10.5f%10.5f\n", ("C" + std::to_string(k + 1)).c_str(), 1, carbons[k].x,
                      carbons[k].y, carbons[k].z);
        dat << line;
    }
    std::snprintf(line, sizeof line, "%-6s%4d%10.5f%10.5f%10.5f\n", settings.guest.c_str(), 2, 0.0, 0.0, 0.0);
    dat << line;
    companion::writeAtomically(dir + "/ovira.cnt", cnt.str());
    companion::writeAtomically(dir + "/ovira.dat", dat.str());
}

// Runs the exact engine on the inputs in `dir`, its log and drawing written
// there as `ovira` writes them; its status.
inline int runOvira(const std::string& dir) {
    ovira::RunOptions options;
    options.log = ovira::Output::file(dir + "/ovira.log");
    options.drawing = ovira::Output::file(dir + "/ovira.ps");
    return ovira::run(ovira::Input::ofFile(dir + "/ovira.cnt"), ovira::Input::ofFile(dir + "/ovira.dat"), options).status;
}

// A fresh folder under the system's temporary folder, removed at the end.
using TempDir = testing_support::ScratchDir;

// Runs `command` (a program path and plain options, one blank between them)
// in `dir`, LC_ALL=C, standard output and error into out and err; its exit
// status.
inline int runIn(const std::string& dir, const std::string& command, std::string* out, std::string* err) {
    std::vector<std::string> words;
    for (size_t at = 0; at <= command.size();) {
        size_t end = command.find(' ', at);
        if (end == std::string::npos) end = command.size();
        if (end > at) words.push_back(command.substr(at, end - at));
        at = end + 1;
    }
    testing_support::RunOptions options;
    options.args.assign(words.begin() + 1, words.end());
    options.hangSeconds = 0;
    testing_support::RunResult run = testing_support::runBinary(words.front(), dir, options);
    *out = run.stdoutText;
    *err = run.stderrText;
    return run.status;
}

}  // namespace cages
