// Volumes: every grid point stands for one grid cell. A point of
// clearance >= probe is a probe centre; a point of clearance in [0, probe)
// is inside a probe's body when some probe centre lies within the probe
// radius of it: from the grid's centres, and at the bodies' rim exactly,
// on the nearest points of the spheres of radius r + probe, of their
// circles of intersection and of their triple points (the nearest free
// point of a union of spheres is one of these).
// Areas: points spread evenly on every sphere of radius r + probe (a
// Fibonacci spiral); the exposed fraction times the sphere's area.
#include "pores/measure.h"

#include <algorithm>
#include <cmath>

#include "pores/parallel.h"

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


// Grid offsets within `reach` of a point, nearest first.
struct Offset {
    int d[3];
    double length;
};
std::vector<Offset> offsetsWithin(const ClearanceGrid& grid, double reach) {
    std::vector<Offset> out;
    int span[3];
    const gemmi::UnitCell& cell = grid.clearance().framework().cell;
    const double height[3] = {1.0 / cell.ar, 1.0 / cell.br, 1.0 / cell.cr};
    for (int a = 0; a < 3; ++a) span[a] = static_cast<int>(std::ceil(reach / (height[a] / grid.n[a])));
    for (int i = -span[0]; i <= span[0]; ++i)
        for (int j = -span[1]; j <= span[1]; ++j)
            for (int k = -span[2]; k <= span[2]; ++k) {
                const double l = (grid.step[0] * i + grid.step[1] * j + grid.step[2] * k).length();
                if (l <= reach) out.push_back(Offset{{i, j, k}, l});
            }
    std::sort(out.begin(), out.end(), [](const Offset& x, const Offset& y) {
        return x.length != y.length ? x.length < y.length : std::lexicographical_compare(x.d, x.d + 3, y.d, y.d + 3);
    });
    return out;
}

// Grid points of clearance in [0, probe) inside a probe's body. A probe
// centre x of clearance c >= probe makes every point within c of it part
// of a body (the centre moved toward that point stays a centre while the
// distance moved is at most c - probe), and every body lies within c of its
// own centre: so the bodies fill the balls of radius c around the centres.
// Stamped from the centres at the edge of the free region (a centre with a
// neighbour that is none); channel centres mark before pocket ones. Points
// a grid step further out are `Near`: a centre between grid points
// may reach them, and the exact test decides.
enum Stamp : uint8_t { Untouched = 0, Near = 1, ByPocket = 2, ByChannel = 3 };

std::vector<uint8_t> stampBodies(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, double probe) {
    std::vector<uint8_t> stamp(grid.size(), Untouched);
    const std::vector<Offset> offsets = offsetsWithin(grid, probe + grid.diagonal + grid.edge);
    for (size_t x = 0; x < grid.size(); ++x) {
        if (kind[x] == NotFree) continue;
        const double reach = grid.value(x);
        int ijk[3];
        grid.coordinates(x, ijk[0], ijk[1], ijk[2]);
        bool edge = false;
        for (int m = 0; m < 6 && !edge; ++m) {
            int at[3] = {ijk[0], ijk[1], ijk[2]};
            const int axis = m / 2;
            at[axis] = (at[axis] + (m % 2 ? 1 : grid.n[axis] - 1)) % grid.n[axis];
            edge = kind[grid.index(at[0], at[1], at[2])] == NotFree;
        }
        if (!edge) continue;
        const uint8_t mark = kind[x] == InChannel ? ByChannel : ByPocket;
        for (const Offset& o : offsets) {
            if (o.length > reach + grid.edge) break;  // nearest first
            int at[3];
            for (int a = 0; a < 3; ++a) {
                at[a] = ijk[a] + o.d[a];
                if (at[a] < 0) at[a] += grid.n[a] * (1 + (-at[a] - 1) / grid.n[a]);
                if (at[a] >= grid.n[a]) at[a] %= grid.n[a];
            }
            const size_t y = grid.index(at[0], at[1], at[2]);
            const uint8_t m = o.length <= reach ? mark : static_cast<uint8_t>(Near);
            if (m > stamp[y] && kind[y] == NotFree && grid.value(y) >= 0) stamp[y] = m;
        }
    }
    return stamp;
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

Volumes measureVolumes(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, double probe, int threads) {
    std::vector<uint8_t> stamp = probe > 0 ? stampBodies(grid, kind, probe) : std::vector<uint8_t>(grid.size(), Untouched);
    // The points near the bodies' rim: the exact test.
    parallelRanges(grid.size(), threads, [&](size_t first, size_t end) {
        for (size_t x = first; x < end; ++x) {
            if (stamp[x] != Near) continue;
            const gemmi::Vec3 y = grid.point(x);
            const double here = grid.at(y);
            const PointKind reached = here >= 0 && here < probe ? reachedFrom(grid, kind, y, probe) : NotFree;
            stamp[x] = reached == InChannel ? ByChannel : reached == InPocket ? ByPocket : Untouched;
        }
    });
    size_t counts[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};  // [every point, every second][channel, pocket, body channel, body pocket]
    for (size_t x = 0; x < grid.size(); ++x) {
        const int slot = kind[x] == InChannel ? 0 : kind[x] == InPocket ? 1 : stamp[x] == ByChannel ? 2 : stamp[x] == ByPocket ? 3 : -1;
        if (slot < 0) continue;
        int i, j, k;
        grid.coordinates(x, i, j, k);
        ++counts[0][slot];
        if (i % 2 == 0 && j % 2 == 0 && k % 2 == 0) ++counts[1][slot];
    }
    const double v = grid.voxelVolume, v2 = grid.voxelVolume * 8;
    Volumes out;
    out.accessible = counts[0][0] * v;
    out.pocket = counts[0][1] * v;
    out.occupiable = (counts[0][0] + counts[0][2]) * v;
    out.occupiablePocket = (counts[0][1] + counts[0][3]) * v;
    out.accessibleError = std::fabs(out.accessible - counts[1][0] * v2);
    out.pocketError = std::fabs(out.pocket - counts[1][1] * v2);
    out.occupiableError = std::fabs(out.occupiable - (counts[1][0] + counts[1][2]) * v2);
    return out;
}

namespace {

// Exposed channel and pocket area of every sphere sampled with `density`
// points per A^2 (summed in atom order, whatever the threads).
std::pair<double, double> sampledArea(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, double probe,
                                      double density, int threads) {
    const double golden = PI * (3.0 - std::sqrt(5.0));
    const std::vector<Atom>& atoms = grid.clearance().framework().atoms;
    std::vector<double> channel(atoms.size(), 0.0), pocket(atoms.size(), 0.0);
    parallelRanges(atoms.size(), threads, [&](size_t first, size_t end) {
        for (size_t n = first; n < end; ++n) {
            const Atom& a = atoms[n];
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
            channel[n] = area * inChannel / count;
            pocket[n] = area * inPocket / count;
        }
    });
    double c = 0, p = 0;
    for (size_t n = 0; n < atoms.size(); ++n) c += channel[n], p += pocket[n];
    return {c, p};
}

}  // namespace

Areas measureSurface(const ClearanceGrid& grid, const std::vector<uint8_t>& kind, double probe, double pointsPerArea,
                     int threads) {
    auto [channel, pocket] = sampledArea(grid, kind, probe, pointsPerArea, threads);
    const double coarse = sampledArea(grid, kind, probe, pointsPerArea / 4, threads).first;
    return Areas{channel, pocket, std::fabs(channel - coarse)};
}

}  // namespace pores
