// The free region around the guests on the run's own grid: the counted
// free points of a view (report/counted_points.h), flood-filled in 3-D
// from the free point nearest to each guest, across grid lines and across
// planes (26 neighbours: a spike's tip thinner than the grid touches the
// region only diagonally). Tells whether that region reaches a face of the
// range and how much counted free space is not connected to it.
#pragma once

#include <vector>

#include "report/counted_points.h"

namespace report {

struct GuestRegion {
    bool seeded = false;         // some guest has a free point within its radius + 2 steps
    bool touchesFaces = false;   // the region holds a point on a face of the final range
                                 // box (the view grid's outer lines, the sweep's first or last plane)
    std::vector<double> cutPlanes;  // planes counted with an earlier, smaller box that the
                                    // region reaches: their count stops at that box's face
    long long guestPoints = 0;   // free points connected to the guests
    long long otherPoints = 0;   // counted free points not connected to them
};

// `lastPlane` is the index of the sweep's last plane (from the drawing's
// last "Z =" message of the view): its free points lie on the w face.
GuestRegion floodFromGuests(const CountedView& view, const std::vector<CountedAtom>& atoms, int lastPlane);

}  // namespace report

namespace report {

// The guests' region on the view's grid extended `margin` steps beyond the
// range on every face, each point decided from the spheres themselves (a
// point is free when it lies in no blocking sphere, strictly, and inside the
// clipping sphere): whether the region closes inside the extended grid,
// and how many of its points lie outside the range the run counted.
struct ExtendedRegion {
    bool closed = false;           // never reaches the extended grid's faces
    long long points = 0;          // the region's points on the extended grid
    long long beyondRange = 0;     // ... of them outside the counted planes' boxes
};

ExtendedRegion extendBeyondRange(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles,
                                 int margin);

}  // namespace report
