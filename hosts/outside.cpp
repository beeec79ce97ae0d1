// Flood of the allowed centres from the box's faces (by runs of each line,
// joined by union-find), then the exact squared Euclidean distance
// transform of the reached ones, axis by axis (report/lower_envelope.h).
#include "hosts/outside.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hosts/parallel.h"
#include "report/lower_envelope.h"

namespace hosts {

namespace {

constexpr std::int32_t FAR = std::numeric_limits<std::int32_t>::max() / 4;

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
    // 0 not allowed, 1 allowed. A centre is allowed when it lies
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
        const long long middle = std::clamp(std::llround((b.centre[2] - low_[2]) / h_), lo[2], hi[2]);
        for (long long i = lo[0]; i <= hi[0]; ++i) {
            const double dx = low_[0] + static_cast<double>(i) * h_ - b.centre[0];
            for (long long j = lo[1]; j <= hi[1]; ++j) {
                const double dy = low_[1] + static_cast<double>(j) * h_ - b.centre[1];
                if (dx * dx + dy * dy >= reach2) continue;
                auto inside = [&](long long k) {
                    const double dz = low_[2] + static_cast<double>(k) * h_ - b.centre[2];
                    return dx * dx + dy * dy + dz * dz < reach2;
                };
                // dz grows with k, so the points inside are one interval of
                // the line: found from a point of it by halving towards each end.
                long long some = -1;
                for (long long k : {middle, middle - 1, middle + 1})
                    if (some < 0 && k >= lo[2] && k <= hi[2] && inside(k)) some = k;
                for (long long k = lo[2]; some < 0 && k <= hi[2]; ++k)
                    if (inside(k)) some = k;
                if (some < 0) continue;
                long long first = lo[2], last = some;  // the first inside in [first, last]
                while (first < last) {
                    const long long m = first + (last - first) / 2;
                    if (inside(m)) last = m;
                    else first = m + 1;
                }
                long long from = some, to = hi[2];  // the last inside in [from, to]
                while (from < to) {
                    const long long m = from + (to - from + 1) / 2;
                    if (inside(m)) from = m;
                    else to = m - 1;
                }
                std::uint8_t* line = state.data() + (i * n_[1] + j) * n_[2];
                std::fill(line + first, line + from + 1, std::uint8_t(0));
            }
        }
    }
    });
    // The allowed centres joined to a face of the box by allowed centres
    // (26 neighbours) are reached: the allowed runs of each line along k,
    // joined with the runs of the lines around that touch them.
    struct Run {
        long long k0, k1;
    };
    std::vector<Run> runs;
    std::vector<long long> lineStart(static_cast<size_t>(n_[0] * n_[1]) + 1, 0);
    for (long long line = 0; line < n_[0] * n_[1]; ++line) {
        lineStart[static_cast<size_t>(line)] = static_cast<long long>(runs.size());
        const std::uint8_t* s = state.data() + line * n_[2];
        for (long long k = 0; k < n_[2];) {
            if (!s[k]) {
                ++k;
                continue;
            }
            long long e = k;
            while (e + 1 < n_[2] && s[e + 1]) ++e;
            runs.push_back({k, e});
            k = e + 1;
        }
    }
    lineStart.back() = static_cast<long long>(runs.size());
    std::vector<std::uint8_t>().swap(state);
    std::vector<long long> parent(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) parent[r] = static_cast<long long>(r);
    auto find = [&](long long r) {
        while (parent[static_cast<size_t>(r)] != r) {
            parent[static_cast<size_t>(r)] = parent[static_cast<size_t>(parent[static_cast<size_t>(r)])];
            r = parent[static_cast<size_t>(r)];
        }
        return r;
    };
    auto join = [&](long long lineA, long long lineB) {
        long long a = lineStart[static_cast<size_t>(lineA)], b = lineStart[static_cast<size_t>(lineB)];
        const long long aEnd = lineStart[static_cast<size_t>(lineA) + 1], bEnd = lineStart[static_cast<size_t>(lineB) + 1];
        while (a < aEnd && b < bEnd) {
            const Run &ra = runs[static_cast<size_t>(a)], &rb = runs[static_cast<size_t>(b)];
            if (ra.k0 <= rb.k1 + 1 && rb.k0 <= ra.k1 + 1) {
                const long long x = find(a), y = find(b);
                if (x != y) parent[static_cast<size_t>(std::max(x, y))] = std::min(x, y);
            }
            if (ra.k1 < rb.k1) ++a;
            else ++b;
        }
    };
    for (long long i = 0; i < n_[0]; ++i)
        for (long long j = 0; j < n_[1]; ++j) {
            const long long line = i * n_[1] + j;
            if (j + 1 < n_[1]) join(line, line + 1);
            if (i + 1 < n_[0])
                for (long long dj = -1; dj <= 1; ++dj)
                    if (j + dj >= 0 && j + dj < n_[1]) join(line, line + n_[1] + dj);
        }
    std::vector<char> reachedRoot(runs.size(), 0);
    for (long long i = 0; i < n_[0]; ++i)
        for (long long j = 0; j < n_[1]; ++j) {
            const long long line = i * n_[1] + j;
            const bool faceLine = i == 0 || j == 0 || i == n_[0] - 1 || j == n_[1] - 1;
            for (long long r = lineStart[static_cast<size_t>(line)]; r < lineStart[static_cast<size_t>(line) + 1]; ++r)
                if (faceLine || runs[static_cast<size_t>(r)].k0 == 0 || runs[static_cast<size_t>(r)].k1 == n_[2] - 1)
                    reachedRoot[static_cast<size_t>(find(r))] = 1;
        }
    for (long long line = 0; line < n_[0] * n_[1]; ++line)
        for (long long r = lineStart[static_cast<size_t>(line)]; r < lineStart[static_cast<size_t>(line) + 1]; ++r) {
            if (!reachedRoot[static_cast<size_t>(find(r))]) continue;
            const Run& run = runs[static_cast<size_t>(r)];
            reached_ += run.k1 - run.k0 + 1;
            std::fill(distance2.begin() + line * n_[2] + run.k0, distance2.begin() + line * n_[2] + run.k1 + 1, 0);
        }
    // The transform along k, then j, then i; each line of an axis is its
    // own (the threads share the lines out). Along k the input is 0 or FAR,
    // so each point's value is the square of its distance to the nearest 0
    // of its line (FAR at most), what the lower envelope gives there.
    const long long stride[3] = {n_[1] * n_[2], n_[2], 1};
    // Beyond this many points a line's envelope of 0 and FAR would need
    // more care than its nearest 0: the envelope itself is taken.
    constexpr long long NEAREST_ZERO_LINE = 10000;
    parallelRanges(n_[0] * n_[1], [&](long long first, long long end) {
        std::vector<long long> before(static_cast<size_t>(n_[2]));
        std::vector<std::int64_t> f(static_cast<size_t>(n_[2])), d(static_cast<size_t>(n_[2]));
        std::vector<int> v(static_cast<size_t>(n_[2]));
        std::vector<double> z(static_cast<size_t>(n_[2]) + 1);
        for (long long l = first; l < end; ++l) {
            std::int32_t* line = distance2.data() + l * n_[2];
            if (n_[2] > NEAREST_ZERO_LINE) {
                std::copy(line, line + n_[2], f.begin());
                report::lowerEnvelope(f.data(), d.data(), static_cast<int>(n_[2]), v.data(), z.data());
                for (long long q = 0; q < n_[2]; ++q)
                    line[q] = static_cast<std::int32_t>(std::min<std::int64_t>(d[static_cast<size_t>(q)], FAR));
                continue;
            }
            long long zero = -1;
            for (long long q = 0; q < n_[2]; ++q) {
                if (line[q] == 0) zero = q;
                before[static_cast<size_t>(q)] = zero;
            }
            zero = -1;
            for (long long q = n_[2] - 1; q >= 0; --q) {
                if (line[q] == 0) zero = q;
                long long gap = zero >= 0 ? zero - q : -1;
                const long long back = before[static_cast<size_t>(q)];
                if (back >= 0 && (gap < 0 || q - back < gap)) gap = q - back;
                line[q] = gap < 0 ? FAR : static_cast<std::int32_t>(std::min<long long>(gap * gap, FAR));
            }
        }
    });
    // Along j and i the lines of CHUNK neighbouring k at once: each read and
    // write of the grid then takes a run of k, not one point.
    constexpr long long CHUNK = 16;
    for (int axis = 1; axis >= 0; --axis) {
        const int o1 = axis == 0 ? 1 : 0;  // the lines of one index along o1 and every k go to one thread
        const long long n = n_[axis];
        parallelRanges(n_[o1], [&](long long first, long long end) {
            std::vector<std::int64_t> f(static_cast<size_t>(CHUNK * n)), d(static_cast<size_t>(CHUNK * n));
            std::vector<int> v(static_cast<size_t>(n));
            std::vector<double> z(static_cast<size_t>(n) + 1);
            for (long long a = first; a < end; ++a)
                for (long long k0 = 0; k0 < n_[2]; k0 += CHUNK) {
                    const long long width = std::min(CHUNK, n_[2] - k0), base = a * stride[o1] + k0;
                    for (long long q = 0; q < n; ++q) {
                        const std::int32_t* row = distance2.data() + base + q * stride[axis];
                        for (long long c = 0; c < width; ++c) f[static_cast<size_t>(c * n + q)] = row[c];
                    }
                    for (long long c = 0; c < width; ++c) {
                        const std::int64_t* in = f.data() + c * n;
                        std::int64_t* out = d.data() + c * n;
                        // A line of reached centres only (most of the outside) stays 0.
                        if (std::all_of(in, in + n, [](std::int64_t x) { return x == 0; })) std::fill(out, out + n, 0);
                        else report::lowerEnvelope(in, out, static_cast<int>(n), v.data(), z.data());
                    }
                    for (long long q = 0; q < n; ++q) {
                        std::int32_t* row = distance2.data() + base + q * stride[axis];
                        for (long long c = 0; c < width; ++c)
                            row[c] = static_cast<std::int32_t>(std::min<std::int64_t>(d[static_cast<size_t>(c * n + q)], FAR));
                    }
                }
        });
    }
    // Kept as one bit a point: within R of a reached centre.
    // Each thread sets whole words of its own.
    const long long words = (total + 63) / 64;
    covered_.assign(static_cast<size_t>(words), 0);
    parallelRanges(words, [&](long long first, long long end) {
        for (long long idx = first * 64; idx < std::min(total, end * 64); ++idx)
            if (static_cast<double>(distance2[static_cast<size_t>(idx)]) * h_ * h_ <= radius_ * radius_)
                covered_[static_cast<size_t>(idx >> 6)] |= std::uint64_t(1) << (idx & 63);
    });
}

namespace {

// std::llround (halves away from zero) without the library call: the cast
// truncates, and the part it drops is exact.
long long roundedIndex(double x) {
    if (!(std::fabs(x) < 1e15)) return std::llround(x);
    long long t = static_cast<long long>(x);
    const double rest = x - static_cast<double>(t);
    if (rest >= 0.5) ++t;
    else if (rest <= -0.5) --t;
    return t;
}

}  // namespace

long long Outside::cell(int axis, double x) const {
    const long long c = roundedIndex((x - low_[axis]) / h_);
    return c < 0 || c >= n_[axis] ? -1 : c;
}

bool Outside::coversCell(long long c0, long long c1, long long c2) const {
    if (covered_.empty()) return false;
    if (c0 < 0 || c1 < 0 || c2 < 0) return true;
    const long long idx = (c0 * n_[1] + c1) * n_[2] + c2;
    return (covered_[static_cast<size_t>(idx >> 6)] >> (idx & 63)) & 1u;
}

bool Outside::covers(const Point& p) const {
    if (covered_.empty()) return false;
    return coversCell(cell(0, p[0]), cell(1, p[1]), cell(2, p[2]));
}

}  // namespace hosts
