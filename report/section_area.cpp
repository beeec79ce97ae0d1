// Green's theorem over the boundary of box ∩ clip disc minus the union of
// the blocking discs. Every curve (the four box edges, the clip circle, each
// blocking circle) is cut at its crossings with all the others; a piece lies
// on the boundary when its midpoint is inside the box and the clip disc and
// outside every other blocking disc. Box edges and the clip circle are run
// counter-clockwise (the region is inside them), blocking circles clockwise.
// Coordinates are taken relative to the box centre, which keeps the
// cancellations of the boundary integral small.
#include "report/section_area.h"

#include <algorithm>  // sort, unique
#include <cmath>

#include "report/circle_cuts.h"

namespace report {

namespace {

constexpr double PI = 3.14159265358979323846;

bool insideBox(const Section& s, double u, double v) {
    return u >= s.uLow && u <= s.uHigh && v >= s.vLow && v <= s.vHigh;
}

bool insideDiscOrOn(const Disc& d, double u, double v) {
    double du = u - d.u, dv = v - d.v;
    return du * du + dv * dv <= d.r * d.r;
}

bool insideDiscStrict(const Disc& d, double u, double v) {
    double du = u - d.u, dv = v - d.v;
    return du * du + dv * dv < d.r * d.r;
}

// Whether a boundary point of some curve belongs to the region's closure
// with respect to every other constraint (`self` is the blocker it lies on, or -1).
// A point of the clip circle itself (onClip) is not tested against it: rounding
// may put it a hair outside.
bool keeps(const Section& s, const std::vector<Disc>& blockers, int self, bool onClip, double u, double v) {
    if (!insideBox(s, u, v)) return false;
    if (s.clipped && !onClip && !insideDiscOrOn(s.clip, u, v)) return false;
    for (size_t k = 0; k < blockers.size(); ++k)
        if (static_cast<int>(k) != self && insideDiscStrict(blockers[k], u, v)) return false;
    return true;
}

// Half the integral of (x dy - y dx) counter-clockwise over the parts of circle
// c (index `self` among the blockers, -1 for the clip circle) that the region keeps.
double circleTerm(const Section& s, const std::vector<Disc>& blockers, const Disc& c, int self) {
    const std::vector<double> angles = circleCuts(c, self, blockers, s.uLow, s.uHigh, s.vLow, s.vHigh, s.clipped, s.clip);
    double sum = 0;
    for (size_t n = 0; n + 1 < angles.size(); ++n) {
        double a = angles[n], b = angles[n + 1];
        if (b - a <= 0) continue;
        double mid = 0.5 * (a + b);
        if (!keeps(s, blockers, self, self < 0, c.u + c.r * std::cos(mid), c.v + c.r * std::sin(mid))) continue;
        sum += 0.5 * (c.r * c.r * (b - a) + c.u * c.r * (std::sin(b) - std::sin(a)) -
                      c.v * c.r * (std::cos(b) - std::cos(a)));
    }
    return sum;
}

// The same for the box edge from (u1, v1) to (u2, v2), run in that direction.
double edgeTerm(const Section& s, const std::vector<Disc>& blockers, double u1, double v1, double u2, double v2) {
    bool vertical = u1 == u2;
    std::vector<double> cuts{0.0, 1.0};  // parameters along the edge
    auto addCrossings = [&](const Disc& c) {
        std::vector<double> angles;
        lineCrossings(c, vertical ? u1 : v1, vertical, &angles);
        for (double a : angles) {
            double p = vertical ? (c.v + c.r * std::sin(a) - v1) / (v2 - v1) : (c.u + c.r * std::cos(a) - u1) / (u2 - u1);
            if (p > 0 && p < 1) cuts.push_back(p);
        }
    };
    if (s.clipped) addCrossings(s.clip);
    for (const Disc& c : blockers) addCrossings(c);
    std::sort(cuts.begin(), cuts.end());
    double sum = 0;
    for (size_t n = 0; n + 1 < cuts.size(); ++n) {
        double a = cuts[n], b = cuts[n + 1];
        if (b - a <= 0) continue;
        double mid = 0.5 * (a + b);
        if (!keeps(s, blockers, -1, false, u1 + mid * (u2 - u1), v1 + mid * (v2 - v1))) continue;
        double pu = u1 + a * (u2 - u1), pv = v1 + a * (v2 - v1);
        double qu = u1 + b * (u2 - u1), qv = v1 + b * (v2 - v1);
        sum += 0.5 * (pu * qv - pv * qu);
    }
    return sum;
}

}  // namespace

double exactFreeArea(const Section& original) {
    if (!(original.uLow < original.uHigh) || !(original.vLow < original.vHigh)) return 0;
    const double u0 = 0.5 * (original.uLow + original.uHigh), v0 = 0.5 * (original.vLow + original.vHigh);
    Section s;
    s.uLow = original.uLow - u0, s.uHigh = original.uHigh - u0;
    s.vLow = original.vLow - v0, s.vHigh = original.vHigh - v0;
    s.clipped = original.clipped;
    s.clip = {original.clip.u - u0, original.clip.v - v0, original.clip.r};
    if (s.clipped && !(s.clip.r > 0)) return 0;
    // Equal circles would hide each other's boundary: keep one of each.
    std::vector<Disc> blockers;
    for (const Disc& d : original.blockers) {
        if (!(d.r > 0)) continue;
        Disc shifted{d.u - u0, d.v - v0, d.r};
        // A disc that misses the box, or the clip disc, cannot bound the region.
        double du = std::max({s.uLow - shifted.u, 0.0, shifted.u - s.uHigh});
        double dv = std::max({s.vLow - shifted.v, 0.0, shifted.v - s.vHigh});
        if (du * du + dv * dv >= shifted.r * shifted.r) continue;
        if (s.clipped && std::hypot(shifted.u - s.clip.u, shifted.v - s.clip.v) >= shifted.r + s.clip.r) continue;
        bool repeated = false;
        for (const Disc& e : blockers) repeated = repeated || (e.u == shifted.u && e.v == shifted.v && e.r == shifted.r);
        if (!repeated) blockers.push_back(shifted);
    }
    double area = 0;
    area += edgeTerm(s, blockers, s.uLow, s.vLow, s.uHigh, s.vLow);
    area += edgeTerm(s, blockers, s.uHigh, s.vLow, s.uHigh, s.vHigh);
    area += edgeTerm(s, blockers, s.uHigh, s.vHigh, s.uLow, s.vHigh);
    area += edgeTerm(s, blockers, s.uLow, s.vHigh, s.uLow, s.vLow);
    if (s.clipped) area += circleTerm(s, blockers, s.clip, -1);
    for (size_t k = 0; k < blockers.size(); ++k) area -= circleTerm(s, blockers, blockers[k], static_cast<int>(k));
    return std::max(0.0, area);
}

}  // namespace report
