// ovira-prep --cavities all --run --html: RUN_DIR/ovira-cavities.html, one
// page where every cavity's sections are drawn in its own colour over the
// structure's atoms. Each cavity's run has its own grid and origin, so the
// page works in the input file's frame: a cavity's plane shows at the
// chosen w when it lies within half that cavity's step of it (its plane
// nearest w). Builds text only; findCavities writes it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gemmi/math.hpp>  // Position
#include <nlohmann/json.hpp>

#include "prep/cavities.h"
#include "prep/checked_viewer.h"

namespace prep {

constexpr int CAVITIES_PAGE_SCHEMA_VERSION = 1;

// One cavity's sections in the input file's frame (its run's frame plus
// `origin`): per view the planes' points of its region (the capped region
// of a capped view, else the guests' region: the free points joined to the
// cavity's guest, not the other voids of its range) and its caps' chords;
// and its run's host atoms (x, y, z, radius).
nlohmann::json cavityLayer(const CheckedView& view, const gemmi::Position& origin);

// The page's data and the page: the cavities in id order, each with its
// layer (by id; a cavity without one is listed but not drawn), the
// colour of its place in the palette, and the atoms of all layers once.
nlohmann::json cavitiesPageData(const std::string& structure, const std::vector<Cavity>& cavities,
                                const std::map<int, nlohmann::json>& layers);
std::string cavitiesPage(const std::string& structure, const std::vector<Cavity>& cavities,
                         const std::map<int, nlohmann::json>& layers);

// The fixed palette, in cavity id order (cavity N takes colour (N - 1) mod its
// size): report::cavityPalette, the colours of the PyMOL and ChimeraX scripts.
extern const std::vector<std::string> CAVITY_COLOURS;

}  // namespace prep
