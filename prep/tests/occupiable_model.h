// An independent measure of the occupiable volume for the tests: Monte
// Carlo over points x of a ball around a cavity's centre, x counted when
// the accessible region (outside every inflated sphere, radius + probe)
// holds a point within the probe of x. The nearest accessible point to x,
// when x is not accessible itself, lies on the region's boundary: on one
// sphere (x projected onto it), on the circle where two meet (x projected
// onto the circle) or where three meet; those candidates are tried exactly,
// so no search and no grid enter the measure.
#pragma once

#include <gemmi/unitcell.hpp>  // Position

#include <cmath>
#include <random>
#include <vector>

namespace preptest {

struct Ball {
    gemmi::Position centre;
    double radius;  // inflated: the atom's radius + the probe
};

inline bool accessible(const std::vector<Ball>& balls, const gemmi::Vec3& c) {
    for (const Ball& b : balls)
        if ((c - gemmi::Vec3(b.centre)).length() < b.radius - 1e-9) return false;
    return true;
}

// Is some accessible point within `probe` of x?
inline bool occupiable(const std::vector<Ball>& balls, const gemmi::Vec3& x, double probe) {
    if (accessible(balls, x)) return true;
    std::vector<const Ball*> near;  // only spheres whose surface passes within the probe of x
    for (const Ball& b : balls)
        if ((x - gemmi::Vec3(b.centre)).length() < b.radius + probe) near.push_back(&b);
    auto tryPoint = [&](const gemmi::Vec3& c) { return (c - x).length() <= probe + 1e-12 && accessible(balls, c); };
    for (const Ball* b : near) {
        gemmi::Vec3 d = x - gemmi::Vec3(b->centre);
        if (d.length() > 0 && tryPoint(gemmi::Vec3(b->centre) + d * (b->radius / d.length()))) return true;
    }
    for (size_t i = 0; i < near.size(); ++i)
        for (size_t k = i + 1; k < near.size(); ++k) {
            const gemmi::Vec3 p(near[i]->centre), q(near[k]->centre);
            const double D = (q - p).length(), ri = near[i]->radius, rk = near[k]->radius;
            if (!(D > 0)) continue;
            const gemmi::Vec3 n = (q - p) / D;
            const double a = (D * D + ri * ri - rk * rk) / (2 * D), h2 = ri * ri - a * a;
            if (h2 <= 0) continue;
            const gemmi::Vec3 mid = p + n * a;
            gemmi::Vec3 y = x - mid;
            y = y - n * y.dot(n);
            if (y.length() < 1e-12) continue;
            if (tryPoint(mid + y * (std::sqrt(h2) / y.length()))) return true;
            for (size_t l = k + 1; l < near.size(); ++l) {
                // Where the three spheres meet, in the frame of p, q and the third centre.
                const gemmi::Vec3 t(near[l]->centre);
                const double rl = near[l]->radius;
                const double ii = n.dot(t - p);
                gemmi::Vec3 ey = t - p - n * ii;
                if (ey.length() < 1e-12) continue;
                ey = ey / ey.length();
                const gemmi::Vec3 ez = n.cross(ey);
                const double jj = ey.dot(t - p);
                const double X = (ri * ri - rk * rk + D * D) / (2 * D);
                const double Y = (ri * ri - rl * rl + ii * ii + jj * jj) / (2 * jj) - ii / jj * X;
                const double z2 = ri * ri - X * X - Y * Y;
                if (z2 < 0) continue;
                for (double s : {1.0, -1.0})
                    if (tryPoint(p + n * X + ey * Y + ez * (s * std::sqrt(z2)))) return true;
            }
        }
    return false;
}

struct Estimate {
    double volume, sigma;
};

// The occupiable volume inside the ball (centre, reach): `samples` uniform
// points of the ball; its one-sigma statistical error.
inline Estimate occupiableMonteCarlo(const std::vector<Ball>& balls, const gemmi::Position& centre, double reach,
                                     double probe, int samples, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(-reach, reach);
    long hits = 0;
    for (int n = 0; n < samples;) {
        gemmi::Vec3 d(uniform(random), uniform(random), uniform(random));
        if (d.length() > reach) continue;
        ++n;
        hits += occupiable(balls, gemmi::Vec3(centre) + d, probe) ? 1 : 0;
    }
    const double ball = 4.0 / 3.0 * M_PI * reach * reach * reach, p = static_cast<double>(hits) / samples;
    return {ball * p, ball * std::sqrt(p * (1 - p) / samples)};
}

}  // namespace preptest
