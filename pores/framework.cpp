// From prep's reading of a structure to the atoms of the whole cell, with
// radii by element (prep's tables) and masses (gemmi's element table).
// Reads the structure; writes nothing.
#include "pores/framework.h"

#include <gemmi/elem.hpp>  // Element: masses

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "companion/files.h"
#include "companion/tool.h"
#include "pores/bins.h"
#include "prep/prepare.h"  // cellSites: the symmetry images of the sites in one cell
#include "prep/radii.h"

namespace pores {

using companion::Failure;

namespace {

prep::RadiusTable tableOf(const RadiusChoice& choice) {
    if (!choice.file.empty()) return prep::radiusTableFromText(companion::readText(choice.file), choice.file);
    return prep::namedRadiusTable(choice.table);
}

std::string distanceText(double d, const char* format = "%.3f") {
    char text[32];
    std::snprintf(text, sizeof text, format, d);
    return text;
}

// Two atoms (any images) closer than OVERLAP_DISTANCE: an error naming them.
void checkOverlaps(const Framework& f) {
    std::vector<gemmi::Fractional> fract;
    for (const Atom& a : f.atoms) fract.push_back(a.fract);
    AtomBins bins(f.cell, fract, 2.0);
    for (size_t n = 0; n < f.atoms.size(); ++n) {
        const Atom& a = f.atoms[n];
        bins.forEachNear(gemmi::Position(a.pos), OVERLAP_DISTANCE, [&](int m, int i, int j, int k) {
            if (static_cast<size_t>(m) < n || (static_cast<size_t>(m) == n && i == 0 && j == 0 && k == 0)) return;
            gemmi::Position b(f.atoms[static_cast<size_t>(m)].pos + bins.shiftVector(i, j, k));
            double d = (a.pos - b).length();
            if (d < OVERLAP_DISTANCE)
                throw Failure("atoms " + a.label + " and " + f.atoms[static_cast<size_t>(m)].label + " of the cell are " +
                                  distanceText(d) + " apart (closer than " + distanceText(OVERLAP_DISTANCE) +
                                  "): a site given twice, or a cell too small for its sites; correct the file",
                              f.file);
        });
    }
}

}  // namespace

Framework frameworkOf(const prep::SourceStructure& s, const RadiusChoice& choice) {
    Framework f;
    f.file = s.file;
    f.name = s.block.empty() ? s.file.substr(s.file.find_last_of('/') + 1) : s.block;
    if (!s.periodic)
        throw Failure("no unit cell: pores are measured over a periodic cell; give a CIF with _cell_length_a/b/c and "
                      "_cell_angle_alpha/beta/gamma, a PDB file with CRYST1, or an extended XYZ file with Lattice=\"...\"",
                      s.file);
    f.cell = s.cell;
    // A cell this flat has no room for an atom; its reciprocal lengths overflow.
    if (!(f.cell.volume > 1e-3) || !std::isfinite(f.cell.volume) || !std::isfinite(f.cell.ar) ||
        !std::isfinite(f.cell.br) || !std::isfinite(f.cell.cr))
        throw Failure("the unit cell has no volume (its edges lie in one plane or one is 0); check the cell lengths and angles",
                      s.file);
    if (s.atoms.empty()) throw Failure("no atoms in the structure", s.file);
    prep::RadiusTable table = tableOf(choice);
    f.radiusTable = table.name;
    std::set<std::string> fellBack;
    for (const prep::CellSite& site : prep::cellSites(s)) {
        const prep::SourceAtom& source = s.atoms[static_cast<size_t>(site.source)];
        Atom a;
        a.element = source.element.name();
        a.label = source.label;
        std::optional<double> r = prep::radiusOf(table, choice.overrides, a.element);
        if (!r)
            throw Failure("no radius for element " + a.element + " in the table " + table.name + ": give one with --radius " +
                              a.element + "=R or a table with --radii",
                          s.file);
        a.radius = *r;
        a.mass = source.element.weight();
        // prep wraps to within 1e-9 of [0, 1); the grids here want [0, 1) itself.
        double w[3] = {site.fract.x, site.fract.y, site.fract.z};
        for (double& x : w) {
            x -= std::floor(x);
            if (x >= 1.0) x = 0.0;
        }
        a.fract = gemmi::Fractional(w[0], w[1], w[2]);
        a.pos = f.cell.orthogonalize(a.fract);
        f.radii[a.element] = a.radius;
        if (prep::fromFallback(table, choice.overrides, a.element)) fellBack.insert(a.element);
        f.mass += a.mass;
        f.atoms.push_back(a);
    }
    // Said as ovira-prep says it.
    if (!fellBack.empty()) {
        std::string list;
        for (const std::string& el : fellBack) list += (list.empty() ? "" : ", ") + el + " " + distanceText(f.radii.at(el), "%.2f");
        f.fallbackNote = "radii from " + table.fallbackSource + " (the " + table.name + " table has " +
                         (fellBack.size() == 1 ? "none for it): " : "none for them): ") + list;
    }
    checkOverlaps(f);
    return f;
}

prep::SourceStructure readStructure(const std::string& path) {
    return prep::readStructureText(companion::readText(path), path, prep::formatFromName(path));
}

Framework readFramework(const std::string& path, const RadiusChoice& radii) {
    return frameworkOf(readStructure(path), radii);
}

}  // namespace pores
