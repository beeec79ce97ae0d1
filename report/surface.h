// The surface of the guests' region from the planes of a view: in each
// counted plane the arcs of the circles that bound the free region on the
// guests' side, cut exactly from the plane's circles; a sphere of radius R
// whose circle bounds the region over an angle dφ adds R·dφ·h to a slab of
// thickness h. Reads the counted points only (report/counted_points.h);
// which side of an arc is the guests' is told by the counted free runs the
// guests' region holds (report/guest_region.h).
#pragma once

#include <functional>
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

// Where the guests' region ends. A region the free space closes (SpheresOnly:
// the guests' free region of the run) ends only where spheres cross, so
// each piece of a circle between crossings bounds it wholly or not at all
// and is judged once, at its middle. A region cut out of the free space
// elsewhere too (AlsoElsewhere: a capped region, which ends at the caps'
// discs, or a pocket, at the large probe's surface) may end in the middle
// of a piece: each piece is judged in parts of at most one step of arc.
// Such a view's planes hold only the region (hosts::regionView): every run
// of them is the region's, whether a guest lies in it or not.
enum class RegionBound { SpheresOnly, AlsoElsewhere };

// The surface of the guests' region of each view, the planes shared out
// among `threads` threads (0: those of OVIRA_THREADS, else every core) and
// summed in plane order, so the numbers do not depend on them. The planes
// must hold their circles.
// With AlsoElsewhere, `beyond` (when given) tells the points (model
// axes) that lie beyond the region's other bound, e.g. what a large probe
// covers: a part of an arc counts only where the point `beyondOffset` off
// it, on its free side, is not beyond (its grid of points may leave a skin
// over the spheres that the bound does not cover, but no real dent).
using BeyondRegion = std::function<bool(double x, double y, double z)>;
std::vector<SurfaceArea> surfaceAreas(const std::vector<const CountedView*>& views, const std::vector<CountedAtom>& atoms,
                                      int threads = 0, RegionBound bound = RegionBound::SpheresOnly,
                                      const BeyondRegion& beyond = {}, double beyondOffset = 0);

}  // namespace report
