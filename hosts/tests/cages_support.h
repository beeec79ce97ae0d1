// Cucurbit[n]urils and cyclodextrins built from standard geometry with their
// n-fold symmetry about the z axis, as atoms and XYZ text: n glycoluril units
// joined by 2n methylene bridges, the carbonyl rims at +z and -z; n glucose
// units joined 1-4. Nothing here runs a program.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace cagestest {

using V = std::array<double, 3>;

inline V add(V a, V b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline V sub(V a, V b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V scale(V a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double dot(V a, V b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(V a) { return std::sqrt(dot(a, a)); }
inline V unit(V a) { return scale(a, 1.0 / norm(a)); }
inline V cross(V a, V b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
inline double angleDeg(V a, V b, V c) {
    return std::acos(dot(unit(sub(a, b)), unit(sub(c, b)))) * 180.0 / M_PI;
}

// Bond lengths (Å) and angles (degrees) of the glycoluril unit and its
// bridges as crystal structures of cucurbiturils give them.
struct CucurbiturilGeometry {
    double methineCC = 1.55, methineN = 1.45, ureaCN = 1.36, carbonylCO = 1.22, bridgeN = 1.45, ch = 1.09;
    double nCmCm = 103.0;      // N-CH-CH in the five-membered ring
    double nCmN = 115.0;       // N-CH-N across the two rings: their fold
    double bridgeNCN = 112.0;  // N-CH2-N
    double hch = 109.5;
};

struct Atom {
    char element;
    V at;
};

// One five-membered ring of the unit, in its own plane: s runs from the
// shared CH-CH edge (s = 0, along t) to the carbonyl carbon.
struct RingInPlane {
    double methineT, nS, nT, carbonylS, oxygenS;
};

inline RingInPlane ringInPlane(const CucurbiturilGeometry& g) {
    RingInPlane r;
    r.methineT = g.methineCC / 2;
    const double a = g.nCmCm * M_PI / 180.0;
    r.nS = g.methineN * std::sin(a);
    r.nT = r.methineT - g.methineN * std::cos(a);
    r.carbonylS = r.nS + std::sqrt(g.ureaCN * g.ureaCN - r.nT * r.nT);
    r.oxygenS = r.carbonylS + g.carbonylCO;
    return r;
}

// The unit at azimuth phi with its CH-CH edge at radius `radial` on the
// equator, its two rings leaning in by `lean` from the axis' direction.
// Point of the ring above (side +1) or below (side -1) at (s, t).
inline V unitPoint(double phi, double radial, double lean, int side, double s, double t) {
    const V er{std::cos(phi), std::sin(phi), 0}, et{-std::sin(phi), std::cos(phi), 0};
    return add(add(scale(er, radial - s * std::sin(lean)), scale(et, t)), V{0, 0, side * s * std::cos(lean)});
}

struct Cucurbituril {
    int n = 0;
    double radial = 0, lean = 0, bridgeR = 0, bridgeZ = 0;  // the solved unknowns
    std::vector<Atom> atoms;
};

// The unit's lean follows from its fold (N-CH-N at the methine carbon);
// solves three unknowns (the unit's radius, the bridge carbon's radius and
// height on the mirror plane between two units) so that the bridge bond has
// its length, N-CH2-N its angle and each nitrogen is planar; then places
// every atom. Throws when Newton's method does not converge.
inline Cucurbituril buildCucurbituril(int n, const CucurbiturilGeometry& g = {}) {
    const RingInPlane ring = ringInPlane(g);
    const double half = M_PI / n;
    const double dt = ring.nT - ring.methineT;
    const double lean =
        0.5 * std::acos((dt * dt - g.methineN * g.methineN * std::cos(g.nCmN * M_PI / 180.0)) / (ring.nS * ring.nS));
    auto parts = [&](const std::array<double, 4>& x, V& cm, V& nit, V& cc, V& bridge, V& nNext) {
        cm = unitPoint(0, x[0], x[1], 1, 0, ring.methineT);
        nit = unitPoint(0, x[0], x[1], 1, ring.nS, ring.nT);
        cc = unitPoint(0, x[0], x[1], 1, ring.carbonylS, 0);
        nNext = unitPoint(2 * half, x[0], x[1], 1, ring.nS, -ring.nT);
        bridge = {x[2] * std::cos(half), x[2] * std::sin(half), x[3]};
    };
    auto residuals = [&](const std::array<double, 4>& x) {
        V cm, nit, cc, bridge, nNext;
        parts(x, cm, nit, cc, bridge, nNext);
        return std::array<double, 4>{norm(sub(nit, bridge)) - g.bridgeN, (angleDeg(nit, bridge, nNext) - g.bridgeNCN) / 60,
                                     (angleDeg(cm, nit, bridge) + angleDeg(cc, nit, bridge) + angleDeg(cm, nit, cc) - 360) / 60,
                                     x[1] - lean};
    };
    // A start near the published shape: the unit's edge about 1 Å per unit
    // out from the axis, leaning in by 30 degrees.
    std::array<double, 4> x{0.9 * n, 30 * M_PI / 180, 0.9 * n - 0.5, 1.8};
    bool converged = false;
    for (int iter = 0; iter < 100 && !converged; ++iter) {
        const auto f = residuals(x);
        double worst = 0;
        for (double v : f) worst = std::max(worst, std::fabs(v));
        if (worst < 1e-12) {
            converged = true;
            break;
        }
        double jac[4][4];
        for (int j = 0; j < 4; ++j) {
            auto y = x;
            y[j] += 1e-7;
            const auto fy = residuals(y);
            for (int i = 0; i < 4; ++i) jac[i][j] = (fy[i] - f[i]) / 1e-7;
        }
        double a[4][5];
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) a[i][j] = jac[i][j];
            a[i][4] = -f[i];
        }
        for (int c = 0; c < 4; ++c) {
            int pivot = c;
            for (int r = c + 1; r < 4; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
            for (int k = 0; k < 5; ++k) std::swap(a[c][k], a[pivot][k]);
            for (int r = 0; r < 4; ++r) {
                if (r == c) continue;
                const double k = a[r][c] / a[c][c];
                for (int m = 0; m < 5; ++m) a[r][m] -= k * a[c][m];
            }
        }
        // Half steps while far off, so the start's branch is kept.
        const double damp = worst > 0.1 ? 0.5 : 1.0;
        for (int i = 0; i < 4; ++i) x[i] += damp * a[i][4] / a[i][i];
    }
    if (!converged) throw std::runtime_error("the cucurbituril geometry did not converge");

    Cucurbituril cb;
    cb.n = n;
    cb.radial = x[0], cb.lean = x[1], cb.bridgeR = x[2], cb.bridgeZ = x[3];
    const double halfHch = g.hch * M_PI / 360.0;
    for (int k = 0; k < n; ++k) {
        const double phi = 2 * half * k;
        V cmTop[2];
        for (int sign = -1, i = 0; sign <= 1; sign += 2, ++i) {
            const V cm = unitPoint(phi, x[0], x[1], 1, 0, sign * ring.methineT);
            cmTop[i] = cm;
            cb.atoms.push_back({'C', cm});
        }
        // Each methine hydrogen points away from its three neighbours.
        for (int sign = -1, i = 0; sign <= 1; sign += 2, ++i) {
            const V cm = cmTop[i], other = cmTop[1 - i];
            const V nUp = unitPoint(phi, x[0], x[1], 1, ring.nS, sign * ring.nT);
            const V nDown = unitPoint(phi, x[0], x[1], -1, ring.nS, sign * ring.nT);
            const V away = unit(add(add(unit(sub(cm, other)), unit(sub(cm, nUp))), unit(sub(cm, nDown))));
            cb.atoms.push_back({'H', add(cm, scale(away, g.ch))});
        }
        for (int side = -1; side <= 1; side += 2) {
            cb.atoms.push_back({'C', unitPoint(phi, x[0], x[1], side, ring.carbonylS, 0)});
            cb.atoms.push_back({'O', unitPoint(phi, x[0], x[1], side, ring.oxygenS, 0)});
            for (int sign = -1; sign <= 1; sign += 2) cb.atoms.push_back({'N', unitPoint(phi, x[0], x[1], side, ring.nS, sign * ring.nT)});
            // The bridge after this unit, with two hydrogens in the plane
            // that bisects its two N-C bonds.
            const V bridge{x[2] * std::cos(phi + half), x[2] * std::sin(phi + half), side * x[3]};
            const V a = unitPoint(phi, x[0], x[1], side, ring.nS, ring.nT);
            const V b = unitPoint(phi + 2 * half, x[0], x[1], side, ring.nS, -ring.nT);
            const V outward = unit(add(unit(sub(bridge, a)), unit(sub(bridge, b))));
            const V normal = unit(cross(sub(a, bridge), sub(b, bridge)));
            cb.atoms.push_back({'C', bridge});
            for (int s = -1; s <= 1; s += 2)
                cb.atoms.push_back(
                    {'H', add(bridge, scale(add(scale(outward, std::cos(halfHch)), scale(normal, s * std::sin(halfHch))), g.ch))});
        }
    }
    return cb;
}

// A ring of n alpha-glucose units joined 1-4 (cyclodextrin), without the
// hydroxyl hydrogens: each unit a 4C1 chair (ring bonds 1.50 Å, C and O
// alike, puckered 0.25 Å, tetrahedral substituents: C-O 1.43, C-C 1.52,
// C-H 1.09 Å), O1 axial, the rest equatorial. Unit k is unit 0 turned by
// 2 pi k / n about z, and unit k's O1 is unit k+1's O4, so the O4 atoms
// make a regular n-gon at z = 0; the unit's turn about its O4-O1 axis is
// the one that gives C1-O4'-C4' its 117 degrees with H3 and H5 inside.
// Throws when no turn does.
inline std::vector<Atom> buildCyclodextrin(int n) {
    const double h = 0.25, r = std::sqrt(1.50 * 1.50 - 4 * h * h) ;
    V ring[6];  // C1 C2 C3 C4 C5 O5; C1 down, C4 up: the 4C1 chair
    for (int k = 0; k < 6; ++k) ring[k] = {r * std::cos(k * M_PI / 3), r * std::sin(k * M_PI / 3), (k % 2 ? h : -h)};
    const double tet = std::acos(-1.0 / 3) / 2;
    // The axial and equatorial directions at ring atom k.
    auto directions = [&](int k, V& axial, V& equatorial) {
        const V c = ring[k], a = ring[(k + 5) % 6], b = ring[(k + 1) % 6];
        const V u = unit(add(unit(sub(c, a)), unit(sub(c, b)))), nn = unit(cross(sub(a, c), sub(b, c)));
        const V one = add(scale(u, std::cos(tet)), scale(nn, std::sin(tet))), two = add(scale(u, std::cos(tet)), scale(nn, -std::sin(tet)));
        if (std::fabs(one[2]) > std::fabs(two[2])) axial = one, equatorial = two;
        else axial = two, equatorial = one;
    };
    std::vector<Atom> unit0;
    V ax, eq;
    for (int k = 0; k < 6; ++k) unit0.push_back({k == 5 ? 'O' : 'C', ring[k]});
    directions(0, ax, eq);
    const V o1 = add(ring[0], scale(ax, 1.43));
    unit0.push_back({'H', add(ring[0], scale(eq, 1.09))});
    for (int k = 1; k <= 3; ++k) {  // O2, O3, O4 equatorial, H2-H4 axial
        directions(k, ax, eq);
        unit0.push_back({'O', add(ring[k], scale(eq, 1.43))});
        unit0.push_back({'H', add(ring[k], scale(ax, 1.09))});
    }
    directions(4, ax, eq);
    const V c6 = add(ring[4], scale(eq, 1.52));
    unit0.push_back({'C', c6});
    unit0.push_back({'H', add(ring[4], scale(ax, 1.09))});
    // O6 gauche to O5 about C5-C6, the two hydrogens on the other positions.
    {
        const V back = unit(sub(ring[4], c6));
        V side = sub(ring[5], ring[4]);
        side = unit(sub(side, scale(back, dot(side, back))));
        const V third = cross(back, side);
        const double c = std::cos(2 * tet), s = std::sin(2 * tet);
        for (int t = 0; t < 3; ++t) {
            const double phi = (60.0 + 120.0 * t) * M_PI / 180;
            const V d = add(scale(back, c), scale(add(scale(side, std::cos(phi)), scale(third, std::sin(phi))), s));
            unit0.push_back({t == 0 ? 'O' : 'H', add(c6, scale(d, t == 0 ? 1.43 : 1.09))});
        }
    }
    const V o4 = unit0[11].at, c1 = ring[0], c4 = ring[3], h3 = unit0[10].at, h5 = unit0[14].at;
    // Unit 0's frame: O4 and O1 on the tangent at azimuth 0, turned by psi.
    const double span = norm(sub(o1, o4)), radius = span / (2 * std::sin(M_PI / n));
    const V axis = unit(sub(o1, o4)), mid = scale(add(o1, o4), 0.5);
    V p = std::fabs(axis[2]) < 0.9 ? V{0, 0, 1} : V{1, 0, 0};
    p = unit(sub(p, scale(axis, dot(p, axis))));
    const V q = cross(axis, p);
    auto place = [&](const V& local, double psi, int k) {
        const V d = sub(local, mid);
        const double along = dot(d, axis), x = dot(d, p), y = dot(d, q);
        // Local (axis, p, q) to global (y, then x and z turned by psi).
        const V g{radius * std::cos(M_PI / n) + x * std::cos(psi) - y * std::sin(psi), along, x * std::sin(psi) + y * std::cos(psi)};
        const double phi = 2 * M_PI * k / n;
        return V{g[0] * std::cos(phi) - g[1] * std::sin(phi), g[0] * std::sin(phi) + g[1] * std::cos(phi), g[2]};
    };
    auto glycosidic = [&](double psi) { return angleDeg(place(c1, psi, 0), place(o1, psi, 0), place(c4, psi, 1)) - 117.0; };
    // The turn nearest 117 degrees among those with H3 and H5 inside.
    auto radial = [&](const V& v) { return std::hypot(v[0], v[1]); };
    double best = -1, off = 1e9;
    for (int i = 0; i < 3600; ++i) {
        const double psi = i * M_PI / 1800;
        if (radial(place(h3, psi, 0)) >= radial(place(ring[2], psi, 0)) || radial(place(h5, psi, 0)) >= radial(place(ring[4], psi, 0)))
            continue;
        if (std::fabs(glycosidic(psi)) < off) off = std::fabs(glycosidic(psi)), best = psi;
    }
    if (best < 0 || off > 5) throw std::runtime_error("no turn of the glucose unit closes the ring");
    std::vector<Atom> atoms;
    for (int k = 0; k < n; ++k)
        for (const Atom& a : unit0) atoms.push_back({a.element, place(a.at, best, k)});
    return atoms;
}

inline std::string xyzText(const std::vector<Atom>& atoms, const std::string& title) {
    std::string text = std::to_string(atoms.size()) + "\n" + title + "\n";
    char line[96];
    for (const Atom& a : atoms) {
        std::snprintf(line, sizeof line, "%c %.5f %.5f %.5f\n", a.element, a.at[0], a.at[1], a.at[2]);
        text += line;
    }
    return text;
}

// Points on a sphere of radius r around `at`, about `spacing` apart (a
// Fibonacci lattice thinned greedily), kept where keep(p): the shells with
// holes, bowls and cups of the cap tests.
template <class Keep>
std::vector<V> shellPoints(double r, double spacing, const V& at, Keep keep) {
    std::vector<V> points;
    const int n = static_cast<int>(4 * M_PI * r * r / (0.6 * spacing * spacing));
    for (int i = 0; i < n; ++i) {
        const double y = 1 - 2.0 * (i + 0.5) / n, s = std::sqrt(1 - y * y), phi = i * 2.399963229728653;
        const V p{at[0] + r * s * std::cos(phi), at[1] + r * s * std::sin(phi), at[2] + r * y};
        if (!keep(p)) continue;
        bool apart = true;
        for (const V& q : points) apart = apart && norm(sub(p, q)) >= spacing;
        if (apart) points.push_back(p);
    }
    return points;
}

// Carbon atoms at the points, as an XYZ file.
inline std::string carbonsXyz(const std::vector<V>& points, const std::string& title) {
    std::vector<Atom> atoms;
    for (const V& p : points) atoms.push_back({'C', p});
    return xyzText(atoms, title);
}

// The shortest distance between two atoms that are not bonded (further
// apart than 1.7 Å for heavy atoms, 1.2 Å with a hydrogen): a collapsed or
// tangled model shows here.
inline double closestNonBonded(const std::vector<Atom>& atoms) {
    double closest = 1e9;
    for (size_t i = 0; i < atoms.size(); ++i)
        for (size_t j = i + 1; j < atoms.size(); ++j) {
            const double d = norm(sub(atoms[i].at, atoms[j].at));
            const bool hydrogen = atoms[i].element == 'H' || atoms[j].element == 'H';
            if (d > (hydrogen ? 1.2 : 1.7)) closest = std::min(closest, d);
        }
    return closest;
}

}  // namespace cagestest
