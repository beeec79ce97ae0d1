// The exact-area volume of a view: each counted plane's free area from the
// circle geometry (report/section_area.h) and, across the planes, Simpson's
// rule with the exact area of the slice halfway between neighbouring planes
// (why and how: docs/ovira-report.md, "Volumes"). Reads the counted points
// only. The sections are independent: they are computed on `threads`
// threads and summed in plane order, so the numbers do not depend on them.
#pragma once

#include <vector>

#include "report/counted_points.h"

namespace report {

struct ExactVolume {
    std::vector<double> areas;  // each plane's free area: the box its grid stands for, inside its
                                // clip circle, outside its circles
    double volume = 0;
};

// The exact volumes of several views, their sections shared out among
// `threads` threads (0: those of OVIRA_THREADS, else every core).
std::vector<ExactVolume> exactVolumes(const std::vector<const CountedView*>& views, const std::vector<CountedAtom>& atoms,
                                      bool guestCircles, int threads = 0);

}  // namespace report
