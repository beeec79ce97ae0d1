// The exact-area volume of a view: each counted plane's free area from the
// circle geometry (report/section_area.h) and, across the planes, Simpson's
// rule with the exact area of the slice halfway between neighbouring planes
// (why and how: docs/ovira-report.md, "Volumes"). Reads the record and the
// counted points only.
#pragma once

#include <vector>

#include "ovira/run.h"
#include "report/counted_points.h"
#include "report/section_area.h"

namespace report {

// The section that area sampling measures in a plane: the box its grid
// stands for, its clip circle and its circles (all, guest circles only
// when they block: the engine hands them out only then).
Section sectionOf(const ovira::Plane& plane, double step);

// The view's volume from its planes' exact areas (CountedPlane::exactArea)
// and the slices between neighbouring planes, cut from the atoms' spheres.
double integrateExactAreas(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles);

}  // namespace report
