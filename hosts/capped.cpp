// A dense bit grid of the counted free points (one bit a point), filled
// depth first, point by point where caps cut the steps (tested only at
// points next to a cap's disc), else span by span along the lines.
#include "hosts/capped.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace hosts {

namespace {

class Bits {
public:
    explicit Bits(long long n) : words_(static_cast<size_t>((n + 63) / 64), 0) {}
    bool get(long long i) const { return (words_[static_cast<size_t>(i >> 6)] >> (i & 63)) & 1u; }
    void set(long long i) { words_[static_cast<size_t>(i >> 6)] |= std::uint64_t(1) << (i & 63); }
    void setRange(long long i, long long count) {
        for (long long end = i + count; i < end;) {
            const int shift = static_cast<int>(i & 63);
            const long long n = std::min<long long>(64 - shift, end - i);
            const std::uint64_t ones = n == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << n) - 1) << shift;
            words_[static_cast<size_t>(i >> 6)] |= ones;
            i += n;
        }
    }
    // The bits from..from + 63 (bit 0 the first; past the end, 0).
    std::uint64_t from(long long i) const {
        const size_t w = static_cast<size_t>(i >> 6);
        const int shift = static_cast<int>(i & 63);
        const std::uint64_t low = words_[w] >> shift;
        if (shift == 0 || w + 1 >= words_.size()) return low;
        return low | (words_[w + 1] << (64 - shift));
    }

private:
    std::vector<std::uint64_t> words_;
};

// The fill stopped by the outside at point (i, j, k): the nearest such point to the first guest is kept.
void meetOutside(const report::CountedView& view, long long i, long long j, long long k, const Point& firstGuest, CappedView& out) {
    const double d = distance(modelPoint(view, i, j, k), firstGuest);
    if (!out.outsideMet || d < out.nearestOutside) out.nearestOutside = d;
    out.outsideMet = true;
}

// The fill from `seeds` (reached already) when each point's verdict is its
// own: the free points that `blocked` (the outside) leaves, 26 neighbours,
// in the counted planes. Each span of a line is taken whole; the 26
// neighbours of its points are the points within one of it on its own line
// and the eight lines around.
template <class Blocked>
void fillBySpans(const report::CountedView& view, const std::vector<char>& counted, const Bits& freePoint, const Bits& ownFace,
                 Bits& reached, Blocked&& blocked, const Point& firstGuest, const std::vector<long long>& seeds, CappedView& out) {
    const long long nu = view.nu, nv = view.nv, nw = view.nw;
    auto index = [&](long long i, long long j, long long k) { return (k * nu + i) * nv + j; };
    struct Span {
        long long k, i, first, last;  // j from first to last
    };
    std::vector<Span> spans;
    // The span through (i, j, k), reached just now: widened over the free points the outside leaves.
    auto take = [&](long long i, long long j, long long k) {
        long long first = j, last = j;
        while (first > 0 && !reached.get(index(i, first - 1, k)) && freePoint.get(index(i, first - 1, k)) &&
               !blocked(i, first - 1, k))
            reached.set(index(i, --first, k));
        while (last + 1 < nv && !reached.get(index(i, last + 1, k)) && freePoint.get(index(i, last + 1, k)) &&
               !blocked(i, last + 1, k))
            reached.set(index(i, ++last, k));
        spans.push_back({k, i, first, last});
    };
    for (long long s : seeds) take((s / nv) % nu, s % nv, s / (nu * nv));
    while (!spans.empty()) {
        const Span sp = spans.back();
        spans.pop_back();
        const long long k = sp.k, i = sp.i;
        out.points += sp.last - sp.first + 1;
        if (k == 0 || k >= view.lastPlane || i == 0 || i == nu - 1 || sp.first == 0 || sp.last == nv - 1) out.closed = false;
        for (long long j = sp.first; j <= sp.last && out.closed; ++j)
            if (ownFace.get(index(i, j, k))) out.closed = false;
        for (long long dk = -1; dk <= 1; ++dk) {
            const long long c = k + dk;
            if (c < 0 || c >= nw || !counted[static_cast<size_t>(c)]) continue;
            for (long long di = -1; di <= 1; ++di) {
                const long long a = i + di;
                if (a < 0 || a >= nu) continue;
                // The free points not yet reached, 64 at a time.
                const long long b0 = std::max(0LL, sp.first - 1), b1 = std::min(nv - 1, sp.last + 1);
                for (long long at = b0; at <= b1; at += 64) {
                    const long long m0 = index(a, at, c);
                    std::uint64_t open = freePoint.from(m0) & ~reached.from(m0);
                    if (b1 - at < 63) open &= (std::uint64_t(1) << (b1 - at + 1)) - 1;
                    for (; open; open &= open - 1) {
                        const long long b = at + __builtin_ctzll(open), m = m0 + (b - at);
                        if (reached.get(m)) continue;  // taken by a span found in this word
                        if (blocked(a, b, c)) {
                            meetOutside(view, a, b, c, firstGuest, out);
                            continue;
                        }
                        reached.set(m);
                        take(a, b, c);
                    }
                }
            }
        }
    }
}

}  // namespace

CappedView capView(const report::CountedView& view, const std::vector<report::CountedAtom>& atoms,
                   const std::vector<Window>& windows, const Outside* outside, const BasinGrid* basins,
                   const BallIndex* balls) {
    CappedView out;
    const long long nu = view.nu, nv = view.nv, nw = view.nw;
    if (view.planes.empty() || nu <= 0 || nv <= 0 || nw <= 0) return out;
    const long long total = nu * nv * nw;
    auto index = [&](long long i, long long j, long long k) { return (k * nu + i) * nv + j; };
    Bits freePoint(total), ownFace(total), reached(total);
    std::vector<char> counted(static_cast<size_t>(nw), 0);
    for (const report::CountedPlane& p : view.planes) {
        counted[static_cast<size_t>(p.index)] = 1;
        for (const report::FreeRun& r : p.runs) {
            if (r.count <= 0) continue;
            const long long i = p.lineOffset + r.line, j = p.pointOffset + r.firstPoint;
            freePoint.setRange(index(i, j, p.index), r.count);
            // The points on the plane's own faces: its first and last lines, each line's first and last points.
            if (r.line == 0 || r.line == p.lines - 1) ownFace.setRange(index(i, j, p.index), r.count);
            if (r.firstPoint == 0) ownFace.set(index(i, j, p.index));
            if (r.firstPoint + r.count - 1 == p.points - 1) ownFace.set(index(i, j + r.count - 1, p.index));
        }
    }
    // Each cap's neighbourhood on the grid: the box around its disc.
    struct CapBox {
        long long lo[3], hi[3];  // i, j, k
    };
    std::vector<CapBox> boxes;
    const double h = view.step;
    for (const Window& w : windows) {
        CapBox b{};
        const double origin[3] = {view.uOrigin, view.vOrigin, view.wOrigin};
        const int axes[3] = {view.axisU, view.axisV, view.axisW};
        for (int a = 0; a < 3; ++a) {
            const double c = w.centre[static_cast<size_t>(axes[a])];
            b.lo[a] = static_cast<long long>(std::floor((c - w.capRadius - origin[a]) / h)) - 1;
            b.hi[a] = static_cast<long long>(std::ceil((c + w.capRadius - origin[a]) / h)) + 1;
        }
        boxes.push_back(b);
    }
    // What the outside covers: each axis's grid index of the view's lines, found once.
    std::vector<long long> cells[3];
    if (outside) {
        const long long n[3] = {nu, nv, nw};
        const double origin[3] = {view.uOrigin, view.vOrigin, view.wOrigin};
        const int axes[3] = {view.axisU, view.axisV, view.axisW};
        for (int a = 0; a < 3; ++a) {
            cells[axes[a]].resize(static_cast<size_t>(n[a]));
            for (long long q = 0; q < n[a]; ++q)
                cells[axes[a]][static_cast<size_t>(q)] = outside->cell(axes[a], origin[a] + static_cast<double>(q) * h);
        }
    }
    auto blockedByOutside = [&](long long i, long long j, long long k) {
        if (!outside) return false;
        long long c[3];
        c[view.axisU] = cells[view.axisU][static_cast<size_t>(i)];
        c[view.axisV] = cells[view.axisV][static_cast<size_t>(j)];
        c[view.axisW] = cells[view.axisW][static_cast<size_t>(k)];
        return outside->coversCell(c[0], c[1], c[2]);
    };
    // Seeds: for each guest the free point nearest to its centre within its radius + 2 steps.
    std::vector<long long> stack, coveredSeeds;
    Point firstGuest{0, 0, 0};
    bool firstSeen = false;
    for (const report::CountedAtom& g : atoms) {
        if (!g.guest) continue;
        if (!firstSeen) firstGuest = {g.xyz[0], g.xyz[1], g.xyz[2]}, firstSeen = true;
        const double reach = std::max(g.radius, h) + 2 * h;
        const long long span = static_cast<long long>(std::ceil(reach / h)) + 1;
        const long long ci = std::llround((g.xyz[view.axisU] - view.uOrigin) / h),
                        cj = std::llround((g.xyz[view.axisV] - view.vOrigin) / h),
                        ck = std::llround((g.xyz[view.axisW] - view.wOrigin) / h);
        double best = reach * reach;
        long long seed = -1, si = 0, sj = 0, sk = 0;
        for (long long k = std::max(0LL, ck - span); k <= std::min(nw - 1, ck + span); ++k)
            for (long long i = std::max(0LL, ci - span); i <= std::min(nu - 1, ci + span); ++i)
                for (long long j = std::max(0LL, cj - span); j <= std::min(nv - 1, cj + span); ++j) {
                    if (!freePoint.get(index(i, j, k))) continue;
                    const Point p = modelPoint(view, i, j, k);
                    const Point gp{g.xyz[0], g.xyz[1], g.xyz[2]};
                    const double d = distance(p, gp);
                    if (d * d <= best) best = d * d, seed = index(i, j, k), si = i, sj = j, sk = k;
                }
        if (seed < 0) continue;
        out.seeded = true;
        if (blockedByOutside(si, sj, sk)) {
            out.seedCovered = true;
            coveredSeeds.push_back(seed);
            continue;
        }
        if (!reached.get(seed)) {
            reached.set(seed);
            stack.push_back(seed);
        }
    }
    // A pocket: each covered seed gives way to the uncovered free points
    // fewest steps from it over free points (26 neighbours, in the counted
    // planes); the fill below starts there.
    if (!coveredSeeds.empty()) {
        Bits searched(total);
        std::vector<long long> layer, next;
        for (long long s : coveredSeeds)
            if (!searched.get(s)) searched.set(s), layer.push_back(s);
        std::vector<long long> found;
        while (!layer.empty() && found.empty()) {
            next.clear();
            for (long long idx : layer) {
                const long long j = idx % nv, i = (idx / nv) % nu, k = idx / (nu * nv);
                for (long long dk = -1; dk <= 1; ++dk)
                    for (long long di = -1; di <= 1; ++di)
                        for (long long dj = -1; dj <= 1; ++dj) {
                            const long long c = k + dk, a = i + di, b = j + dj;
                            if (c < 0 || c >= nw || !counted[static_cast<size_t>(c)] || a < 0 || a >= nu || b < 0 || b >= nv)
                                continue;
                            const long long m = index(a, b, c);
                            if (searched.get(m) || !freePoint.get(m)) continue;
                            searched.set(m);
                            if (blockedByOutside(a, b, c)) next.push_back(m);
                            else found.push_back(m);
                        }
            }
            layer.swap(next);
        }
        for (long long m : found)
            if (!reached.get(m)) reached.set(m), stack.push_back(m);
    }
    if (stack.empty()) return out;
    out.closed = true;
    // The 26 neighbours (dk, di, dj) and their offsets in the index, plane by plane.
    long long steps[26][3], offsets[26];
    {
        int n = 0;
        for (long long dk = -1; dk <= 1; ++dk)
            for (long long di = -1; di <= 1; ++di)
                for (long long dj = -1; dj <= 1; ++dj) {
                    if (!dk && !di && !dj) continue;
                    steps[n][0] = dk, steps[n][1] = di, steps[n][2] = dj;
                    offsets[n] = (dk * nu + di) * nv + dj;
                    ++n;
                }
    }
    // A point's verdict, when it is on no cap's way and no crevice rule
    // applies, is its own (free, not covered): the fill then goes by spans of
    // a line, and meets the same points, outside and faces as point by point.
    if (windows.empty() && !(basins && balls)) {
        fillBySpans(view, counted, freePoint, ownFace, reached, blockedByOutside, firstGuest, stack, out);
        stack.clear();
    }
    std::vector<char> capMet(windows.size(), 0);
    std::vector<int> nearCaps;
    while (!stack.empty()) {
        const long long idx = stack.back();
        stack.pop_back();
        ++out.points;
        const long long j = idx % nv, i = (idx / nv) % nu, k = idx / (nu * nv);
        if (k == 0 || k >= view.lastPlane || i == 0 || i == nu - 1 || j == 0 || j == nv - 1 || ownFace.get(idx))
            out.closed = false;
        nearCaps.clear();
        for (size_t c = 0; c < boxes.size(); ++c) {
            const CapBox& b = boxes[c];
            if (i >= b.lo[0] && i <= b.hi[0] && j >= b.lo[1] && j <= b.hi[1] && k >= b.lo[2] && k <= b.hi[2])
                nearCaps.push_back(static_cast<int>(c));
        }
        const Point here = nearCaps.empty() ? Point{0, 0, 0} : modelPoint(view, i, j, k);
        const bool inner = k > 0 && k < nw - 1 && i > 0 && i < nu - 1 && j > 0 && j < nv - 1 &&
                           counted[static_cast<size_t>(k - 1)] && counted[static_cast<size_t>(k + 1)];
        for (int n = 0; n < 26; ++n) {
            const long long c = k + steps[n][0], a = i + steps[n][1], b = j + steps[n][2];
            if (!inner && (c < 0 || c >= nw || !counted[static_cast<size_t>(c)] || a < 0 || a >= nu || b < 0 || b >= nv))
                continue;
            {
                {
                    const long long m = idx + offsets[n];
                    if (reached.get(m) || !freePoint.get(m)) continue;
                    bool cut = false;
                    if (!nearCaps.empty()) {
                        const Point there = modelPoint(view, a, b, c);
                        for (int w : nearCaps)
                            if (crossesCap(windows[static_cast<size_t>(w)], here, there)) {
                                cut = true;
                                capMet[static_cast<size_t>(w)] = 1;
                                break;
                            }
                    }
                    if (cut) continue;
                    if (basins && balls) {
                        const Point there = modelPoint(view, a, b, c);
                        if (basins->sideAt(there) != 1 && balls->clearance(there) < CREVICE_CLEARANCE) continue;
                    }
                    if (blockedByOutside(a, b, c)) {
                        meetOutside(view, a, b, c, firstGuest, out);
                        continue;
                    }
                    reached.set(m);
                    stack.push_back(m);
                }
            }
        }
    }
    for (size_t w = 0; w < windows.size(); ++w)
        if (capMet[w]) out.capsMet.push_back(static_cast<int>(w));
    out.volume = static_cast<double>(out.points) * (h * h * h);
    for (const report::CountedPlane& p : view.planes)
        for (const report::FreeRun& r : p.runs) {
            const long long i = p.lineOffset + r.line, j0 = p.pointOffset + r.firstPoint;
            // The reached points of the run, 64 at a time, as runs of their own.
            for (long long q0 = 0; q0 < r.count; q0 += 64) {
                std::uint64_t bits = reached.from(index(i, j0 + q0, p.index));
                if (r.count - q0 < 64) bits &= (std::uint64_t(1) << (r.count - q0)) - 1;
                while (bits) {
                    const int first = __builtin_ctzll(bits);
                    const std::uint64_t rest = bits >> first;
                    const int length = ~rest ? __builtin_ctzll(~rest) : 64 - first;
                    const long long j = j0 + q0 + first;
                    RegionRun* last = out.region.empty() ? nullptr : &out.region.back();
                    if (last && last->k == p.index && last->i == i && last->j + last->count == j)
                        last->count += length;
                    else
                        out.region.push_back({p.index, i, j, length});
                    bits = first + length >= 64 ? 0 : bits & ~(((std::uint64_t(1) << (first + length)) - 1));
                }
            }
        }
    return out;
}

report::CountedView regionView(const report::CountedView& view, const std::vector<RegionRun>& region) {
    report::CountedView out = view;
    size_t next = 0;
    const double h = view.step;
    for (report::CountedPlane& p : out.planes) {
        p.runs.clear();
        while (next < region.size() && region[next].k < p.index) ++next;
        long long points = 0;
        for (; next < region.size() && region[next].k == p.index; ++next) {
            const RegionRun& r = region[next];
            p.runs.push_back({static_cast<int>(r.i - p.lineOffset), static_cast<int>(r.j - p.pointOffset), r.count});
            points += r.count;
        }
        p.area = static_cast<double>(points) * (h * h);
    }
    return out;
}

}  // namespace hosts
