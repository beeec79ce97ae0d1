// Sections of planes and of the slices between them, and the integral of
// their exact areas across a view.
#include "report/exact_volume.h"

#include <algorithm>  // max, min
#include <cmath>      // sqrt
#include <thread>

#include "ovira/run.h"  // threadsFromEnvironment
#include "report/parallel.h"
#include "report/section_area.h"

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

// The section of a plane: its box and clip circle, its circles as blockers.
Section planeSection(const CountedPlane& p, double step) {
    Section s = boxSection(p.uMin, p.vMin, p.lines, p.points, p.clipU, p.clipV, p.clipR2, step);
    for (const PlaneCircle& c : p.circles) s.blockers.push_back({c.u, c.v, c.r});
    return s;
}

// A pool pays from a few dozen sections on (each takes a fraction of a millisecond).
constexpr size_t SECTIONS_PER_THREAD = 16;

bool joinsNext(const CountedView& view, size_t p) {
    return p + 1 < view.planes.size() && view.planes[p + 1].index == view.planes[p].index + 1;
}

// Across the planes, Simpson's rule on each pair of neighbouring counted
// planes with the exact area of the slice halfway between them (`slices`,
// by the lower plane); each end of a run of neighbouring planes adds half a
// slab, as the count's slabs do. The counted volume is the rectangle (=
// trapezoid) rule on the planes; the added midpoints raise its order where
// the area is smooth.
double integrate(const CountedView& view, const std::vector<double>& areas, const std::vector<double>& slices) {
    const double h = view.step;
    double volume = 0;
    for (size_t p = 0; p < view.planes.size(); ++p) {
        bool joinsPrevious = p > 0 && view.planes[p - 1].index + 1 == view.planes[p].index;
        if (!joinsPrevious) volume += 0.5 * h * areas[p];
        if (!joinsNext(view, p)) {
            volume += 0.5 * h * areas[p];
            continue;
        }
        volume += h / 6 * (areas[p] + 4 * slices[p] + areas[p + 1]);
    }
    return volume;
}

}  // namespace

std::vector<ExactVolume> exactVolumes(const std::vector<const CountedView*>& views, const std::vector<CountedAtom>& atoms,
                                      bool guestCircles, int threads) {
    // Every section of every view: (view, plane, slice above it or the plane itself).
    struct Job {
        size_t view, plane;
        bool slice;
    };
    std::vector<Job> jobs;
    std::vector<std::vector<double>> areas(views.size()), slices(views.size());
    for (size_t v = 0; v < views.size(); ++v) {
        const size_t n = views[v]->planes.size();
        areas[v].assign(n, 0.0);
        slices[v].assign(n, 0.0);
        for (size_t p = 0; p < n; ++p) {
            jobs.push_back({v, p, false});
            if (joinsNext(*views[v], p)) jobs.push_back({v, p, true});
        }
    }
    if (threads <= 0) threads = ovira::threadsFromEnvironment();
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min<int>(threads, static_cast<int>(jobs.size() / SECTIONS_PER_THREAD) + 1);
    forEachIndex(jobs.size(), threads, [&](size_t k) {
        const Job& job = jobs[k];
        const CountedView& view = *views[job.view];
        const CountedPlane& low = view.planes[job.plane];
        if (!job.slice) {
            areas[job.view][job.plane] = exactFreeArea(planeSection(low, view.step));
        } else {
            const CountedPlane& high = view.planes[job.plane + 1];
            slices[job.view][job.plane] =
                exactFreeArea(sliceBetween(view, atoms, guestCircles, low, high, 0.5 * (low.w + high.w)));
        }
    });
    std::vector<ExactVolume> result(views.size());
    for (size_t v = 0; v < views.size(); ++v) {
        result[v].volume = integrate(*views[v], areas[v], slices[v]);
        result[v].areas = std::move(areas[v]);
    }
    return result;
}

}  // namespace report
