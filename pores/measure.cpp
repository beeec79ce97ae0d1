// Volumes: every grid point stands for one grid cell. A point of
// clearance >= probe is a probe centre; a point of clearance in [0, probe)
// is inside a probe's body when some probe centre lies within the probe
// radius of it: tested exactly, on the nearest points of the spheres of
// radius r + probe, of their circles of intersection and of their triple
// points (the nearest free point of a union of spheres is one of these).
// Areas: points spread evenly on every sphere of radius r + probe (a
// Fibonacci spiral); the exposed fraction times the sphere's area.
#include "pores/measure.h"

#include <algorithm>
#include <cmath>

namespace pores {

namespace {

constexpr double TOUCH = 1e-9;
constexpr double PI = 3.14159265358979323846;

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct Enlarged {
    gemmi::Vec3 c;
    double R;
};

// Is some point of clearance >= probe within `probe` of y, and of which
// kind? NotFree when none is.
PointKind reachedFrom(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, const gemmi::Vec3& y, double probe) {
    PointKind found = NotFree;
    auto consider = [&](const gemmi::Vec3& x) {
        if ((x - y).length() > probe + TOUCH || grid.at(x) < probe - TOUCH) return false;
        PointKind k = kindAt(grid, kind, x);
        if (k == InChannel) return true;
        found = InPocket;
        return false;
    };
    std::vector<Image> near = grid.clearance().near(y, 2 * probe);
    if (near.size() > 14) near.resize(14);
    std::vector<Enlarged> balls;
    for (const Image& im : near) balls.push_back(Enlarged{im.centre, im.radius + probe});
    // Nearest points of the spheres.
    for (const Enlarged& b : balls) {
        gemmi::Vec3 d = y - b.c;
        double l = d.length();
        if (l > 0 && consider(b.c + d * (b.R / l))) return InChannel;
    }
    // Of their circles.
    for (size_t j = 0; j < balls.size(); ++j)
        for (size_t k = j + 1; k < balls.size(); ++k) {
            gemmi::Vec3 u = balls[k].c - balls[j].c;
            double d = u.length();
            if (!(d > 0) || d >= balls[j].R + balls[k].R || d <= std::fabs(balls[j].R - balls[k].R)) continue;
            u = u / d;
            double a = (d * d + balls[j].R * balls[j].R - balls[k].R * balls[k].R) / (2 * d);
            double h = std::sqrt(std::max(0.0, balls[j].R * balls[j].R - a * a));
            gemmi::Vec3 m = balls[j].c + u * a;
            gemmi::Vec3 v = (y - m) - u * (y - m).dot(u);
            if (v.length() < 1e-12) v = std::fabs(u.x) < 0.9 ? u.cross(gemmi::Vec3(1, 0, 0)) : u.cross(gemmi::Vec3(0, 1, 0));
            if (consider(m + v.normalized() * h)) return InChannel;
        }
    // Of their triple points.
    for (size_t j = 0; j < balls.size(); ++j)
        for (size_t k = j + 1; k < balls.size(); ++k)
            for (size_t l = k + 1; l < balls.size(); ++l) {
                gemmi::Vec3 ex = balls[k].c - balls[j].c;
                double d = ex.length();
                if (!(d > 0)) continue;
                ex = ex / d;
                gemmi::Vec3 w = balls[l].c - balls[j].c;
                double i = ex.dot(w);
                gemmi::Vec3 ey = w - ex * i;
                double jl = ey.length();
                if (!(jl > 1e-9)) continue;
                ey = ey / jl;
                gemmi::Vec3 ez = ex.cross(ey);
                double Rj = balls[j].R, Rk = balls[k].R, Rl = balls[l].R;
                double x = (Rj * Rj - Rk * Rk + d * d) / (2 * d);
                double yy = (Rj * Rj - Rl * Rl + i * i + jl * jl) / (2 * jl) - i / jl * x;
                double z2 = Rj * Rj - x * x - yy * yy;
                if (z2 < 0) continue;
                double z = std::sqrt(z2);
                gemmi::Vec3 base = balls[j].c + ex * x + ey * yy;
                if (consider(base + ez * z) || consider(base - ez * z)) return InChannel;
            }
    return found;
}

}  // namespace

PointKind kindAt(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, const gemmi::Vec3& x) {
    int base[3];
    grid.cellOf(x, base);
    for (int ring = 1; ring <= 2; ++ring) {
        double best = 1e300;
        PointKind bestKind = NotFree;
        for (int di = 1 - ring; di <= ring; ++di)
            for (int dj = 1 - ring; dj <= ring; ++dj)
                for (int dk = 1 - ring; dk <= ring; ++dk) {
                    const int at[3] = {base[0] + di, base[1] + dj, base[2] + dk};
                    int wrapped[3], cell[3];
                    for (int a = 0; a < 3; ++a) {
                        cell[a] = floorDiv(at[a], grid.n[a]);
                        wrapped[a] = at[a] - cell[a] * grid.n[a];
                    }
                    uint8_t k = kind[grid.index(wrapped[0], wrapped[1], wrapped[2])];
                    if (k == NotFree) continue;
                    gemmi::Vec3 p = grid.point(at[0], at[1], at[2]);
                    double d = (p - x).length();
                    if (d < best) best = d, bestKind = static_cast<PointKind>(k);
                }
        if (bestKind != NotFree) return bestKind;
    }
    return InPocket;
}

Volumes measureVolumes(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, double probe) {
    size_t counts[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};  // [every point, every second][channel, pocket, body channel, body pocket]
    for (int i = 0; i < grid.n[0]; ++i)
        for (int j = 0; j < grid.n[1]; ++j)
            for (int k = 0; k < grid.n[2]; ++k) {
                const size_t x = grid.index(i, j, k);
                const bool second = i % 2 == 0 && j % 2 == 0 && k % 2 == 0;
                int slot = -1;
                if (kind[x] == InChannel) {
                    slot = 0;
                } else if (kind[x] == InPocket) {
                    slot = 1;
                } else if (probe > 0 && grid.value(x) >= 0) {
                    const gemmi::Vec3 y = grid.point(i, j, k);
                    Image nearest;
                    const double here = grid.at(y, &nearest);
                    if (!(here >= 0 && here < probe)) continue;
                    // Most often the nearest atom's sphere already gives a probe centre.
                    PointKind reached = NotFree;
                    gemmi::Vec3 d = y - nearest.centre;
                    double l = d.length();
                    if (l > 0) {
                        gemmi::Vec3 p = nearest.centre + d * ((nearest.radius + probe) / l);
                        if (grid.at(p) >= probe - TOUCH) reached = kindAt(grid, kind, p);
                    }
                    if (reached != InChannel) {
                        PointKind full = reachedFrom(grid, kind, y, probe);
                        if (full != NotFree) reached = full;
                    }
                    if (reached == InChannel) slot = 2;
                    if (reached == InPocket) slot = 3;
                }
                if (slot < 0) continue;
                ++counts[0][slot];
                if (second) ++counts[1][slot];
            }
    const double v = grid.voxelVolume, v2 = grid.voxelVolume * 8;
    Volumes out;
    out.accessible = counts[0][0] * v;
    out.pocket = counts[0][1] * v;
    out.occupiable = (counts[0][0] + counts[0][2]) * v;
    out.occupiablePocket = (counts[0][1] + counts[0][3]) * v;
    out.accessibleError = std::fabs(out.accessible - counts[1][0] * v2);
    out.occupiableError = std::fabs(out.occupiable - (counts[1][0] + counts[1][2]) * v2);
    return out;
}

namespace {

// Exposed channel and pocket area of every sphere sampled with `density` points per A^2.
std::pair<double, double> sampledArea(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, double probe,
                                      double density) {
    const double golden = PI * (3.0 - std::sqrt(5.0));
    double channel = 0, pocket = 0;
    for (const Atom& a : grid.clearance().framework().atoms) {
        const double R = a.radius + probe;
        if (!(R > 0)) continue;
        const double area = 4 * PI * R * R;
        const int count = std::max(8, static_cast<int>(std::ceil(density * area)));
        int inChannel = 0, inPocket = 0;
        for (int m = 0; m < count; ++m) {
            double z = 1 - (2 * m + 1) / static_cast<double>(count);
            double rho = std::sqrt(std::max(0.0, 1 - z * z)), phi = golden * m;
            gemmi::Vec3 x = a.pos + gemmi::Vec3(rho * std::cos(phi), rho * std::sin(phi), z) * R;
            if (grid.at(x) < probe - TOUCH) continue;
            if (kindAt(grid, kind, x) == InChannel)
                ++inChannel;
            else
                ++inPocket;
        }
        channel += area * inChannel / count;
        pocket += area * inPocket / count;
    }
    return {channel, pocket};
}

}  // namespace

Areas measureSurface(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, double probe, double pointsPerArea) {
    auto [channel, pocket] = sampledArea(grid, kind, probe, pointsPerArea);
    auto [coarse, coarsePocket] = sampledArea(grid, kind, probe, pointsPerArea / 4);
    (void)coarsePocket;
    return Areas{channel, pocket, std::fabs(channel - coarse)};
}

}  // namespace pores
