// The occupiable volume as a dilation of the region on its grid: every
// grid point's squared distance to the nearest point of the region, exact,
// in three passes (along v, u, then w) of the lower-envelope transform
// (report/lower_envelope.h). Whole numbers
// throughout: a point is within the probe or not, exactly.
#include "report/occupiable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "report/lower_envelope.h"

namespace report {

namespace {

constexpr double FAR = 1e12;  // no region point on this line or column: beyond any squared distance of a grid

// d[q] = min over p of (q − p)² + f[p], for q, p in 0..n−1.
void lowerEnvelope(const std::vector<double>& f, std::vector<double>& d, std::vector<int>& v, std::vector<double>& z) {
    const int n = static_cast<int>(f.size());
    d.resize(static_cast<size_t>(n));
    if (n == 0) return;
    if (v.size() < static_cast<size_t>(n)) v.resize(static_cast<size_t>(n));  // scratch: written before read
    if (z.size() < static_cast<size_t>(n) + 1) z.resize(static_cast<size_t>(n) + 1);
    report::lowerEnvelope(f.data(), d.data(), n, v.data(), z.data());
}

}  // namespace

double occupiableMemory(const CountedView& view, const std::vector<RegionRun>& region, double probe) {
    const int m = static_cast<int>(std::floor(probe / view.step + 1e-9));
    if (!(probe > 0) || m == 0 || region.empty()) return 0;
    int kMin = region.front().k, kMax = kMin, iMin = region.front().i, iMax = iMin, jMin = region.front().first, jMax = region.front().last;
    for (const RegionRun& r : region) {
        kMin = std::min(kMin, r.k), kMax = std::max(kMax, r.k);
        iMin = std::min(iMin, r.i), iMax = std::max(iMax, r.i);
        jMin = std::min(jMin, r.first), jMax = std::max(jMax, r.last);
    }
    const double plane = double(iMax - iMin + 1 + 2 * m) * double(jMax - jMin + 1 + 2 * m);
    return plane * (kMax - kMin + 1) * sizeof(float) + plane * sizeof(double);
}

std::optional<double> occupiableVolume(const CountedView& view, const std::vector<RegionRun>& region, double probe) {
    long long points = 0;
    for (const RegionRun& r : region) points += r.last - r.first + 1;
    const double h = view.step;
    const int m = static_cast<int>(std::floor(probe / h + 1e-9));  // grid steps the probe reaches
    if (!(probe > 0) || m == 0 || region.empty()) return points * view.cell();
    const double reach2 = (probe / h) * (probe / h) + 1e-9;  // squared distances are whole numbers

    int kMin = region.front().k, kMax = kMin, iMin = region.front().i, iMax = iMin, jMin = region.front().first, jMax = region.front().last;
    for (const RegionRun& r : region) {
        kMin = std::min(kMin, r.k), kMax = std::max(kMax, r.k);
        iMin = std::min(iMin, r.i), iMax = std::max(iMax, r.i);
        jMin = std::min(jMin, r.first), jMax = std::max(jMax, r.last);
    }
    const int i0 = iMin - m, j0 = jMin - m;
    const int ni = iMax - iMin + 1 + 2 * m, nj = jMax - jMin + 1 + 2 * m;
    const size_t planeSize = static_cast<size_t>(ni) * static_cast<size_t>(nj);
    const int planes = kMax - kMin + 1;       // the region's planes
    if (static_cast<double>(planeSize) * planes * sizeof(float) > OCCUPIABLE_MEMORY_LIMIT) return std::nullopt;

    // The region's runs by plane.
    std::vector<RegionRun> runs = region;
    std::sort(runs.begin(), runs.end(), [](const RegionRun& a, const RegionRun& b) {
        return a.k != b.k ? a.k < b.k : a.i != b.i ? a.i < b.i : a.first < b.first;
    });

    // Squared distances within each plane, capped above the reach (float
    // holds these whole numbers exactly: they stay below 2^24).
    const float cap = static_cast<float>(std::floor(reach2) + 1);
    std::vector<float> maps(planeSize * static_cast<size_t>(planes), cap);
    std::vector<double> f, d, z;
    std::vector<int> v;
    std::vector<double> lines(planeSize);
    for (size_t r = 0; r < runs.size();) {
        const int k = runs[r].k;
        // Along each line (v): the region's points are 0, the rest FAR.
        std::fill(lines.begin(), lines.end(), FAR);
        std::vector<char> lineUsed(static_cast<size_t>(ni), 0);
        for (; r < runs.size() && runs[r].k == k; ++r) {
            const RegionRun& run = runs[r];
            double* line = &lines[static_cast<size_t>(run.i - i0) * static_cast<size_t>(nj)];
            for (int j = run.first; j <= run.last; ++j) line[j - j0] = 0.0;
            lineUsed[static_cast<size_t>(run.i - i0)] = 1;
        }
        for (int i = 0; i < ni; ++i) {
            if (!lineUsed[static_cast<size_t>(i)]) continue;  // stays FAR
            double* line = &lines[static_cast<size_t>(i) * static_cast<size_t>(nj)];
            f.assign(line, line + nj);
            lowerEnvelope(f, d, v, z);
            std::copy(d.begin(), d.end(), line);
        }
        // Across the lines (u), column by column.
        float* out = &maps[static_cast<size_t>(k - kMin) * planeSize];
        f.resize(static_cast<size_t>(ni));
        for (int j = 0; j < nj; ++j) {
            bool any = false;
            for (int i = 0; i < ni; ++i) {
                f[static_cast<size_t>(i)] = lines[static_cast<size_t>(i) * static_cast<size_t>(nj) + static_cast<size_t>(j)];
                any = any || f[static_cast<size_t>(i)] < reach2;
            }
            if (!any) continue;  // no region point within reach of this column: it stays capped
            lowerEnvelope(f, d, v, z);
            for (int i = 0; i < ni; ++i)
                out[static_cast<size_t>(i) * static_cast<size_t>(nj) + static_cast<size_t>(j)] =
                    static_cast<float>(std::min<double>(d[static_cast<size_t>(i)], cap));
        }
    }
    // Across the planes (w), point by point of the plane: the probe's
    // reach beyond the region's first and last planes is capped (empty).
    // Only the planes from the first to the last within reach of this
    // point's column, and the probe's reach beyond them, can hold it.
    long long occupied = 0;
    for (size_t p = 0; p < planeSize; ++p) {
        int first = -1, last = -1;
        for (int k = 0; k < planes; ++k)
            if (maps[static_cast<size_t>(k) * planeSize + p] < reach2) {
                if (first < 0) first = k;
                last = k;
            }
        if (first < 0) continue;
        f.assign(static_cast<size_t>(last - first + 1 + 2 * m), cap);
        for (int k = first; k <= last; ++k) f[static_cast<size_t>(k - first + m)] = maps[static_cast<size_t>(k) * planeSize + p];
        lowerEnvelope(f, d, v, z);
        for (double value : d) occupied += value <= reach2 ? 1 : 0;
    }
    return occupied * view.cell();
}

bool clipCutsRegion(const CountedView& view, const std::vector<RegionRun>& region, const std::vector<CountedAtom>& atoms,
                    bool guestCircles) {
    double c[3], r2 = 0;
    if (!clipSphereOf(view, c, r2)) return false;
    const double h = view.step, radius = std::sqrt(r2);
    const double inner = std::max(0.0, radius - 2 * h);  // a point nearer the centre has no neighbour outside
    // The blocking spheres by cells of the largest radius, in the view's axes.
    struct Ball {
        double u, v, w, r2;
    };
    double edge = h;
    std::vector<Ball> balls;
    for (const CountedAtom& a : atoms) {
        if ((a.guest && !guestCircles) || !(a.radius > 0)) continue;
        balls.push_back({a.xyz[view.axisU], a.xyz[view.axisV], a.xyz[view.axisW], a.radius * a.radius});
        edge = std::max(edge, a.radius);
    }
    auto cellOf = [&](double x) { return static_cast<long long>(std::floor(x / edge)); };
    auto key = [](long long a, long long b, long long cc) {
        return (static_cast<std::uint64_t>(a) * 73856093u) ^ (static_cast<std::uint64_t>(b) * 19349663u) ^
               (static_cast<std::uint64_t>(cc) * 83492791u);
    };
    std::unordered_multimap<std::uint64_t, size_t> cells;
    for (size_t b = 0; b < balls.size(); ++b) cells.emplace(key(cellOf(balls[b].u), cellOf(balls[b].v), cellOf(balls[b].w)), b);
    auto isFree = [&](double u, double v, double w) {
        const long long cu = cellOf(u), cv = cellOf(v), cw = cellOf(w);
        for (long long a = cu - 1; a <= cu + 1; ++a)
            for (long long b = cv - 1; b <= cv + 1; ++b)
                for (long long e = cw - 1; e <= cw + 1; ++e) {
                    auto [from, to] = cells.equal_range(key(a, b, e));
                    for (auto it = from; it != to; ++it) {
                        const Ball& s = balls[it->second];
                        if ((u - s.u) * (u - s.u) + (v - s.v) * (v - s.v) + (w - s.w) * (w - s.w) < s.r2) return false;
                    }
                }
        return true;
    };
    auto outside = [&](double u, double v, double w) {
        return (u - c[0]) * (u - c[0]) + (v - c[1]) * (v - c[1]) + (w - c[2]) * (w - c[2]) > r2;
    };
    for (const RegionRun& run : region) {
        const double u = view.uOrigin + run.i * h, w = view.wOrigin + run.k * h;
        for (int j = run.first; j <= run.last; ++j) {
            const double v = view.vOrigin + j * h;
            if ((u - c[0]) * (u - c[0]) + (v - c[1]) * (v - c[1]) + (w - c[2]) * (w - c[2]) < inner * inner) continue;
            for (int dk = -1; dk <= 1; ++dk)
                for (int di = -1; di <= 1; ++di)
                    for (int dj = -1; dj <= 1; ++dj) {
                        const double qu = u + di * h, qv = v + dj * h, qw = w + dk * h;
                        if ((dk || di || dj) && outside(qu, qv, qw) && isFree(qu, qv, qw)) return true;
                    }
        }
    }
    return false;
}

}  // namespace report
