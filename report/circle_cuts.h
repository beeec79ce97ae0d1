// Where a circle of a section is cut: by the lines of the section's box, by
// the clip circle and by the other circles. Shared by the exact section
// areas and the surface, which must see the same pieces of every circle.
#pragma once

#include <algorithm>  // sort, max, min
#include <cmath>
#include <vector>

namespace report {

constexpr double CIRCLE_PI = 3.14159265358979323846;

// Angles (radians) at which circle c crosses circle d (anything with u, v, r).
template <class C>
void circleCrossings(const C& c, const C& d, std::vector<double>* angles) {
    double du = d.u - c.u, dv = d.v - c.v;
    double dist = std::hypot(du, dv);
    if (dist == 0 || dist > c.r + d.r || dist < std::fabs(c.r - d.r)) return;
    double base = std::atan2(dv, du);
    double cosine = (c.r * c.r + dist * dist - d.r * d.r) / (2 * c.r * dist);
    double half = std::acos(std::max(-1.0, std::min(1.0, cosine)));
    angles->push_back(base - half);
    angles->push_back(base + half);
}

// Angles at which circle c crosses the line u = a (vertical) or v = a.
template <class C>
void lineCrossings(const C& c, double a, bool vertical, std::vector<double>* angles) {
    double offset = vertical ? a - c.u : a - c.v;
    if (std::fabs(offset) > c.r) return;
    double t = std::acos(std::max(-1.0, std::min(1.0, offset / c.r)));
    if (vertical) {
        angles->push_back(t);
        angles->push_back(-t);
    } else {
        angles->push_back(CIRCLE_PI / 2 - t);
        angles->push_back(CIRCLE_PI / 2 + t);
    }
}

// The cuts of circle c (others[self], or the clip circle for self -1) by
// the box's lines, the clip circle (when clipped and c is not it) and every
// other circle: sorted angles from 0 to 2π, both ends included. The pieces
// between neighbours are the circle's arcs that lie wholly in or out.
template <class C>
std::vector<double> circleCuts(const C& c, int self, const std::vector<C>& others, double uLow, double uHigh, double vLow,
                               double vHigh, bool clipped, const C& clip) {
    std::vector<double> angles;
    for (double a : {uLow, uHigh}) lineCrossings(c, a, true, &angles);
    for (double a : {vLow, vHigh}) lineCrossings(c, a, false, &angles);
    if (self >= 0 && clipped) circleCrossings(c, clip, &angles);
    for (size_t k = 0; k < others.size(); ++k)
        if (static_cast<int>(k) != self) circleCrossings(c, others[k], &angles);
    for (double& a : angles) {
        a = std::fmod(a, 2 * CIRCLE_PI);
        if (a < 0) a += 2 * CIRCLE_PI;
    }
    angles.push_back(0);
    angles.push_back(2 * CIRCLE_PI);
    std::sort(angles.begin(), angles.end());
    return angles;
}

}  // namespace report
