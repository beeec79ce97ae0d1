#include "report/map_scripts.h"

#include <cctype>
#include <cstdio>

#include "report/map_files.h"

namespace report {

namespace {

// Titles go into comment lines only: one line of printable characters and
// no semicolon, which both viewers take as the end of a command even in a
// comment (what follows it would run).
std::string commentText(const std::string& text) {
    std::string out;
    for (char c : text) out += std::isprint(static_cast<unsigned char>(c)) && c != ';' ? c : ' ';
    return out;
}

// An atom name for the PDB name field: printable, no blanks, at most four
// characters, a one-letter element in column 14 as the format places it.
std::string pdbAtomName(const std::string& name, const std::string& element) {
    std::string clean;
    for (char c : name)
        if (std::isgraph(static_cast<unsigned char>(c))) clean += c;
    if (clean.empty()) clean = element;
    if (clean.size() > 4) clean.resize(4);
    if (element.size() == 1 && clean.size() < 4) clean = " " + clean;
    clean.resize(4, ' ');
    return clean;
}

std::string header(const MapScene& scene, const char* how) {
    std::string out;
    out += "# " + commentText(scene.title) + "\n";
    char line[200];
    std::snprintf(line, sizeof line, "# The void that ovira counted (grid step %.4f), contour %.1f.\n", scene.step,
                  MAP_CONTOUR_LEVEL);
    out += line;
    for (const MapView& v : scene.views)
        out += "#   view " + std::to_string(v.view) + ": " + v.file + ", volume " + v.volume + " (" + v.status + ")\n";
    out += "# Atoms: " + std::string(LINING_RESIDUE) + " line the void, " + GUEST_RESIDUE + " are the guests, " +
           HOST_RESIDUE + " the rest, with the run's own radii.\n";
    out += std::string("# ") + how + "\n";
    return out;
}

std::string mapObject(const MapView& v) { return "void_view" + std::to_string(v.view); }

}  // namespace

std::string pqrText(const std::vector<CountedAtom>& atoms, const std::set<int>& lining) {
    std::string out = "REMARK   ovira atoms in the run's computing frame; charge 0, the run's radius\n";
    char line[160];
    for (size_t n = 0; n < atoms.size(); ++n) {
        const CountedAtom& atom = atoms[n];
        int number = static_cast<int>(n) + 1;
        const char* residue = atom.guest ? GUEST_RESIDUE : lining.count(number) ? LINING_RESIDUE : HOST_RESIDUE;
        std::string element = elementOfName(atom.name);
        // cols 1-6 ATOM, 7-11 serial, 13-16 name, 18-20 residue, 22 chain,
        // 23-26 residue number, 31-54 x y z, then charge and radius.
        std::snprintf(line, sizeof line, "ATOM  %5d %s %-3s A%4d    %8.3f%8.3f%8.3f %7.4f %7.4f\n", number % 100000,
                      pdbAtomName(atom.name, element).c_str(), residue, number % 10000, atom.xyz[0], atom.xyz[1],
                      atom.xyz[2], 0.0, atom.radius);
        out += line;
    }
    out += "END\n";
    return out;
}

std::string pymolScript(const MapScene& scene) {
    std::string out = header(scene, "Open it in the run folder: pymol ovira-view.pml");
    char level[32];
    std::snprintf(level, sizeof level, "%.1f", MAP_CONTOUR_LEVEL);
    out += "load ovira-atoms.pqr, structure\n";
    out += "hide everything, structure\n";
    out += "show sticks, structure and not resn " + std::string(GUEST_RESIDUE) + "\n";
    out += "set stick_radius, 0.12\n";
    out += "color grey70, structure and elem C\n";
    out += "color orange, resn " + std::string(LINING_RESIDUE) + "\n";
    out += "show spheres, resn " + std::string(GUEST_RESIDUE) + "\n";
    out += "color magenta, resn " + std::string(GUEST_RESIDUE) + "\n";
    out += "set sphere_scale, 0.3, resn " + std::string(GUEST_RESIDUE) + "\n";
    for (const MapView& v : scene.views) {
        out += "load " + v.file + ", " + mapObject(v) + "_map\n";
        out += "isosurface " + mapObject(v) + ", " + mapObject(v) + "_map, " + level + "\n";
        out += "color skyblue, " + mapObject(v) + "\n";
        out += "disable " + mapObject(v) + "_map\n";
        if (&v != &scene.views.back()) out += "disable " + mapObject(v) + "\n";
    }
    out += "set transparency, 0.25\n";
    out += "bg_color white\n";
    out += "orient structure\n";
    out += "zoom structure, 1.5\n";
    return out;
}

std::string chimeraxScript(const MapScene& scene) {
    std::string out = header(scene, "Open it with: chimerax ovira-view.cxc (paths are those of the run folder)");
    char level[32];
    std::snprintf(level, sizeof level, "%.1f", MAP_CONTOUR_LEVEL);
    out += "open ovira-atoms.pqr\n";
    out += "style #1 stick\n";
    out += "color #1 & C lightgray\n";
    out += "color :" + std::string(LINING_RESIDUE) + " orange\n";
    out += "style :" + std::string(GUEST_RESIDUE) + " ball\n";
    out += "color :" + std::string(GUEST_RESIDUE) + " magenta\n";
    int model = 2;
    for (const MapView& v : scene.views) {
        std::string id = "#" + std::to_string(model++);
        out += "open " + v.file + "\n";
        out += "volume " + id + " style surface level " + level + " color cornflowerblue transparency 0.25\n";
        if (&v != &scene.views.back()) out += "hide " + id + " models\n";
    }
    out += "view\n";
    return out;
}

}  // namespace report
