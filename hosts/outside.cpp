// Flood of the allowed centres from the box's faces, then the exact
// squared Euclidean distance transform of the reached ones, axis by axis
// (lower envelope of parabolas, Felzenszwalb and Huttenlocher 2012).
#include "hosts/outside.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hosts/parallel.h"

namespace hosts {

namespace {

constexpr std::int32_t FAR = std::numeric_limits<std::int32_t>::max() / 4;

// One line of the transform: f in, d out (both n long), squared distances.
void transformLine(const std::vector<std::int64_t>& f, std::vector<std::int64_t>& d, std::vector<int>& v, std::vector<double>& z) {
    const int n = static_cast<int>(f.size());
    int k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<double>::infinity();
    z[1] = std::numeric_limits<double>::infinity();
    for (int q = 1; q < n; ++q) {
        double s;
        for (;;) {
            const int p = v[static_cast<size_t>(k)];
            s = (static_cast<double>(f[static_cast<size_t>(q)] + static_cast<std::int64_t>(q) * q) -
                 static_cast<double>(f[static_cast<size_t>(p)] + static_cast<std::int64_t>(p) * p)) /
                (2.0 * (q - p));
            if (s <= z[static_cast<size_t>(k)] && k > 0) --k;
            else break;
        }
        if (s <= z[static_cast<size_t>(k)]) {  // k == 0 and the new parabola wins everywhere
            v[0] = q;
            z[1] = std::numeric_limits<double>::infinity();
            continue;
        }
        ++k;
        v[static_cast<size_t>(k)] = q;
        z[static_cast<size_t>(k)] = s;
        z[static_cast<size_t>(k) + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[static_cast<size_t>(k) + 1] < q) ++k;
        const std::int64_t p = v[static_cast<size_t>(k)];
        d[static_cast<size_t>(q)] = (q - p) * (q - p) + f[static_cast<size_t>(p)];
    }
}

}  // namespace

Outside::Outside(const BallIndex& balls, double largeProbe, double spacing, const Point& anchor)
    : radius_(largeProbe), h_(spacing) {
    if (balls.balls().empty()) return;
    const double margin = largeProbe + 2 * spacing;
    for (int a = 0; a < 3; ++a) {
        const double from = balls.low()[a] - margin, to = balls.high()[a] + margin;
        const double first = anchor[a] + std::floor((from - anchor[a]) / h_) * h_;
        low_[a] = first;
        n_[a] = static_cast<long long>(std::ceil((to - first) / h_)) + 1;
    }
    const long long total = n_[0] * n_[1] * n_[2];
    // Squared grid distance to the nearest reached centre.
    std::vector<std::int32_t> distance2(static_cast<size_t>(total), FAR);
    // 0 not allowed, 1 allowed, 2 reached. A centre is allowed when it lies
    // in no ball grown by the probe's radius (each ball stamps its points).
    // Each thread stamps its own slab of i.
    std::vector<std::uint8_t> state(static_cast<size_t>(total), 1);
    parallelRanges(n_[0], [&](long long slabFirst, long long slabEnd) {
    for (const Ball& b : balls.balls()) {
        const double reach = b.radius + largeProbe, reach2 = reach * reach;
        long long lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::max(0LL, static_cast<long long>(std::floor((b.centre[a] - reach - low_[a]) / h_)));
            hi[a] = std::min(n_[a] - 1, static_cast<long long>(std::ceil((b.centre[a] + reach - low_[a]) / h_)));
        }
        lo[0] = std::max(lo[0], slabFirst), hi[0] = std::min(hi[0], slabEnd - 1);
        for (long long i = lo[0]; i <= hi[0]; ++i) {
            const double dx = low_[0] + static_cast<double>(i) * h_ - b.centre[0];
            for (long long j = lo[1]; j <= hi[1]; ++j) {
                const double dy = low_[1] + static_cast<double>(j) * h_ - b.centre[1];
                if (dx * dx + dy * dy >= reach2) continue;
                for (long long k = lo[2]; k <= hi[2]; ++k) {
                    const double dz = low_[2] + static_cast<double>(k) * h_ - b.centre[2];
                    if (dx * dx + dy * dy + dz * dz < reach2) state[static_cast<size_t>((i * n_[1] + j) * n_[2] + k)] = 0;
                }
            }
        }
    }
    });
    std::vector<long long> stack;
    for (long long i = 0; i < n_[0]; ++i)
        for (long long j = 0; j < n_[1]; ++j)
            for (long long k = 0; k < n_[2]; ++k) {
                const long long idx = (i * n_[1] + j) * n_[2] + k;
                if (state[static_cast<size_t>(idx)] != 1) continue;
                if (i == 0 || j == 0 || k == 0 || i == n_[0] - 1 || j == n_[1] - 1 || k == n_[2] - 1) {
                    state[static_cast<size_t>(idx)] = 2;
                    stack.push_back(idx);
                }
            }
    while (!stack.empty()) {
        const long long idx = stack.back();
        stack.pop_back();
        ++reached_;
        distance2[static_cast<size_t>(idx)] = 0;
        const long long k = idx % n_[2], j = (idx / n_[2]) % n_[1], i = idx / (n_[1] * n_[2]);
        for (long long di = -1; di <= 1; ++di)
            for (long long dj = -1; dj <= 1; ++dj)
                for (long long dk = -1; dk <= 1; ++dk) {
                    const long long a = i + di, b = j + dj, c = k + dk;
                    if (a < 0 || b < 0 || c < 0 || a >= n_[0] || b >= n_[1] || c >= n_[2]) continue;
                    const long long m = (a * n_[1] + b) * n_[2] + c;
                    if (state[static_cast<size_t>(m)] != 1) continue;
                    state[static_cast<size_t>(m)] = 2;
                    stack.push_back(m);
                }
    }
    // The transform along k, then j, then i.
    // Each line of an axis is its own (the threads share the lines out).
    const long long most = std::max({n_[0], n_[1], n_[2]});
    const long long stride[3] = {n_[1] * n_[2], n_[2], 1};
    for (int axis = 2; axis >= 0; --axis) {
        const int o1 = axis == 0 ? 1 : 0, o2 = axis == 2 ? 1 : 2;
        parallelRanges(n_[o1], [&](long long first, long long end) {
            std::vector<std::int64_t> f(static_cast<size_t>(n_[axis])), d(static_cast<size_t>(n_[axis]));
            std::vector<int> v(static_cast<size_t>(most));
            std::vector<double> z(static_cast<size_t>(most) + 1);
            for (long long a = first; a < end; ++a)
                for (long long b = 0; b < n_[o2]; ++b) {
                    const long long base = a * stride[o1] + b * stride[o2];
                    for (long long q = 0; q < n_[axis]; ++q) f[static_cast<size_t>(q)] = distance2[static_cast<size_t>(base + q * stride[axis])];
                    transformLine(f, d, v, z);
                    for (long long q = 0; q < n_[axis]; ++q)
                        distance2[static_cast<size_t>(base + q * stride[axis])] =
                            static_cast<std::int32_t>(std::min<std::int64_t>(d[static_cast<size_t>(q)], FAR));
                }
        });
    }
    // Kept as one bit a point: within R of a reached centre.
    covered_.assign(static_cast<size_t>((total + 63) / 64), 0);
    for (long long idx = 0; idx < total; ++idx)
        if (static_cast<double>(distance2[static_cast<size_t>(idx)]) * h_ * h_ <= radius_ * radius_)
            covered_[static_cast<size_t>(idx >> 6)] |= std::uint64_t(1) << (idx & 63);
}

bool Outside::covers(const Point& p) const {
    if (covered_.empty()) return false;
    long long c[3];
    for (int a = 0; a < 3; ++a) {
        c[a] = std::llround((p[a] - low_[a]) / h_);
        if (c[a] < 0 || c[a] >= n_[a]) return true;  // beyond the box: far from every atom
    }
    const long long idx = (c[0] * n_[1] + c[1]) * n_[2] + c[2];
    return (covered_[static_cast<size_t>(idx >> 6)] >> (idx & 63)) & 1u;
}

}  // namespace hosts
