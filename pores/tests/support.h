// Shared by the ovira-pores tests: the real framework files and the radii
// the IZA figures behave like, structures built in memory (one cell, its
// primitive cell, a shifted origin, a supercell), and running the built
// program in a fresh folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "companion/files.h"
#include "tests/support/support.h"
#include "pores/analyse.h"
#include "prep/prepare.h"  // cellSites: every atom of a cell

namespace porestest {

namespace fs = std::filesystem;

inline std::string zeolite(const std::string& code) { return std::string(ZEOLITE_DIR) + "/" + code + ".cif"; }
inline std::string crystal(const std::string& path) { return std::string(CRYSTAL_DIR) + "/" + path; }

// Oxygen 1.32 and silicon a point: what the IZA's published diameters behave like.
inline pores::Options izaOptions(double probe = 0.0) {
    pores::Options o;
    o.radii.overrides = {{"O", 1.32}, {"Si", 0.0}};
    o.probe = probe;
    o.threads = 4;
    return o;
}

struct Site {
    const char* element;
    double x, y, z;  // fractional
};

// A P 1 structure of the given cell and sites.
inline prep::SourceStructure structureOf(const gemmi::UnitCell& cell, const std::vector<Site>& sites) {
    prep::SourceStructure s;
    s.file = "in-memory";
    s.format = "cif";
    s.periodic = true;
    s.cell = cell;
    s.spaceGroup = "P 1";
    s.operators = {gemmi::Op::identity()};
    for (const Site& site : sites) {
        prep::SourceAtom a;
        a.element = gemmi::Element(site.element);
        a.fileIndex = static_cast<int>(s.atoms.size()) + 1;
        a.label = std::string(site.element) + std::to_string(a.fileIndex);
        a.pos = cell.orthogonalize(gemmi::Fractional(site.x, site.y, site.z));
        s.atoms.push_back(a);
    }
    return s;
}

// Every atom of the structure's cell in a new cell spanned by the rows of
// `basis` (in the old cell's fractions, integer or centring vectors),
// shifted by `origin` (old fractions), as P 1.
inline prep::SourceStructure recell(const prep::SourceStructure& s, const gemmi::Mat33& basis,
                                    const gemmi::Fractional& origin = gemmi::Fractional(0, 0, 0)) {
    gemmi::Vec3 v[3];
    for (int r = 0; r < 3; ++r)
        v[r] = s.cell.orthogonalize_difference(gemmi::Fractional(basis[r][0], basis[r][1], basis[r][2]));
    prep::SourceStructure out = s;
    out.cell.set_from_vectors(v[0], v[1], v[2]);
    out.spaceGroup = "P 1";
    out.operators = {gemmi::Op::identity()};
    out.atoms.clear();
    const double volumeRatio = out.cell.volume / s.cell.volume;
    const gemmi::Mat33 toNew = basis.transpose().inverse();  // old fractions = basis^T new fractions
    const int reach = static_cast<int>(std::ceil(std::cbrt(volumeRatio))) + 2;
    std::set<std::array<long long, 3>> seen;  // in the new cell, to 1e-5
    for (const prep::CellSite& site : prep::cellSites(s))
        for (int i = -reach; i <= reach; ++i)
            for (int j = -reach; j <= reach; ++j)
                for (int k = -reach; k <= reach; ++k) {
                    // In the new cell's fractions (its Cartesian frame is
                    // gemmi's standard one, not the old cell's).
                    const gemmi::Vec3 old(site.fract.x + i + origin.x, site.fract.y + j + origin.y, site.fract.z + k + origin.z);
                    const gemmi::Vec3 fn = toNew.multiply(old);
                    const gemmi::Fractional f(fn.x, fn.y, fn.z);
                    double w[3] = {f.x, f.y, f.z};
                    std::array<long long, 3> key;
                    bool inside = true;
                    for (int a = 0; a < 3; ++a) {
                        const double r = std::round(w[a] * 1e6) / 1e6;  // a site on a face is in once
                        inside = inside && r >= 0 && r < 1;
                        key[static_cast<size_t>(a)] = std::llround(r * 1e5);
                    }
                    if (!inside || !seen.insert(key).second) continue;
                    prep::SourceAtom a = s.atoms[static_cast<size_t>(site.source)];
                    a.pos = out.cell.orthogonalize(f);
                    a.fileIndex = static_cast<int>(out.atoms.size()) + 1;
                    out.atoms.push_back(a);
                }
    return out;
}

using TempDir = testing_support::ScratchDir;

struct Ran {
    int status = -1;
    std::string out, err;
};

// ovira-pores with `args` in `dir`, LC_ALL=C.
inline Ran runPores(const TempDir& dir, const std::vector<std::string>& args) {
    testing_support::RunOptions options;
    options.args = args;
    options.environment = {{"NO_COLOR", "1"}};
    const testing_support::RunResult r = testing_support::runBinary(PORES_BINARY, dir.path(), options);
    return Ran{r.status, r.stdoutText, r.stderrText};
}

}  // namespace porestest
