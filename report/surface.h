// The surface of the guests' region from the planes of a view: in each
// counted plane the arcs of the circles that bound the free region on the
// guests' side, cut exactly from the plane's circles; a sphere of radius R
// whose circle bounds the region over an angle dφ adds R·dφ·h to a slab of
// thickness h. Reads the counted points only (report/counted_points.h);
// which side of an arc is the guests' is told by the counted free runs the
// guests' region holds (report/guest_region.h).
#pragma once

#include <vector>

#include "report/counted_points.h"

namespace report {

struct SurfaceArea {
    bool measured = false;        // the guests' region was found on the grid
    double contact = 0;           // on host atoms (the contact surface)
    double clip = 0;              // on the clipping sphere
    double guest = 0;             // on guest spheres (guest circles on)
    std::vector<double> atoms;    // each atom's share, by 0-based atom index (0 for most)
};

// The surface of the guests' region of each view, the planes shared out
// among `threads` threads (0: those of OVIRA_THREADS, else every core) and
// summed in plane order, so the numbers do not depend on them. The planes
// must hold their circles.
std::vector<SurfaceArea> surfaceAreas(const std::vector<const CountedView*>& views, const std::vector<CountedAtom>& atoms,
                                      int threads = 0);

}  // namespace report
