// A periodic framework as the pore measurements see it: the unit cell and
// every atom of it (all symmetry images, wrapped into the cell) with its
// radius and mass. Built from prep's reading of a structure file; checks
// what would make the numbers meaningless (no cell, a flat cell, atoms on
// top of each other, an element without a radius).
#pragma once

#include <gemmi/unitcell.hpp>  // UnitCell, Position, Fractional

#include <map>
#include <string>
#include <vector>

#include "prep/source.h"

namespace pores {

struct Atom {
    gemmi::Fractional fract;  // in [0, 1)
    gemmi::Vec3 pos;          // Cartesian of fract, Angstrom
    double radius = 0.0;      // 0: a point that blocks nothing beyond its centre
    double mass = 0.0;        // atomic mass units
    std::string element;
    std::string label;        // of the site it is an image of
};

// Radii as ovira-prep takes them: a named table or a table file, and
// single overrides (here 0 is allowed: the element becomes a point).
struct RadiusChoice {
    std::string table = "bondi";  // bondi or alvarez; ignored when file is set
    std::string file;             // a table file of "Element radius" lines
    std::map<std::string, double> overrides;
};

struct Framework {
    std::string file;
    std::string name;             // data block or file name
    gemmi::UnitCell cell;
    std::vector<Atom> atoms;      // the whole cell
    double mass = 0.0;            // per cell, atomic mass units
    std::string radiusTable;      // bondi, alvarez, file:<path>
    std::map<std::string, double> radii;  // the radius used per element present
    std::string fallbackNote;     // which elements took the table's fallback radii (empty: none)
};

// Centres closer than this are the same place twice, not two atoms.
constexpr double OVERLAP_DISTANCE = 0.5;

// The framework of a periodic structure. Throws companion::Failure for a
// structure without a cell, a cell of no volume, no atoms, an element
// without a radius, or two atoms closer than OVERLAP_DISTANCE.
Framework frameworkOf(const prep::SourceStructure& s, const RadiusChoice& radii);

// A structure file read by prep's readers.
prep::SourceStructure readStructure(const std::string& path);

// The framework of a file read by readStructure.
Framework readFramework(const std::string& path, const RadiusChoice& radii);

}  // namespace pores
