// Sections of planes and of the slices between them, and the integral of
// their exact areas across a view.
#include "report/exact_volume.h"

#include <algorithm>  // max
#include <cmath>      // sqrt

namespace report {

namespace {

// The box the grid stands for: each grid point a square of side step
// centred on it, so a plane free everywhere has the counted area.
Section boxSection(double uMin, double vMin, int lines, int points, double clipU, double clipV, double clipR2,
                   double step) {
    Section s;
    s.uLow = uMin - 0.5 * step;
    s.uHigh = uMin + (lines - 1) * step + 0.5 * step;
    s.vLow = vMin - 0.5 * step;
    s.vHigh = vMin + (points - 1) * step + 0.5 * step;
    if (lines <= 0 || points <= 0) s.uHigh = s.uLow;
    s.clipped = clipR2 > 0;
    s.clip = {clipU, clipV, std::sqrt(std::max(0.0, clipR2))};
    return s;
}

// The slice of the spheres at w between two counted planes, in the lower
// plane's box and clip circle: the circles as the engine's slicing forms them
// (radius² = R² − (w − centre)², kept when positive).
Section sliceBetween(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles,
                     const CountedPlane& low, const CountedPlane& high, double w) {
    Section s = boxSection(low.uMin, low.vMin, low.lines, low.points, low.clipU, low.clipV, low.clipR2, view.step);
    for (const CountedAtom& a : atoms) {
        if (a.guest && !guestCircles) continue;
        double d = w - a.xyz[view.axisW];
        double r2 = a.radius * a.radius - d * d;
        if (r2 > 0) s.blockers.push_back({a.xyz[view.axisU], a.xyz[view.axisV], std::sqrt(r2)});
    }
    // The clip circle's r² is quadratic in w: R² − (w − c)²; c from the two planes.
    if (low.clipR2 > 0 && high.clipR2 > 0) {
        double c = 0.5 * (low.w + high.w) - (low.clipR2 - high.clipR2) / (2 * (high.w - low.w));
        double r2 = low.clipR2 + (low.w - c) * (low.w - c) - (w - c) * (w - c);
        s.clipped = true;
        s.clip.r = std::sqrt(std::max(0.0, r2));
    } else {
        s.clipped = false;
    }
    return s;
}

}  // namespace

Section sectionOf(const ovira::Plane& p, double step) {
    Section s = boxSection(p.uMin, p.vMin, p.lines, p.points, p.clipU, p.clipV, p.clipR2, step);
    for (const ovira::PlaneCircle& c : p.circles) s.blockers.push_back({c.u, c.v, c.radius});
    return s;
}

// Across the planes, Simpson's rule on each pair of neighbouring counted
// planes with the exact area of the slice halfway between them; each end of
// a run of neighbouring planes adds half a slab, as the count's slabs do.
// The counted volume is the rectangle (= trapezoid) rule on the planes; the
// added midpoints raise its order where the area is smooth.
double integrateExactAreas(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles) {
    const double h = view.step;
    double volume = 0;
    for (size_t p = 0; p < view.planes.size(); ++p) {
        const CountedPlane& plane = view.planes[p];
        bool joinsNext = p + 1 < view.planes.size() && view.planes[p + 1].index == plane.index + 1;
        bool joinsPrevious = p > 0 && view.planes[p - 1].index + 1 == plane.index;
        if (!joinsPrevious) volume += 0.5 * h * plane.exactArea;
        if (!joinsNext) {
            volume += 0.5 * h * plane.exactArea;
            continue;
        }
        const CountedPlane& high = view.planes[p + 1];
        double mid = exactFreeArea(sliceBetween(view, atoms, guestCircles, plane, high, 0.5 * (plane.w + high.w)));
        volume += h / 6 * (plane.exactArea + 4 * mid + high.exactArea);
    }
    return volume;
}

}  // namespace report
