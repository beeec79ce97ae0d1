// The free region around the guests on the run's own grid: the counted
// free points of a view (report/counted_points.h), flood-filled in 3-D
// from the free point nearest to each guest, across grid lines and across
// planes (26 neighbours: a spike's tip thinner than the grid touches the
// region only diagonally). Tells whether that region reaches a face of the
// range and how much counted free space is not connected to it. The fill
// visits the region the guests reach and the lines around it, never the
// whole box, and may stop at the first face it reaches.
#pragma once

#include <vector>

#include "report/counted_points.h"

namespace report {

// A run of the region's points on the view grid: plane k, line i, points first..last.
struct RegionRun {
    int k = 0, i = 0, first = 0, last = 0;
};

struct GuestRegion {
    bool seeded = false;         // some guest has a free point within its radius + 2 steps
    bool touchesFaces = false;   // the region holds a point on a face of the final range
                                 // box (the view grid's outer lines, the sweep's first or last plane)
    bool complete = false;       // the fill went through the whole region: the fields below hold
    std::vector<double> cutPlanes;  // planes counted with an earlier, smaller box that the
                                    // region reaches: their count stops at that box's face
    long long guestPoints = 0;   // free points connected to the guests
    long long otherPoints = 0;   // counted free points not connected to them
    long long otherOpenPoints = 0;  // ... of them in runs on a face of the range or of their
                                    // plane's box: not shown to be closed by the host
    std::vector<RegionRun> runs;    // the region's runs, when asked for (keepRuns)
};

// With stopAtFace the fill ends at the first point on a face of the range
// (touchesFaces set, complete not); else it goes through the whole region.
GuestRegion floodFromGuests(const CountedView& view, const std::vector<CountedAtom>& atoms, bool stopAtFace = false,
                            bool keepRuns = false);

// The clipping sphere of a view in its own axes (u, v, w centre, R²), from
// two planes' clip circles: r² = R² − (w − c)². False without one.
bool clipSphereOf(const CountedView& view, double centre[3], double& radius2);

// Which counted free runs the guests' region holds: for each plane of the
// view, one flag per run (in the plane's run order), set for the runs the
// fill of floodFromGuests reaches when it goes through the whole region.
std::vector<std::vector<char>> guestRegionRuns(const CountedView& view, const std::vector<CountedAtom>& atoms);

// The guests' region on the view's grid extended `margin` steps beyond the
// range on every face, each point decided from the spheres themselves (a
// point is free when it lies in no blocking sphere, strictly, and inside the
// clipping sphere), with the neighbours of floodFromGuests: whether the
// region closes inside the extended grid, and how many of its points lie
// outside the range the run counted. The fill stops at the first point on
// the extended grid's faces.
struct ExtendedRegion {
    bool closed = false;           // never reaches the extended grid's faces
    long long points = 0;          // the region's points on the extended grid (all of them when closed)
    long long beyondRange = 0;     // ... of them outside the counted planes' boxes
};

ExtendedRegion extendBeyondRange(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles,
                                 int margin);

}  // namespace report
