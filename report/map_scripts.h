// What a molecule viewer needs beside the map: the structure with the run's
// own radii (ovira-atoms.pqr) and the scripts that open both and show the
// counted region at its contour level (ovira-view.pml for PyMOL,
// ovira-view.cxc for ChimeraX). Everything is in the computing frame of the
// run (the structure file's coordinates after its ORIGIN and VMT lines), as
// the map is. The texts name only files of the run folder, by fixed names;
// no text of the user's but the title, and that only in comment lines.
// The windows that close a capped cavity are pseudo-atoms of their own.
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
constexpr const char* WINDOW_RESIDUE = "WIN";   // a window: its largest passing sphere (HETATM, chain W)
constexpr const char* WINDOW_COLOUR = "red";    // a name both viewers know

// A window as the PQR holds it: the centre of its largest passing sphere in
// the computing frame and that sphere's diameter (the PQR radius is half).
struct MapWindow {
    double centre[3] = {0, 0, 0};
    double diameter = 0;
};

struct MapView {
    int view = 3;              // 1 along x, 2 along y, 3 along z
    std::string file;          // its map file's name in the run folder
    std::string volume;        // as the report gives it, e.g. "31.491"
    std::string status;        // e.g. "enclosed"
    bool capped = false;       // its map holds the capped region
};

struct MapScene {
    std::string title;
    double step = 0.0;
    std::vector<MapView> views;   // in run order; the last is the log's view, shown first
    std::set<int> lining;         // 1-based atom numbers
    std::vector<MapWindow> windows;
};

// PQR: one ATOM line per atom, numbered from 1 as ovira numbers them, with
// charge 0 and the run's radius; then one HETATM line per window (residue
// WIN, chain W, residue number 1, 2, ... in the windows' order, serials
// after the atoms'), radius half its diameter.
std::string pqrText(const std::vector<CountedAtom>& atoms, const std::set<int>& lining,
                    const std::vector<MapWindow>& windows = {});
std::string pymolScript(const MapScene& scene);
std::string chimeraxScript(const MapScene& scene);

// Every cavity of a structure in one scene (ovira-prep --cavities all):
// the structure once, in the structure file's own frame, and each cavity's
// map, which lies in its own run's computing frame, moved by that run's
// origin (`shift`) into the file's frame. Each cavity has its palette
// colour, by its place in the list (cavity id order).
struct CavityMap {
    int id = 0;
    std::string file;          // relative to the folder of the scripts, e.g. "cavity-1/ovira-void-view1.cube"
    double shift[3] = {0, 0, 0};
    double mapOrigin[3] = {0, 0, 0};  // the map's point (0, 0, 0) in its run's frame (ChimeraX sets it moved)
    std::string volume, status;
};

struct CavitiesScene {
    std::string title;
    std::string atomsFile = "ovira-cavities-atoms.pqr";  // relative, fixed
    std::vector<CavityMap> cavities;
    std::vector<double> windowDiameters;  // the atoms file's windows, by residue number
};

// The fixed palette of every cavity's colour, in the scripts and in the page
// of every cavity: cavity n (its id, from 1) takes entry (n - 1) mod its size.
const std::vector<std::string>& cavityPalette();
const std::string& cavityColour(int id);
std::string cavitiesPymolScript(const CavitiesScene& scene);
std::string cavitiesChimeraxScript(const CavitiesScene& scene);

}  // namespace report
