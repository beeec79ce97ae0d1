// What a molecule viewer needs beside the map: the structure with the run's
// own radii (ovira-atoms.pqr) and the scripts that open both and show the
// counted region at its contour level (ovira-view.pml for PyMOL,
// ovira-view.cxc for ChimeraX). Everything is in the computing frame of the
// run (the structure file's coordinates after its ORIGIN and VMT lines), as
// the map is. The texts name only files of the run folder, by fixed names.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "report/counted_points.h"

namespace report {

constexpr double MAP_CONTOUR_LEVEL = 0.5;  // between 0 (not counted) and 1 (counted)

// Residue names that tell the atoms apart in both viewers.
constexpr const char* GUEST_RESIDUE = "GST";
constexpr const char* LINING_RESIDUE = "LIN";   // outlined in some plane: they line the void
constexpr const char* HOST_RESIDUE = "HST";

struct MapView {
    int view = 3;              // 1 along x, 2 along y, 3 along z
    std::string file;          // its map file's name in the run folder
    std::string volume;        // as the report gives it, e.g. "31.491"
    std::string status;        // e.g. "enclosed"
};

struct MapScene {
    std::string title;
    double step = 0.0;
    std::vector<MapView> views;   // in run order; the last is the log's view, shown first
    std::set<int> lining;         // 1-based atom numbers
};

// PQR: one ATOM line per atom, numbered from 1 as ovira numbers them, with
// charge 0 and the run's radius.
std::string pqrText(const std::vector<CountedAtom>& atoms, const std::set<int>& lining);
std::string pymolScript(const MapScene& scene);
std::string chimeraxScript(const MapScene& scene);

}  // namespace report
