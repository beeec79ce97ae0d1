// The capped cavity on a run's own grid: the counted free points of a view
// (report/counted_points.h) flooded from the guests, as the report's fill
// does (26 neighbours), but never across a window's cap and never into
// what a large probe covers. Its volume is the points × step³, the
// measure of the engine's own count, so it converges with the step as the
// run does.
#pragma once

#include <string>
#include <vector>

#include "hosts/outside.h"
#include "hosts/windows.h"
#include "report/counted_points.h"

namespace hosts {

// A line of the filled points: plane k, line i, points j .. j + count - 1
// of the view's whole grid (modelPoint's indices).
struct RegionRun {
    long long k = 0, i = 0, j = 0;
    int count = 0;
};

struct CappedView {
    bool seeded = false;       // some guest has a free point within its radius + 2 steps
    bool seedCovered = false;  // ... and the large probe covers it (a pocket: the fill is then the pocket's)
    bool closed = false;       // the fill never reached a face of the range or of a plane's box
    long long points = 0;
    double volume = 0;         // points × step³
    std::vector<int> capsMet;  // the windows whose cap stopped the fill, in order
    bool outsideMet = false;   // the large probe's outside stopped it
    double nearestOutside = 0; // ... the least distance from the first seeded guest to where it stopped it
    std::vector<RegionRun> region;  // the filled points, plane by plane, line by line
};

// windows may be empty, outside null.
// A guest whose seed the outside covers (a pocket) seeds the fill at the
// uncovered free points fewest grid steps from its seed over free points
// (26 neighbours, each layer of steps searched whole): the pocket is then
// the uncovered free points joined to them, the dent under the large
// probe's envelope.
// With basins (and the host balls at van der Waals radii), a point whose
// clearance is below CREVICE_CLEARANCE goes only where the basins put it
// on the guests' side.
CappedView capView(const report::CountedView& view, const std::vector<report::CountedAtom>& atoms,
                   const std::vector<Window>& windows, const Outside* outside, const BasinGrid* basins = nullptr,
                   const BallIndex* balls = nullptr);

// A copy of `view` whose planes hold only the points of `region` (a
// capped view's region, which runs through the view's own free runs): the
// maps, pictures and surfaces of the capped cavity read it as they read
// the counted region. Each plane keeps its box and circles; its area is
// its points × step², so volume() is the region's plane by plane.
report::CountedView regionView(const report::CountedView& view, const std::vector<RegionRun>& region);

// The points of the view grid where u, v, w fall, in model axes.
inline Point modelPoint(const report::CountedView& view, long long i, long long j, long long k) {
    Point p{0, 0, 0};
    p[static_cast<size_t>(view.axisU)] = view.uOrigin + static_cast<double>(i) * view.step;
    p[static_cast<size_t>(view.axisV)] = view.vOrigin + static_cast<double>(j) * view.step;
    p[static_cast<size_t>(view.axisW)] = view.wOrigin + static_cast<double>(k) * view.step;
    return p;
}

}  // namespace hosts
