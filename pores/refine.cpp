// Exact spheres from grid findings. The candidates are all spheres
// touching three (or four) of the atoms nearest the grid point; a
// candidate stands only if no other atom comes nearer to its centre.
#include "pores/refine.h"

#include <algorithm>
#include <cmath>

#include "pores/spheres.h"

namespace pores {

namespace {

Ball ballOf(const Image& im) { return Ball{im.centre, im.radius}; }

}  // namespace

EmptySphere largestSphereNear(const ClearanceGrid& grid, const gemmi::Vec3& p0, double limit) {
    gemmi::Vec3 p = p0;
    double v = grid.at(p);
    // A pattern search over 26 directions with a shrinking step.
    for (double step = grid.edge / 2; step > 1e-5;) {
        gemmi::Vec3 bestP = p;
        double bestV = v;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k) {
                    if (!i && !j && !k) continue;
                    gemmi::Vec3 q = p + gemmi::Vec3(i, j, k).normalized() * step;
                    if ((q - p0).length() > limit) continue;
                    double w = grid.at(q);
                    if (w > bestV) bestV = w, bestP = q;
                }
        if (bestV > v)
            p = bestP, v = bestV;
        else
            step /= 2;
    }
    return snapToFour(grid, p, v);
}

EmptySphere snapToFour(const ClearanceGrid& grid, const gemmi::Vec3& p, double v) {
    EmptySphere best{p, v, false};
    // The exact sphere through four of the nearest atoms.
    std::vector<Image> near = grid.clearance().near(p, v + 0.02);
    if (near.size() > 12) near.resize(12);
    const size_t n = near.size();
    double top = -1e300;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b)
            for (size_t c = b + 1; c < n; ++c)
                for (size_t d = c + 1; d < n; ++d) {
                    Ball q[4] = {ballOf(near[a]), ballOf(near[b]), ballOf(near[c]), ballOf(near[d])};
                    Tangent t[2];
                    int found = tangentToFour(q[0], q[1], q[2], q[3], t);
                    // A tangent point no other atom comes nearer to is a
                    // true clearance value; the highest near the climbed
                    // point is the maximum (many atoms at one distance, as
                    // in a symmetric cage, need not surround it four by four).
                    for (int m = 0; m < found; ++m) {
                        if ((t[m].centre - p).length() > 0.05 || t[m].clearance <= top) continue;
                        if (grid.at(t[m].centre) < t[m].clearance - 1e-9) continue;
                        top = t[m].clearance;
                        if (top >= v - 1e-7) best = EmptySphere{t[m].centre, t[m].clearance, true};
                    }
                }
    return best;
}

namespace {

// The direction g (unit) that raises min over `u` of u.g the most, and
// that rate: the best of each unit vector, each pair's bisector, and each
// triple's common perpendicular, that every other vector keeps pace with.
double bestAscent(const std::vector<gemmi::Vec3>& u, gemmi::Vec3& g) {
    double best = 0.0;
    auto consider = [&](const gemmi::Vec3& d) {
        double l = d.length();
        if (!(l > 1e-12)) return;
        const gemmi::Vec3 dir = d / l;
        double rate = 1e300;
        for (const gemmi::Vec3& v : u) rate = std::min(rate, v.dot(dir));
        if (rate > best + 1e-15) best = rate, g = dir;
    };
    const size_t n = u.size();
    for (size_t i = 0; i < n; ++i) {
        consider(u[i]);
        for (size_t j = i + 1; j < n; ++j) {
            consider(u[i] + u[j]);
            for (size_t k = j + 1; k < n; ++k) {
                gemmi::Vec3 t = (u[i] - u[j]).cross(u[i] - u[k]);
                consider(t);
                consider(-t);
            }
        }
    }
    return best;
}

}  // namespace

Climb climbFrom(const ClearanceGrid& grid, const gemmi::Vec3& start, double maxLength) {
    gemmi::Vec3 p = start;
    double v = grid.at(p);
    Climb out{p, v, v, false};
    // Most often a maximum (a sphere touching four atoms, whose unit vectors
    // surround it) lies within a grid step, above the start and straight up.
    {
        std::vector<Image> near;
        grid.nearest(p, grid.edge, near);
        if (near.size() > 8) near.resize(8);
        const size_t n = near.size();
        double best = 1e300;
        for (size_t a = 0; a < n; ++a)
            for (size_t b = a + 1; b < n; ++b)
                for (size_t c = b + 1; c < n; ++c)
                    for (size_t d = c + 1; d < n; ++d) {
                        const Ball q[4] = {ballOf(near[a]), ballOf(near[b]), ballOf(near[c]), ballOf(near[d])};
                        Tangent t[2];
                        const int found = tangentToFour(q[0], q[1], q[2], q[3], t);
                        for (int m = 0; m < found; ++m) {
                            const double far = (t[m].centre - p).length();
                            if (far > grid.edge || far >= best || !(t[m].clearance >= v)) continue;
                            if (!surroundedByFour(t[m].centre, q[0], q[1], q[2], q[3], 1e-9)) continue;
                            if (grid.at(t[m].centre) < t[m].clearance - 1e-9) continue;
                            best = far;
                            out.top = t[m].centre, out.clearance = t[m].clearance, out.exact = true;
                        }
                    }
        if (out.exact) {
            const double along = grid.alongSegment(p, out.top);
            if (along >= v - 1e-7) {
                out.lowest = std::min(v, along);
                return out;
            }
            out = Climb{p, v, v, false};
        }
    }
    double travelled = 0;
    std::vector<Image> near;
    // Small first steps, longer while they succeed: a bump next to where
    // the climb starts (a maximum between two bottlenecks a few hundredths
    // of an angstrom apart) is not stepped over.
    const double longest = std::max(0.05, grid.edge / 4);
    for (double step = 0.005; step > 1e-4 && travelled < maxLength;) {
        // The atoms nearest to within half a step lead the way.
        grid.nearest(p, step / 2, near);
        std::vector<gemmi::Vec3> u;
        for (const Image& im : near) {
            gemmi::Vec3 d = p - im.centre;
            double l = d.length();
            if (l > 0) u.push_back(d / l);
            if (u.size() == 8) break;
        }
        gemmi::Vec3 g;
        gemmi::Vec3 q;
        double w = -1e300;
        const bool led = bestAscent(u, g) > 0;
        if (led) q = p + g * step, w = grid.at(q);
        if (!led) {
            // No ascent the nearest atoms agree on (on the line between two
            // atoms every way across rises alike): the best of 26 directions.
            for (int m = 0; m < 27; ++m) {
                if (m == 13) continue;
                const gemmi::Vec3 r = p + gemmi::Vec3(m / 9 - 1, m / 3 % 3 - 1, m % 3 - 1).normalized() * step;
                const double x = grid.at(r);
                if (x > w) w = x, q = r;
            }
        }
        if (!(w > v)) {
            step /= 2;
            continue;
        }
        // No straight step dips more than half its length below its ends.
        if (std::min(v, w) - step / 2 < out.lowest) out.lowest = std::min(out.lowest, grid.alongSegment(p, q));
        p = q, v = w;
        travelled += step;
        step = std::min(longest, 2 * step);
    }
    out.top = p, out.clearance = v;
    EmptySphere s = snapToFour(grid, p, v);
    if (s.exact && s.clearance >= v - 1e-9 && (s.centre - p).length() < 0.05) {
        out.lowest = std::min(out.lowest, grid.alongSegment(p, s.centre));
        out.top = s.centre, out.clearance = s.clearance, out.exact = true;
    }
    return out;
}

std::vector<Bottleneck> bottlenecksNear(const ClearanceGrid& grid, const gemmi::Vec3& p, double reach) {
    double here = grid.at(p);
    std::vector<Image> near = grid.clearance().near(p, here + 2 * reach);
    if (near.size() > 16) near.resize(16);
    const size_t n = near.size();
    std::vector<Bottleneck> out;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b)
            for (size_t c = b + 1; c < n; ++c) {
                Ball q[3] = {ballOf(near[a]), ballOf(near[b]), ballOf(near[c])};
                Tangent t[2];
                int found = tangentInPlane(q[0], q[1], q[2], t);
                for (int m = 0; m < found; ++m) {
                    if ((t[m].centre - p).length() > reach) continue;
                    // A crossing outside the triangle is no critical point,
                    // but the path through it still passes at its radius:
                    // it stays if it rises both ways (below), as a bound.
                    if (grid.at(t[m].centre) < t[m].clearance - 1e-9) continue;
                    gemmi::Vec3 normal = (q[1].centre - q[0].centre).cross(q[2].centre - q[0].centre).normalized();
                    // A bottleneck rises on both sides along the path; a point
                    // where more atoms close in from the sides (a small
                    // pocket's top) falls.
                    const double side = 0.02;
                    if (!(grid.at(t[m].centre + normal * side) > t[m].clearance) ||
                        !(grid.at(t[m].centre - normal * side) > t[m].clearance))
                        continue;
                    out.push_back(Bottleneck{t[m].centre, t[m].clearance, normal});
                }
            }
    std::sort(out.begin(), out.end(), [](const Bottleneck& x, const Bottleneck& y) {
        if (x.clearance != y.clearance) return x.clearance > y.clearance;
        if (x.centre.x != y.centre.x) return x.centre.x < y.centre.x;
        if (x.centre.y != y.centre.y) return x.centre.y < y.centre.y;
        return x.centre.z < y.centre.z;
    });
    // Four or more atoms on one circle give the same point many times.
    std::vector<Bottleneck> unique;
    for (const Bottleneck& b : out)
        if (unique.empty() || (unique.back().centre - b.centre).length() > 1e-6 ||
            std::fabs(unique.back().clearance - b.clearance) > 1e-9)
            unique.push_back(b);
    return unique;
}

}  // namespace pores
