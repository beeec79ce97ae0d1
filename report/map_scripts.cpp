#include "report/map_scripts.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>  // strtol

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
    bool capped = false;
    for (const MapView& v : scene.views) capped = capped || v.capped;
    if (capped)
        out += "# A capped view's map holds the capped cavity: the counted points its cap closes in.\n";
    for (const MapView& v : scene.views)
        out += "#   view " + std::to_string(v.view) + ": " + v.file + ", volume " + v.volume + " (" + v.status +
               (v.capped ? ", the capped region" : "") + ")\n";
    out += "# Atoms: " + std::string(LINING_RESIDUE) + " line the void, " + GUEST_RESIDUE + " are the guests, " +
           HOST_RESIDUE + " the rest, with the run's own radii.\n";
    if (!scene.windows.empty())
        out += "# Windows: " + std::string(WINDOW_RESIDUE) + " (chain W), each the largest sphere that passes, labelled "
               "with its diameter.\n";
    out += std::string("# ") + how + "\n";
    return out;
}

std::string levelText() {
    char level[32];
    std::snprintf(level, sizeof level, "%.1f", MAP_CONTOUR_LEVEL);
    return level;
}

// "4.213": a window's diameter as its label gives it.
std::string diameterText(double diameter) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", diameter);
    return text;
}

// PyMOL keeps a PQR file's radius as elec_radius and draws spheres of its
// element's radius: the run's radii (and each window's) are put in place.
std::string pymolRadii() { return "alter structure, vdw=elec_radius\nrebuild\n"; }

// The label of each window that gets one: a framework has tens of windows
// of a few sizes, and a label on each hides the void, so only the first
// window of each diameter (as the label prints it) is labelled, with the
// number of windows of that diameter. Pairs of index and text.
std::vector<std::pair<size_t, std::string>> windowLabels(const std::vector<double>& diameters) {
    std::vector<std::pair<size_t, std::string>> labels;
    for (size_t k = 0; k < diameters.size(); ++k) {
        const std::string d = diameterText(diameters[k]);
        size_t alike = 0, first = k;
        for (size_t j = 0; j < diameters.size(); ++j)
            if (diameterText(diameters[j]) == d) {
                if (alike == 0) first = j;
                ++alike;
            }
        if (first != k) continue;
        labels.emplace_back(k, "window " + std::to_string(k + 1) + ": " + d +
                                   (alike > 1 ? ", " + std::to_string(alike) + " windows this wide" : ""));
    }
    return labels;
}

// The windows as spheres of their own colour, the first of each diameter
// labelled; window k is residue k + 1 of chain W.
std::string pymolWindows(const std::vector<double>& diameters) {
    if (diameters.empty()) return "";
    const std::string win = std::string("resn ") + WINDOW_RESIDUE;
    std::string out = "show spheres, " + win + "\n";
    out += "set sphere_scale, 1.0, " + win + "\n";
    out += "set sphere_transparency, 0.6, " + win + "\n";
    out += std::string("color ") + WINDOW_COLOUR + ", " + win + "\n";
    for (const auto& [k, text] : windowLabels(diameters))
        out += "label " + win + " and chain W and resi " + std::to_string(k + 1) + ", \"" + text + "\"\n";
    return out;
}

std::string chimeraxWindows(const std::vector<double>& diameters) {
    if (diameters.empty()) return "";
    const std::string win = std::string(":") + WINDOW_RESIDUE;
    std::string out = "style " + win + " sphere\n";
    out += "color " + win + " " + WINDOW_COLOUR + "\n";
    out += "transparency " + win + " 60 target a\n";
    for (const auto& [k, text] : windowLabels(diameters))
        out += "label /W:" + std::to_string(k + 1) + " residues text \"" + text + "\"\n";
    return out;
}

std::vector<double> diametersOf(const std::vector<MapWindow>& windows) {
    std::vector<double> d;
    for (const MapWindow& w : windows) d.push_back(w.diameter);
    return d;
}

std::string mapObject(const MapView& v) { return "void_view" + std::to_string(v.view); }

}  // namespace

std::string pqrText(const std::vector<CountedAtom>& atoms, const std::set<int>& lining,
                    const std::vector<MapWindow>& windows) {
    std::string out = "REMARK   ovira atoms in the run's computing frame; charge 0, the run's radius\n";
    if (!windows.empty())
        out += "REMARK   windows: HETATM residue WIN, chain W, radius half the largest passing sphere's diameter\n";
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
    // The same columns; the name X (a dummy atom to both viewers), chain W.
    for (size_t k = 0; k < windows.size(); ++k) {
        const MapWindow& w = windows[k];
        const int serial = static_cast<int>(atoms.size() + k) + 1;
        std::snprintf(line, sizeof line, "HETATM%5d  X   %-3s W%4d    %8.3f%8.3f%8.3f %7.4f %7.4f\n", serial % 100000,
                      WINDOW_RESIDUE, static_cast<int>(k + 1) % 10000, w.centre[0], w.centre[1], w.centre[2], 0.0,
                      w.diameter / 2);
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
    out += pymolRadii();
    out += "hide everything, structure\n";
    out += "show sticks, structure and not resn " + std::string(GUEST_RESIDUE) + "+" + WINDOW_RESIDUE + "\n";
    out += "set stick_radius, 0.12\n";
    out += "color grey70, structure and elem C\n";
    out += "color orange, resn " + std::string(LINING_RESIDUE) + "\n";
    out += "show spheres, resn " + std::string(GUEST_RESIDUE) + "\n";
    out += "color magenta, resn " + std::string(GUEST_RESIDUE) + "\n";
    out += "set sphere_scale, 0.3, resn " + std::string(GUEST_RESIDUE) + "\n";
    out += pymolWindows(diametersOf(scene.windows));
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
    out += chimeraxWindows(diametersOf(scene.windows));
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

const std::vector<std::string>& cavityPalette() {
    // As "#rrggbb", which the page and ChimeraX take as they are and PyMOL
    // through set_color (its own colour names are not ChimeraX's: its
    // skyblue is another blue). None is the atoms' (orange, magenta) or the
    // windows' (red) colour.
    static const std::vector<std::string> palette = {"#4e79a7", "#59a14f", "#b07aa1", "#76b7b2",
                                                     "#edc948", "#9c755f", "#ff9da7", "#bab0ac"};
    return palette;
}

const std::string& cavityColour(int id) {
    const std::vector<std::string>& palette = cavityPalette();
    return palette[static_cast<size_t>(id < 1 ? 0 : id - 1) % palette.size()];
}

namespace {

std::string cavitiesHeader(const CavitiesScene& scene, const char* how) {
    std::string out = "# " + commentText(scene.title) + "\n";
    out += "# Every cavity that ovira-prep found, each its last view's map at contour " + levelText() +
           ", moved from its run's frame into the structure file's.\n";
    for (size_t n = 0; n < scene.cavities.size(); ++n) {
        const CavityMap& c = scene.cavities[n];
        out += "#   cavity " + std::to_string(c.id) + ": " + c.file + ", volume " + c.volume + " (" + c.status + "), " +
               cavityColour(scene.cavities[n].id) + "\n";
    }
    out += "# Atoms: " + std::string(LINING_RESIDUE) + " line a cavity, " + HOST_RESIDUE + " the rest";
    out += scene.windowDiameters.empty() ? std::string(".\n")
                                         : std::string(", windows ") + WINDOW_RESIDUE + " (chain W), " + WINDOW_COLOUR + ".\n";
    out += std::string("# ") + how + "\n";
    return out;
}

// "#4e79a7" as PyMOL's "0.3059, 0.4745, 0.6549".
std::string pymolRgb(const std::string& hex) {
    char text[64];
    const long rgb = std::strtol(hex.c_str() + 1, nullptr, 16);
    std::snprintf(text, sizeof text, "%.4f, %.4f, %.4f", ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
    return text;
}

// A vector with every digit the double needs; ChimeraX takes "x,y,z" without blanks.
std::string vectorText(const double v[3], const char* between) {
    char text[200];
    std::snprintf(text, sizeof text, "%.17g%s%.17g%s%.17g", v[0], between, v[1], between, v[2]);
    return text;
}

}  // namespace

std::string cavitiesPymolScript(const CavitiesScene& scene) {
    std::string out = cavitiesHeader(scene, "Open it in the run folder: pymol ovira-cavities.pml");
    out += "load " + scene.atomsFile + ", structure\n";
    out += pymolRadii();
    out += "hide everything, structure\n";
    out += "show sticks, structure and not resn " + std::string(WINDOW_RESIDUE) + "\n";
    out += "set stick_radius, 0.12\n";
    out += "color grey70, structure and elem C\n";
    out += "color orange, resn " + std::string(LINING_RESIDUE) + "\n";
    out += pymolWindows(scene.windowDiameters);
    for (size_t n = 0; n < scene.cavities.size(); ++n) {
        const CavityMap& c = scene.cavities[n];
        const std::string name = "cavity" + std::to_string(c.id);
        out += "load " + c.file + ", " + name + "_map\n";
        out += "isosurface " + name + ", " + name + "_map, " + levelText() + "\n";
        // The map and its surface are moved as objects: the map keeps its own grid.
        for (const std::string& object : {name + "_map", name})
            out += "translate [" + vectorText(c.shift, ", ") + "], object=" + object + ", camera=0\n";
        out += "set_color " + name + "_colour, [" + pymolRgb(cavityColour(c.id)) + "]\n";
        out += "color " + name + "_colour, " + name + "\n";
        out += "disable " + name + "_map\n";
    }
    out += "set transparency, 0.25\n";
    out += "bg_color white\n";
    out += "orient structure\n";
    return out;
}

std::string cavitiesChimeraxScript(const CavitiesScene& scene) {
    std::string out = cavitiesHeader(scene, "Open it with: chimerax ovira-cavities.cxc (paths are those of the run folder)");
    out += "open " + scene.atomsFile + "\n";
    out += "style #1 stick\n";
    out += "color #1 & C lightgray\n";
    out += "color :" + std::string(LINING_RESIDUE) + " orange\n";
    out += chimeraxWindows(scene.windowDiameters);
    int model = 2;
    for (size_t n = 0; n < scene.cavities.size(); ++n) {
        const CavityMap& c = scene.cavities[n];
        const std::string id = "#" + std::to_string(model++);
        double origin[3];
        for (int a = 0; a < 3; ++a) origin[a] = c.mapOrigin[a] + c.shift[a];
        out += "open " + c.file + "\n";
        out += "volume " + id + " origin " + vectorText(origin, ",") + " style surface level " +
               levelText() + " color " + cavityColour(c.id) +
               " transparency 0.25\n";
    }
    out += "view\n";
    return out;
}

}  // namespace report
