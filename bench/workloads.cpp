// Builds the benchmark inputs in the column formats of the two input files.
#include "bench/workloads.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace workloads {
namespace {

struct Atom {
    char element;
    int type;
    double x, y, z;
};

struct Control {
    const char* title = "benchmark";
    int view = 3, fixed = 0, sampling = 1, structure = 0, list = 0, guestCircles = 0;
    std::vector<int> used, bondFirst, bondSecond, guests;  // 1-based atom numbers
    double markerRadius = 0.0;
    double radii[10] = {};
    double range[6] = {};
    double step = 0.2;
};

// Ten (or five pairs of) seven-column fields per line.
void appendFields(std::string& text, const std::vector<int>& values, int perLine) {
    char field[16];
    for (size_t k = 0; k < values.size(); ++k) {
        std::snprintf(field, sizeof field, "%7d", values[k]);
        text += field;
        if ((k + 1) % perLine == 0 || k + 1 == values.size()) text += '\n';
    }
}

std::string controlText(const Control& c) {
    char line[256];
    std::string text = std::string(c.title) + "\n";
    std::snprintf(line, sizeof line, "%7d%7d%7d%7d%7d%7d%7d%7d%7d\n", c.view, c.fixed, c.sampling,
                  c.structure, c.list, c.guestCircles, static_cast<int>(c.used.size()),
                  static_cast<int>(c.bondFirst.size()), static_cast<int>(c.guests.size()));
    text += line;
    std::snprintf(line, sizeof line, "%7.3f%7.3f%7d%7d%7d%7d\n", 1.0, c.markerRadius, 1, 2, 3, 4);
    text += line;
    appendFields(text, c.used, 10);
    std::vector<int> pairs;
    for (size_t k = 0; k < c.bondFirst.size(); ++k) {
        pairs.push_back(c.bondFirst[k]);
        pairs.push_back(c.bondSecond[k]);
    }
    appendFields(text, pairs, 10);
    appendFields(text, c.guests, 10);
    for (double r : c.radii) {
        std::snprintf(line, sizeof line, "%7.3f", r);
        text += line;
    }
    text += '\n';
    for (double r : c.range) {
        std::snprintf(line, sizeof line, " %7.3f", r);
        text += line;
    }
    std::snprintf(line, sizeof line, " %7.4f\n", c.step);
    text += line;
    return text;
}

std::string structureText(const std::vector<Atom>& atoms) {
    std::string text;
    char line[128];
    for (size_t k = 0; k < atoms.size(); ++k) {
        char name[8];
        std::snprintf(name, sizeof name, "%c%d", atoms[k].element, static_cast<int>(k + 1) % 10000);
        std::snprintf(line, sizeof line, "%-6s%4d%10.4f%10.4f%10.4f\n", name, atoms[k].type,
                      atoms[k].x, atoms[k].y, atoms[k].z);
        text += line;
    }
    return text;
}

// A small fixed generator, so that every machine builds the same inputs.
struct Random {
    uint64_t state;
    double next() {  // in [0, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
};

// Points spread evenly over a sphere of radius `radius`.
std::vector<Atom> shell(int count, double radius) {
    std::vector<Atom> atoms;
    const double golden = 2.399963229728653;
    for (int k = 0; k < count; ++k) {
        double z = 1.0 - (2.0 * k + 1.0) / count;
        double ring = std::sqrt(1.0 - z * z);
        double phi = golden * k;
        atoms.push_back({k % 3 == 0 ? 'O' : 'C', k % 3 == 0 ? 2 : 1, radius * ring * std::cos(phi),
                         radius * ring * std::sin(phi), radius * z});
    }
    return atoms;
}

Control cageControl(std::vector<Atom>& atoms, double step, int guests) {
    atoms = shell(198, 4.0);
    atoms.push_back({'X', 3, 1.2, -0.2, 0.1});
    if (guests > 1) atoms.push_back({'X', 3, -1.1, 0.6, 0.4});
    Control c;
    c.title = "cage";
    c.guestCircles = 1;
    for (int g = 0; g < guests; ++g) c.guests.push_back(199 + g);
    c.used = {1, 50, 100, 150};
    c.radii[0] = 1.05;  // type 1, shell carbon
    c.radii[1] = 0.95;  // type 2, shell oxygen
    c.radii[2] = 1.2;   // type 3, guest
    c.step = step;
    return c;
}

}  // namespace

Inputs cage(double step, int guests) {
    std::vector<Atom> atoms;
    Control c = cageControl(atoms, step, guests);
    return {controlText(c), structureText(atoms)};
}

Inputs denseCluster(double step, int atoms) {
    Random random{20240607};
    std::vector<Atom> list;
    const char elements[3] = {'C', 'O', 'H'};
    for (int k = 0; k < atoms; ++k) {
        int type = 1 + static_cast<int>(random.next() * 3.0);
        double x = 20.0 * random.next(), y = 20.0 * random.next(), z = 20.0 * random.next();
        list.push_back({elements[type - 1], type, x, y, z});
    }
    Control c;
    c.title = "dense cluster";
    c.fixed = 1;
    c.guests = {atoms / 2};
    c.radii[0] = 1.2;
    c.radii[1] = 1.0;
    c.radii[2] = 0.8;
    const double range[6] = {0.0, 20.0, 0.0, 20.0, 0.0, 20.0};
    for (int k = 0; k < 6; ++k) c.range[k] = range[k];
    c.step = step;
    return {controlText(c), structureText(list)};
}

Inputs threeViews(double step) {
    std::vector<Atom> atoms;
    Control c = cageControl(atoms, step, 2);
    c.title = "three views";
    c.view = 0;
    c.list = 1;
    c.structure = 1;
    c.markerRadius = 0.3;
    for (int k = 0; k < 20; ++k) {
        c.bondFirst.push_back(1 + 9 * k);
        c.bondSecond.push_back(2 + 9 * k);
    }
    c.bondFirst.push_back(199);
    c.bondSecond.push_back(200);
    return {controlText(c), structureText(atoms)};
}

void writeInputs(const std::string& dir, const Inputs& inputs) {
    std::ofstream(dir + "/ovira.cnt", std::ios::binary) << inputs.control;
    std::ofstream(dir + "/ovira.dat", std::ios::binary) << inputs.structure;
}

}  // namespace workloads
