// The exact area of the part of a plane that area sampling measures: the
// box, inside the clip circle when there is one, outside every blocking
// circle. Computed from the circle geometry by Green's theorem: the area is
// half the integral of (x dy - y dx) over the region's boundary, which is
// made of pieces of the box edges, the clip circle and the blocking circles;
// each piece is found by cutting every curve at its crossings with the
// others and keeping the parts that lie on the region's boundary.
#pragma once

#include <vector>

namespace report {

struct Disc {
    double u = 0, v = 0, r = 0;
};

struct Section {
    double uLow = 0, uHigh = 0, vLow = 0, vHigh = 0;  // the box
    bool clipped = false;
    Disc clip;                                        // used when clipped
    std::vector<Disc> blockers;
};

// The free area; 0 for an empty box. Discs of radius 0 or less are ignored.
double exactFreeArea(const Section& section);

}  // namespace report
