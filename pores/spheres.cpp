// The tangent points are solved in closed form: subtracting the first
// sphere's equation |x - a_i|^2 = (s + r_i)^2 from the others leaves
// equations linear in x and s, so x = A + B s, and the first equation is
// then a quadratic in s. Every root with s + r_i >= 0 for all i is a point
// at equal surface distance from all of them.
#include "pores/spheres.h"

#include <algorithm>
#include <cmath>

namespace pores {

namespace {

// The roots s of qa s^2 + qb s + qc = 0 with s + r >= 0 for the smallest r.
int validRoots(double qa, double qb, double qc, double smallestRadius, double roots[2]) {
    int n = 0;
    double found[2];
    if (std::fabs(qa) < 1e-14) {
        if (std::fabs(qb) < 1e-14) return 0;
        found[n++] = -qc / qb;
    } else {
        double disc = qb * qb - 4 * qa * qc;
        if (disc < 0) {
            // A double root pushed below zero by rounding.
            if (disc < -1e-12 * (qb * qb + std::fabs(4 * qa * qc))) return 0;
            disc = 0;
        }
        double q = -0.5 * (qb + std::copysign(std::sqrt(disc), qb));
        found[n++] = q / qa;
        if (q != 0 && disc > 0) found[n++] = qc / q;
    }
    int kept = 0;
    for (int k = 0; k < n; ++k)
        if (std::isfinite(found[k]) && found[k] + smallestRadius >= -1e-12) roots[kept++] = found[k];
    return kept;
}


// Orthonormal e1, e2 spanning the plane of a, b, c; false when they lie in a line.
bool planeOf(const Ball& a, const Ball& b, const Ball& c, gemmi::Vec3& e1, gemmi::Vec3& e2) {
    gemmi::Vec3 ab = b.centre - a.centre, ac = c.centre - a.centre;
    double lab = ab.length();
    if (!(lab > 1e-9)) return false;
    e1 = ab / lab;
    gemmi::Vec3 v = ac - e1 * ac.dot(e1);
    double lv = v.length();
    if (!(lv > 1e-9 * std::max(1.0, ac.length()))) return false;
    e2 = v / lv;
    return true;
}

double det3(const gemmi::Vec3& p, const gemmi::Vec3& q, const gemmi::Vec3& r) { return p.dot(q.cross(r)); }

}  // namespace

int tangentInPlane(const Ball& a, const Ball& b, const Ball& c, Tangent out[2]) {
    gemmi::Vec3 e1, e2;
    if (!planeOf(a, b, c, e1, e2)) return 0;
    const double r0 = a.radius, r1 = b.radius, r2 = c.radius;
    const double x1 = (b.centre - a.centre).dot(e1);
    const double x2 = (c.centre - a.centre).dot(e1), y2 = (c.centre - a.centre).dot(e2);
    // u = Au + Bu s, w = Aw + Bw s in the plane's coordinates.
    const double au = (x1 * x1 - r1 * r1 + r0 * r0) / (2 * x1), bu = -(r1 - r0) / x1;
    const double aw = (x2 * x2 + y2 * y2 - r2 * r2 + r0 * r0 - 2 * x2 * au) / (2 * y2);
    const double bw = -((r2 - r0) + x2 * bu) / y2;
    double roots[2];
    int n = validRoots(bu * bu + bw * bw - 1, 2 * (au * bu + aw * bw - r0), au * au + aw * aw - r0 * r0,
                       std::min({r0, r1, r2}), roots);
    for (int k = 0; k < n; ++k) {
        double s = roots[k];
        out[k].centre = a.centre + e1 * (au + bu * s) + e2 * (aw + bw * s);
        out[k].clearance = s;
    }
    return n;
}

int tangentToFour(const Ball& a, const Ball& b, const Ball& c, const Ball& d, Tangent out[2]) {
    const Ball* others[3] = {&b, &c, &d};
    gemmi::Vec3 p[3];
    double rhs[3], k[3];
    const double r0 = a.radius;
    for (int i = 0; i < 3; ++i) {
        p[i] = others[i]->centre - a.centre;
        double ri = others[i]->radius;
        rhs[i] = p[i].length_sq() - ri * ri + r0 * r0;
        k[i] = -2 * (ri - r0);
    }
    // Rows 2 p_i: M x = rhs + k s, x relative to a.
    double scale = 8 * p[0].length() * p[1].length() * p[2].length();
    double det = 8 * det3(p[0], p[1], p[2]);
    if (!(std::fabs(det) > 1e-9 * scale)) return 0;
    gemmi::Mat33 m(2 * p[0].x, 2 * p[0].y, 2 * p[0].z, 2 * p[1].x, 2 * p[1].y, 2 * p[1].z, 2 * p[2].x, 2 * p[2].y,
                   2 * p[2].z);
    gemmi::Mat33 inv = m.inverse();
    gemmi::Vec3 A = inv.multiply(gemmi::Vec3(rhs[0], rhs[1], rhs[2]));
    gemmi::Vec3 B = inv.multiply(gemmi::Vec3(k[0], k[1], k[2]));
    double roots[2];
    int n = validRoots(B.length_sq() - 1, 2 * (A.dot(B) - r0), A.length_sq() - r0 * r0,
                       std::min({r0, b.radius, c.radius, d.radius}), roots);
    for (int q = 0; q < n; ++q) {
        out[q].centre = a.centre + A + B * roots[q];
        out[q].clearance = roots[q];
    }
    return n;
}

bool surroundedByFour(const gemmi::Vec3& x, const Ball& a, const Ball& b, const Ball& c, const Ball& d, double slack) {
    const Ball* balls[4] = {&a, &b, &c, &d};
    gemmi::Vec3 u[4];
    for (int i = 0; i < 4; ++i) {
        gemmi::Vec3 v = x - balls[i]->centre;
        double l = v.length();
        if (!(l > 0)) return false;
        u[i] = v / l;
    }
    gemmi::Vec3 e1 = u[1] - u[0], e2 = u[2] - u[0], e3 = u[3] - u[0], o = -u[0];
    double vol = det3(e1, e2, e3);
    if (!(std::fabs(vol) > 1e-12)) return false;
    double l1 = det3(o, e2, e3) / vol, l2 = det3(e1, o, e3) / vol, l3 = det3(e1, e2, o) / vol;
    return l1 >= -slack && l2 >= -slack && l3 >= -slack && 1 - l1 - l2 - l3 >= -slack;
}

}  // namespace pores
