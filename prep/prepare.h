// From a structure file and the user's choices to the atoms, lists and
// settings of one ovira run: guests, frame, periodic images, cropping to
// ovira's capacities, radius types and bonds. Nothing is written here. In the
// companions "prepare" means this and only this (the exact program's
// prepareRun opens a run's files); a folder is made from it by makeRunFolder.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/limits.h"
#include "prep/radii.h"
#include "prep/source.h"

namespace prep {

// Defaults, and why (see docs/ovira-prep.md).
constexpr double DEFAULT_STEP = 0.1;     // within 0.5% of the fine-step volume of C60, and twice
                                         // finer than ovira's own 0.2, which is too coarse for a cage
constexpr double DEFAULT_WITHIN = 12.0;  // the largest zeolite cages (FAU supercage) reach about 7.5
                                         // from their centre to the wall atoms; 12 adds the next shell
// ovira's capacities (model/limits.h).
constexpr int HOST_ATOM_LIMIT = MAX_ATOMS - 1;       // its reader stops when the slot counter reaches MAX_ATOMS
constexpr int GUEST_LIMIT = MAX_GUESTS;
constexpr int USED_LIMIT = MAX_USED;
constexpr int BOND_LIMIT = MAX_BONDS;
constexpr int RADIUS_TYPE_COUNT = RADIUS_TYPES - 1;  // types 1..10; type 0 has radius 0

struct Options {
    std::string structure;
    std::string radiusTable = "bondi";
    std::string radiiFile;                      // --radii FILE replaces the table
    std::map<std::string, double> radiusOverrides;  // --radius EL=R, by element symbol
    double probe = 0.0;
    std::string guest;                          // SEL, "auto" or "auto:N"; empty with guestAt
    std::optional<std::array<double, 3>> guestAt;
    std::string used;                           // SEL or empty
    bool bonds = true;
    double within = DEFAULT_WITHIN;
    double step = DEFAULT_STEP;
    std::string view = "all";                   // x, y, z, all
    std::optional<std::array<double, 6>> box;   // x1,x2,y1,y2,z1,z2 in the source frame
    std::optional<std::array<double, 4>> clipSphere;  // x,y,z,r in the source frame
};

struct EmptySphere {
    gemmi::Position center;
    double diameter = 0.0;  // to the atoms' surfaces, table radii without probe
};

struct PreparedAtom {
    int source = -1;                   // index into SourceStructure::atoms; -1 a dummy guest
    std::string symop = "x,y,z";
    std::array<int, 3> shift{0, 0, 0};
    gemmi::Position pos;
    std::string element;               // empty for a dummy
    double radius = 0.0;               // of its type
    int type = 0;
    std::string role = "host";         // host, used, guest
    std::string name;                  // the six columns of ovira.dat
    double guestDistance = 0.0;        // to the nearest guest centre
};

struct RadiusType {
    double radius = 0.0;
    std::vector<std::string> elements;
};

struct PreparedRun {
    Options options;
    SourceStructure source;
    RadiusTable table;
    std::vector<PreparedAtom> atoms;   // ovira atom n is atoms[n - 1]: hosts, then guests
    std::vector<int> guests, used;     // 0-based into atoms
    std::vector<int> markers;          // range markers: dummy guests after the guests
    std::vector<std::pair<int, int>> bonds;
    std::string bondsHow = "none";
    int bondsLeftOut = 0;
    std::string guestHow;
    std::vector<EmptySphere> spheres;
    std::vector<RadiusType> types;     // type k + 1
    std::vector<std::string> radiiFellBack;  // elements whose radius came from the table's fallback
    gemmi::Position origin;
    int sitesInCell = 0;
    int candidates = 0, leftOut = 0;
    std::optional<double> nearestLeftOut;
    double drawScale = 1.0;
    std::string title;
    std::vector<std::string> notes;    // what the user should know, said on standard error
};

// One site of the cell made by a symmetry operator, wrapped into [0, 1):
// fract = operator(site) + wrap. Sites that operators map onto an earlier
// image of the same site (special positions, within 0.1) appear once.
struct CellSite {
    int source;
    int op;
    gemmi::Fractional fract;
    std::array<int, 3> wrap;
};
std::vector<CellSite> cellSites(const SourceStructure& s);

PreparedRun prepare(const Options& options);
PreparedRun prepare(const Options& options, SourceStructure source);

// The n largest separate empty spheres: free points farthest from every
// atom surface (a grid search refined locally); for a molecule only points
// enclosed by it count. `radii` per source atom.
std::vector<EmptySphere> largestEmptySpheres(const SourceStructure& s, const std::vector<double>& radii, int n);

// The source atoms a selection names (`option`, e.g. "--guest", for the
// messages). A selection is items separated by commas; an item is
// KIND:VALUE, with KIND index (1-based in the file), element, label or
// resname (residue name), or a bare VALUE, read as the first of those kinds
// that matches an atom (index only for a whole number). When another kind
// matches other atoms, a note says which kind was taken and how to write
// the other ("--guest 478: taken as an atom index ...; write resname:478").
struct Selection {
    std::vector<char> chosen;  // per source atom
    std::vector<std::string> notes;
};
Selection selectAtoms(const SourceStructure& s, const std::string& selection, const std::string& option);

}  // namespace prep
