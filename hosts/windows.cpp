// Basins of the clearance by a flood from the top (a watershed with
// persistence), then the passes of the guests' basin refined off the grid.
#include "hosts/windows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>

#include "hosts/parallel.h"
#include "report/parallel.h"

namespace hosts {

namespace {

Point add(const Point& a, const Point& b, double f = 1.0) { return {a[0] + f * b[0], a[1] + f * b[1], a[2] + f * b[2]}; }
Point sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Point& a) { return std::sqrt(dot(a, a)); }
Point scaled(const Point& a, double f) { return {a[0] * f, a[1] * f, a[2] * f}; }

// The normal of the plane that fits the points best: the eigenvector of
// their scatter with the least eigenvalue (Jacobi rotations).
Point fittedNormal(const std::vector<Point>& points) {
    Point mean{0, 0, 0};
    for (const Point& p : points) mean = add(mean, p, 1.0 / static_cast<double>(points.size()));
    double m[3][3] = {};
    for (const Point& p : points) {
        Point d = sub(p, mean);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] += d[i] * d[j];
    }
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = std::fabs(m[0][1]) + std::fabs(m[0][2]) + std::fabs(m[1][2]);
        if (off < 1e-14) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (std::fabs(m[p][q]) < 1e-300) continue;
                double theta = (m[q][q] - m[p][p]) / (2 * m[p][q]);
                double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {
                    double a = m[k][p], b = m[k][q];
                    m[k][p] = c * a - s * b, m[k][q] = s * a + c * b;
                }
                for (int k = 0; k < 3; ++k) {
                    double a = m[p][k], b = m[q][k];
                    m[p][k] = c * a - s * b, m[q][k] = s * a + c * b;
                }
                for (int k = 0; k < 3; ++k) {
                    double a = v[k][p], b = v[k][q];
                    v[k][p] = c * a - s * b, v[k][q] = s * a + c * b;
                }
            }
    }
    int least = 0;
    for (int i = 1; i < 3; ++i)
        if (m[i][i] < m[least][least]) least = i;
    Point n{v[0][least], v[1][least], v[2][least]};
    return scaled(n, 1 / norm(n));
}

struct Basins {
    std::vector<int> parent;
    std::vector<float> peak;
    std::vector<std::uint32_t> peakAt;
    int find(int b) {
        while (parent[static_cast<size_t>(b)] != b) {
            parent[static_cast<size_t>(b)] = parent[static_cast<size_t>(parent[static_cast<size_t>(b)])];
            b = parent[static_cast<size_t>(b)];
        }
        return b;
    }
};

constexpr int OUTSIDE = 0;
// Clearances are followed up to this: no cage the windows are sought for is wider.
constexpr double CLEARANCE_LIMIT = 12.0;
// A point's label: its basin once flooded; before, blocked or waiting (on a face of the grid or not).
constexpr std::int32_t FACE_WAITING = -3, BLOCKED = -2, WAITING = -1;

// A grid point: its clearance and label side by side (the flood reads both of each neighbour).
struct Sample {
    float clear;
    std::int32_t label;
};

// The free points (label WAITING or FACE_WAITING) from the highest clearance down, equal
// ones by index. The clearances are positive floats, whose bits order as
// their values: each point is one key (the inverted bits above, the index
// in the low 32 bits), taken in index order and sorted stably by the
// bits above, a byte at a time from the lowest, on every core (a byte
// that all keys share is passed over).
std::vector<std::uint64_t> byClearance(const std::vector<Sample>& grid) {
    // The keys in index order: each thread's share of the grid counted, then written after the shares before it.
    const long long points = static_cast<long long>(grid.size());
    const int threads = static_cast<int>(std::min<long long>(gridThreads(), std::max(1LL, points / 65536)));
    auto waiting = [&](long long idx) {
        return grid[static_cast<size_t>(idx)].label == WAITING || grid[static_cast<size_t>(idx)].label == FACE_WAITING;
    };
    std::vector<size_t> start(static_cast<size_t>(threads) + 1, 0);
    parallelRanges(threads, [&](long long first, long long end) {
        for (long long t = first; t < end; ++t)
            for (long long idx = points * t / threads; idx < points * (t + 1) / threads; ++idx) start[static_cast<size_t>(t) + 1] += waiting(idx);
    }, threads);
    for (int t = 0; t < threads; ++t) start[static_cast<size_t>(t) + 1] += start[static_cast<size_t>(t)];
    std::vector<std::uint64_t> keys(start.back());
    parallelRanges(threads, [&](long long first, long long end) {
        for (long long t = first; t < end; ++t) {
            size_t at = start[static_cast<size_t>(t)];
            for (long long idx = points * t / threads; idx < points * (t + 1) / threads; ++idx) {
                if (!waiting(idx)) continue;
                std::uint32_t bits;
                std::memcpy(&bits, &grid[static_cast<size_t>(idx)].clear, sizeof bits);
                keys[at++] = (static_cast<std::uint64_t>(~bits) << 32) | static_cast<std::uint32_t>(idx);
            }
        }
    }, threads);
    // Each thread counts and then places its own consecutive share of the
    // keys, after the shares before it in each bucket: stable.
    const long long n = static_cast<long long>(keys.size());
    std::vector<std::uint64_t> sorted(keys.size());
    std::vector<std::array<size_t, 256>> count(static_cast<size_t>(threads));
    for (int shift = 32; shift < 64; shift += 8) {
        parallelRanges(threads, [&](long long first, long long end) {
            for (long long t = first; t < end; ++t) {
                std::array<size_t, 256>& c = count[static_cast<size_t>(t)];
                c.fill(0);
                for (long long k = n * t / threads; k < n * (t + 1) / threads; ++k) ++c[(keys[static_cast<size_t>(k)] >> shift) & 0xff];
            }
        }, threads);
        bool shared = false;  // every key in one bucket: nothing to do
        for (int b = 0; b < 256 && !shared; ++b) {
            size_t all = 0;
            for (const auto& c : count) all += c[static_cast<size_t>(b)];
            shared = all == keys.size();
        }
        if (shared) continue;
        size_t at = 0;
        for (int b = 0; b < 256; ++b)
            for (auto& c : count) {
                const size_t here = c[static_cast<size_t>(b)];
                c[static_cast<size_t>(b)] = at;
                at += here;
            }
        parallelRanges(threads, [&](long long first, long long end) {
            for (long long t = first; t < end; ++t) {
                std::array<size_t, 256>& c = count[static_cast<size_t>(t)];
                for (long long k = n * t / threads; k < n * (t + 1) / threads; ++k) {
                    const std::uint64_t key = keys[static_cast<size_t>(k)];
                    sorted[c[(key >> shift) & 0xff]++] = key;
                }
            }
        }, threads);
        keys.swap(sorted);
    }
    return keys;
}

}  // namespace

bool equalClearancePoint(const Ball& a, const Ball& b, const Ball& c, Point& at, double& t) {
    const Point ab = sub(b.centre, a.centre), ac = sub(c.centre, a.centre);
    const double lab = norm(ab);
    if (!(lab > 1e-9)) return false;
    const Point e1 = scaled(ab, 1 / lab);
    Point perp = sub(ac, scaled(e1, dot(ac, e1)));
    const double lp = norm(perp);
    if (!(lp > 1e-6 * norm(ac)) || !(lp > 1e-9)) return false;
    const Point e2 = scaled(perp, 1 / lp);
    // In the plane: A = (0, 0), B = (bx, 0), C = (cx, cy). (x − xi)² + (y − yi)² = (t + ri)².
    const double bx = lab, cx = dot(ac, e1), cy = lp;
    const double ra = a.radius, rb = b.radius, rc = c.radius;
    // Subtracting A's equation: 2 bx x = bx² − (rb² − ra²) − 2 t (rb − ra);
    // 2 cx x + 2 cy y = cx² + cy² − (rc² − ra²) − 2 t (rc − ra).
    const double x0 = (bx * bx - (rb * rb - ra * ra)) / (2 * bx), x1 = -(rb - ra) / bx;
    const double y0 = (cx * cx + cy * cy - (rc * rc - ra * ra) - 2 * cx * x0) / (2 * cy);
    const double y1 = (-2 * (rc - ra) - 2 * cx * x1) / (2 * cy);
    // (x0 + x1 t)² + (y0 + y1 t)² = (t + ra)².
    const double qa = x1 * x1 + y1 * y1 - 1, qb = 2 * (x0 * x1 + y0 * y1) - 2 * ra, qc = x0 * x0 + y0 * y0 - ra * ra;
    std::vector<double> roots;
    if (std::fabs(qa) < 1e-12) {
        if (std::fabs(qb) > 1e-12) roots.push_back(-qc / qb);
    } else {
        const double disc = qb * qb - 4 * qa * qc;
        if (disc < 0) return false;
        const double s = std::sqrt(disc);
        roots.push_back((-qb - s) / (2 * qa));
        roots.push_back((-qb + s) / (2 * qa));
    }
    bool found = false;
    for (double r : roots) {
        if (!(r + ra > 0 && r + rb > 0 && r + rc > 0)) continue;
        if (found && r >= t) continue;
        t = r;
        at = add(add(a.centre, e1, x0 + x1 * r), e2, y0 + y1 * r);
        found = true;
    }
    return found;
}

int BasinGrid::sideAt(const Point& p) const {
    long long c[3];
    for (int a = 0; a < 3; ++a) c[a] = std::llround((p[a] - low[a]) / spacing);
    auto at = [&](long long i, long long j, long long k) -> int {
        if (i < 0 || j < 0 || k < 0 || i >= n[0] || j >= n[1] || k >= n[2]) return 0;
        return side[static_cast<size_t>((i * n[1] + j) * n[2] + k)];
    };
    int s = at(c[0], c[1], c[2]);
    if (s) return s;
    double best = std::numeric_limits<double>::infinity();
    for (long long i = c[0] - 1; i <= c[0] + 1; ++i)
        for (long long j = c[1] - 1; j <= c[1] + 1; ++j)
            for (long long k = c[2] - 1; k <= c[2] + 1; ++k) {
                int here = at(i, j, k);
                if (!here) continue;
                const Point q{low[0] + static_cast<double>(i) * spacing, low[1] + static_cast<double>(j) * spacing,
                              low[2] + static_cast<double>(k) * spacing};
                const double d = distance(p, q);
                if (d < best) best = d, s = here;
            }
    return s;
}

bool crossesCap(const Window& w, const Point& p, const Point& q) {
    const double sp = dot(sub(p, w.centre), w.normal), sq = dot(sub(q, w.centre), w.normal);
    if ((sp < 0) == (sq < 0)) return false;
    const double f = sp / (sp - sq);
    const Point x = add(p, sub(q, p), f);
    return distance(x, w.centre) <= w.capRadius;
}

size_t listedCount(const std::vector<Window>& windows) {
    return static_cast<size_t>(std::find_if(windows.begin(), windows.end(), [](const Window& w) { return w.crevice; }) -
                               windows.begin());
}

size_t listedAmong(const std::vector<Window>& windows, const std::vector<int>& indices) {
    const size_t listed = listedCount(windows);
    size_t n = 0;
    for (int w : indices) n += w >= 0 && static_cast<size_t>(w) < listed;
    return n;
}

namespace {

// The listing: each window marked a crevice or not (listedWindow, each
// window on the next free thread), the listed ones first; each part stays
// largest first. The caps are all kept.
void listWindows(const BallIndex& balls, std::vector<Window>& windows) {
    report::forEachIndex(windows.size(), gridThreads(), [&](size_t w) { windows[w].crevice = !listedWindow(balls, windows[w]); });
    std::stable_partition(windows.begin(), windows.end(), [](const Window& w) { return !w.crevice; });
}

}  // namespace

WindowSearch findWindows(const BallIndex& balls, double probe, const std::vector<Point>& guests, double margin) {
    WindowSearch out;
    if (balls.balls().empty()) return out;
    Point low = balls.low(), high = balls.high();
    for (int a = 0; a < 3; ++a) low[a] -= margin, high[a] += margin;
    double g = WINDOW_GRID;
    long long n[3];
    for (;;) {
        for (int a = 0; a < 3; ++a) n[a] = static_cast<long long>((high[a] - low[a]) / g) + 1;
        if (n[0] * n[1] * n[2] <= WINDOW_GRID_POINTS) break;
        g *= 1.25;
    }
    out.spacing = g;
    const long long total = n[0] * n[1] * n[2];
    auto position = [&](long long idx) {
        long long k = idx % n[2], j = (idx / n[2]) % n[1], i = idx / (n[1] * n[2]);
        return Point{low[0] + static_cast<double>(i) * g, low[1] + static_cast<double>(j) * g, low[2] + static_cast<double>(k) * g};
    };
    std::vector<Sample> samples(static_cast<size_t>(total), Sample{0.0f, BLOCKED});
    balls.latticeClearances(low, g, n, CLEARANCE_LIMIT, [&](long long idx, double c) {
        samples[static_cast<size_t>(idx)].clear = static_cast<float>(c);
        if (c > probe) samples[static_cast<size_t>(idx)].label = WAITING;
    });
    for (long long i = 0; i < n[0]; ++i)
        for (long long j = 0; j < n[1]; ++j) {
            const bool faceLine = i == 0 || j == 0 || i == n[0] - 1 || j == n[1] - 1;
            for (long long k = 0; k < n[2]; k += faceLine || k == n[2] - 1 ? 1 : n[2] - 1) {
                Sample& s = samples[static_cast<size_t>((i * n[1] + j) * n[2] + k)];
                if (s.label == WAITING) s.label = FACE_WAITING;
            }
        }
    std::vector<std::uint64_t> order = byClearance(samples);
    Basins basins;
    basins.parent.push_back(OUTSIDE);
    basins.peak.push_back(std::numeric_limits<float>::infinity());
    basins.peakAt.push_back(0);
    // Calls f(neighbour index) for the 26 neighbours inside the grid.
    auto forNeighbours = [&](long long idx, auto&& f) {
        long long k = idx % n[2], j = (idx / n[2]) % n[1], i = idx / (n[1] * n[2]);
        for (long long di = -1; di <= 1; ++di)
            for (long long dj = -1; dj <= 1; ++dj)
                for (long long dk = -1; dk <= 1; ++dk) {
                    if (!di && !dj && !dk) continue;
                    long long a = i + di, b = j + dj, c = k + dk;
                    if (a < 0 || b < 0 || c < 0 || a >= n[0] || b >= n[1] || c >= n[2]) continue;
                    f((a * n[1] + b) * n[2] + c);
                }
    };
    // The 26 neighbours' offsets, in the order forNeighbours visits them
    // (the first of equally high neighbours is the steepest).
    long long offsets[26];
    {
        int o = 0;
        for (long long di = -1; di <= 1; ++di)
            for (long long dj = -1; dj <= 1; ++dj)
                for (long long dk = -1; dk <= 1; ++dk)
                    if (di || dj || dk) offsets[o++] = (di * n[1] + dj) * n[2] + dk;
    }
    int roots[27];  // the distinct basins met (the outside and 26 neighbours at most)
    // The order jumps about the grid: the neighbourhood of the point a few
    // places ahead is asked of memory while this one is flooded (its 3 x 3
    // rows of three; a hint only, the flood does not depend on it).
    constexpr size_t AHEAD = 8;
    const long long rowOffsets[9] = {-n[1] * n[2] - n[2], -n[1] * n[2], -n[1] * n[2] + n[2], -n[2], 0, n[2],
                                     n[1] * n[2] - n[2],  n[1] * n[2],  n[1] * n[2] + n[2]};
    for (size_t t = 0; t < order.size(); ++t) {
        const std::uint32_t idx = static_cast<std::uint32_t>(order[t]);
        if (t + AHEAD < order.size()) {
            const long long ahead = static_cast<std::uint32_t>(order[t + AHEAD]);
            for (long long r : rowOffsets) {
                const long long first = ahead + r - 1;
                if (first >= 0 && first + 2 < total) __builtin_prefetch(samples.data() + first);
            }
        }
        int count = 0;
        const bool face = samples[idx].label == FACE_WAITING;
        if (face) roots[count++] = OUTSIDE;
        long long steepest = -1;  // the highest neighbour already flooded: the point goes with it
        std::int32_t lastLabel = -1;  // no basin changes while the neighbours are visited: one find a label in a row
        int lastRoot = -1;
        auto visit = [&](long long m) {
            std::int32_t l = samples[static_cast<size_t>(m)].label;
            if (l < 0) return;
            if (l != lastLabel) {
                lastLabel = l, lastRoot = basins.find(l);
                if (std::find(roots, roots + count, lastRoot) == roots + count) roots[count++] = lastRoot;
            }
            if (steepest < 0 || samples[static_cast<size_t>(m)].clear > samples[static_cast<size_t>(steepest)].clear) steepest = m;
        };
        if (face) forNeighbours(idx, visit);
        else
            for (long long o : offsets) visit(static_cast<long long>(idx) + o);
        if (!count) {
            samples[idx].label = static_cast<std::int32_t>(basins.parent.size());
            basins.parent.push_back(samples[idx].label);
            basins.peak.push_back(samples[idx].clear);
            basins.peakAt.push_back(idx);
            continue;
        }
        if (count > 1)
            std::sort(roots, roots + count, [&](int a, int b) {
                return basins.peak[static_cast<size_t>(a)] != basins.peak[static_cast<size_t>(b)]
                           ? basins.peak[static_cast<size_t>(a)] > basins.peak[static_cast<size_t>(b)]
                           : a < b;
            });
        const int main = roots[0];
        // Against the outside, whose top is unbounded, only the absolute
        // rise counts: a barrel whose portals are nearly as wide as its
        // middle (cucurbit[7]uril and [8]uril) is still a cavity of its own.
        const bool againstOutside = main == OUTSIDE;
        for (int r = 1; r < count; ++r) {
            const double peak = basins.peak[static_cast<size_t>(roots[r])];
            if (peak - samples[idx].clear < (againstOutside ? PERSISTENCE : std::max(PERSISTENCE, PERSISTENCE_PART * peak)))
                basins.parent[static_cast<size_t>(roots[r])] = main;
        }
        samples[idx].label = face || steepest < 0 ? main : basins.find(samples[static_cast<size_t>(steepest)].label);
    }
    std::vector<std::uint64_t>().swap(order);
    // Every label's basin, found once: the loops below share the grid out
    // over the threads, which must not shorten the basins' paths.
    std::vector<int> rootOf(basins.parent.size());
    for (size_t b = 0; b < rootOf.size(); ++b) rootOf[b] = basins.find(static_cast<int>(b));

    // The guests' basins.
    std::vector<char> inCavity(basins.parent.size(), 0);
    for (const Point& guest : guests) {
        long long c[3];
        for (int a = 0; a < 3; ++a) c[a] = std::llround((guest[a] - low[a]) / g);
        double best = std::numeric_limits<double>::infinity();
        long long bestIdx = -1;
        for (long long i = c[0] - 2; i <= c[0] + 2; ++i)
            for (long long j = c[1] - 2; j <= c[1] + 2; ++j)
                for (long long k = c[2] - 2; k <= c[2] + 2; ++k) {
                    if (i < 0 || j < 0 || k < 0 || i >= n[0] || j >= n[1] || k >= n[2]) continue;
                    long long idx = (i * n[1] + j) * n[2] + k;
                    if (samples[static_cast<size_t>(idx)].label < 0) continue;
                    double d = distance(position(idx), guest);
                    if (d < best) best = d, bestIdx = idx;
                }
        if (bestIdx < 0) continue;
        out.seeded = true;
        inCavity[static_cast<size_t>(rootOf[static_cast<size_t>(samples[static_cast<size_t>(bestIdx)].label)])] = 1;
    }
    if (!out.seeded) return out;
    if (inCavity[OUTSIDE]) {
        out.joinsOutside = true;
        return out;
    }
    auto grid = std::make_shared<BasinGrid>();
    grid->low = low, grid->spacing = g;
    for (int a = 0; a < 3; ++a) grid->n[a] = n[a];
    grid->side.assign(static_cast<size_t>(total), 0);
    parallelRanges(total, [&](long long first, long long end) {
        for (long long idx = first; idx < end; ++idx) {
            std::int32_t l = samples[static_cast<size_t>(idx)].label;
            if (l >= 0) grid->side[static_cast<size_t>(idx)] = inCavity[static_cast<size_t>(rootOf[static_cast<size_t>(l)])] ? 1 : 2;
        }
    });
    out.basins = grid;
    float peak = -1;
    for (size_t b = 0; b < basins.parent.size(); ++b)
        if (inCavity[b] && basins.peak[b] > peak) peak = basins.peak[b], out.peak = position(basins.peakAt[b]);
    out.peakClearance = peak;

    // The cavity's points that touch another basin, by that basin; each pair's pass value.
    struct Contact {
        long long cavityPoint;
        int other;
        float pass;
        long long otherPoint;
    };
    // Each thread takes its share of the points in order; the shares are joined in order.
    const int threads = gridThreads();
    std::vector<std::vector<Contact>> shares(static_cast<size_t>(threads));
    parallelRanges(threads, [&](long long first, long long end) {
        for (long long t = first; t < end; ++t)
            for (long long idx = total * t / threads; idx < total * (t + 1) / threads; ++idx) {
                std::int32_t l = samples[static_cast<size_t>(idx)].label;
                if (l < 0 || !inCavity[static_cast<size_t>(rootOf[static_cast<size_t>(l)])]) continue;
                bool any = false;
                Contact best{};
                forNeighbours(idx, [&](long long m) {
                    std::int32_t o = samples[static_cast<size_t>(m)].label;
                    if (o < 0) return;
                    int root = rootOf[static_cast<size_t>(o)];
                    if (inCavity[static_cast<size_t>(root)]) return;
                    float pass = std::min(samples[static_cast<size_t>(idx)].clear, samples[static_cast<size_t>(m)].clear);
                    if (!any || pass > best.pass) best = {idx, root, pass, m}, any = true;
                });
                if (any) shares[static_cast<size_t>(t)].push_back(best);
            }
    }, threads);
    std::map<long long, Contact> contacts;  // by cavity point: its highest pass
    for (const std::vector<Contact>& share : shares)
        for (const Contact& c : share) contacts.emplace_hint(contacts.end(), c.cavityPoint, c);
    // Passes: the contact points whose pass is the highest among their
    // neighbours on the contact surface (a wall porous between its rings
    // joins the rings' contacts into one surface; each ring keeps its top).
    std::vector<std::vector<long long>> groups;
    for (const auto& entry : contacts) {
        const long long idx = entry.first;
        const Contact& contact = entry.second;
        bool top = true;
        forNeighbours(idx, [&](long long m) {
            auto c = contacts.find(m);
            if (c == contacts.end()) return;
            if (c->second.pass > contact.pass || (c->second.pass == contact.pass && m < idx)) top = false;
        });
        if (top) groups.push_back({idx});
    }
    // Each group's window is refined on its own (one a thread), then taken in the groups' order.
    std::vector<Window> found(groups.size());
    std::vector<char> isWindow(groups.size(), 0);
    auto refine = [&](const std::vector<long long>& members, Window& w) {
        const Contact* best = nullptr;
        for (long long p : members) {
            const Contact& c = contacts.at(p);
            if (!best || c.pass > best->pass) best = &c;
        }
        w.toOutside = best->other == OUTSIDE;
        const Point p = position(best->cavityPoint), q = position(best->otherPoint);
        const Point s = scaled(add(p, q), 0.5);
        const double v = best->pass;
        // The narrowest point of the passage: three atoms equally near, in their plane.
        std::vector<int> near = balls.near(s, v + 3 * g);
        std::sort(near.begin(), near.end(), [&](int a, int b) {
            return distance(s, balls.balls()[static_cast<size_t>(a)].centre) - balls.balls()[static_cast<size_t>(a)].radius <
                   distance(s, balls.balls()[static_cast<size_t>(b)].centre) - balls.balls()[static_cast<size_t>(b)].radius;
        });
        if (near.size() > 24) near.resize(24);
        double t = balls.clearance(s);
        Point centre = s;
        Point planeNormal = sub(q, p);
        bool refined = false;
        for (size_t a = 0; a < near.size(); ++a)
            for (size_t b = a + 1; b < near.size(); ++b)
                for (size_t c = b + 1; c < near.size(); ++c) {
                    const Ball &A = balls.balls()[static_cast<size_t>(near[a])], &B = balls.balls()[static_cast<size_t>(near[b])],
                               &C = balls.balls()[static_cast<size_t>(near[c])];
                    Point x;
                    double tx;
                    if (!equalClearancePoint(A, B, C, x, tx)) continue;
                    if (tx < v - 0.05 || tx > v + g || distance(x, s) > 3 * g) continue;
                    if (balls.clearance(x) < tx - 1e-7) continue;  // another atom is nearer
                    if (refined && tx <= t) continue;
                    refined = true;
                    t = tx, centre = x;
                    planeNormal = cross(sub(B.centre, A.centre), sub(C.centre, A.centre));
                }
        // A top of the contact surface that is no narrowest point between
        // three atoms is a slope of a passage found elsewhere, not one of its own.
        if (!refined || 2 * t < WINDOW_FLOOR) return false;
        w.centre = centre;
        w.diameter = 2 * t;
        Point n0 = scaled(planeNormal, 1 / norm(planeNormal));
        std::vector<Point> rimPoints;
        for (int b : balls.near(centre, t + RIM_TOLERANCE)) {
            const Ball& ball = balls.balls()[static_cast<size_t>(b)];
            if (std::fabs(dot(sub(ball.centre, centre), n0)) > std::max(1.0, ball.radius)) continue;
            w.rim.push_back(b);
        }
        std::sort(w.rim.begin(), w.rim.end(), [&](int a, int b) {
            return distance(centre, balls.balls()[static_cast<size_t>(a)].centre) < distance(centre, balls.balls()[static_cast<size_t>(b)].centre);
        });
        for (int b : w.rim) {
            rimPoints.push_back(balls.balls()[static_cast<size_t>(b)].centre);
            w.capRadius = std::max(w.capRadius, distance(centre, balls.balls()[static_cast<size_t>(b)].centre));
        }
        w.normal = rimPoints.size() >= 3 ? fittedNormal(rimPoints) : n0;
        if (w.rim.size() < 3) w.capRadius = std::max(w.capRadius, t + 2 * g);
        // The cap's free area: the disc sampled across, points free at the probe.
        Point e1 = cross(w.normal, std::fabs(w.normal[0]) < 0.9 ? Point{1, 0, 0} : Point{0, 1, 0});
        e1 = scaled(e1, 1 / norm(e1));
        const Point e2 = cross(w.normal, e1);
        const double d = w.capRadius / 60;
        long long freePoints = 0;
        for (int i = -60; i <= 60; ++i)
            for (int j = -60; j <= 60; ++j) {
                if (i * i + j * j > 3600) continue;
                const Point x = add(add(centre, e1, i * d), e2, j * d);
                if (balls.clearance(x) > probe) ++freePoints;
            }
        w.capArea = static_cast<double>(freePoints) * d * d;
        return true;
    };
    parallelRanges(static_cast<long long>(groups.size()), [&](long long first, long long end) {
        for (long long k = first; k < end; ++k)
            isWindow[static_cast<size_t>(k)] = refine(groups[static_cast<size_t>(k)], found[static_cast<size_t>(k)]);
    });
    for (size_t k = 0; k < groups.size(); ++k)
        if (isWindow[k]) out.windows.push_back(std::move(found[k]));
    std::sort(out.windows.begin(), out.windows.end(), [](const Window& a, const Window& b) { return a.diameter > b.diameter; });
    // One window found from two touching groups of the grid is kept once.
    std::vector<Window> kept;
    for (const Window& w : out.windows) {
        bool twin = false;
        for (const Window& k : kept) twin = twin || distance(k.centre, w.centre) < 0.5;
        if (!twin) kept.push_back(w);
    }
    out.windows = std::move(kept);
    listWindows(balls, out.windows);
    return out;
}

bool listedWindow(const BallIndex& balls, const Window& w) {
    const double h = CREVICE_STEP, t = 0.5 * w.diameter;
    const double level = t + CREVICE_MARGIN, wide = std::max(CREVICE_CLEARANCE, level);
    const long long reach = static_cast<long long>(CREVICE_REACH / h);
    auto point = [&](const std::array<long long, 3>& c) {
        return Point{w.centre[0] + static_cast<double>(c[0]) * h, w.centre[1] + static_cast<double>(c[1]) * h,
                     w.centre[2] + static_cast<double>(c[2]) * h};
    };
    // The passage's own plane: that of the three atoms whose surfaces are nearest its centre.
    std::vector<int> near = balls.near(w.centre, t + RIM_TOLERANCE);
    if (near.size() < 3) return true;
    auto surface = [&](int b) {
        return distance(w.centre, balls.balls()[static_cast<size_t>(b)].centre) - balls.balls()[static_cast<size_t>(b)].radius;
    };
    std::partial_sort(near.begin(), near.begin() + 3, near.end(), [&](int a, int b) { return surface(a) < surface(b); });
    Point axis = cross(sub(balls.balls()[static_cast<size_t>(near[1])].centre, balls.balls()[static_cast<size_t>(near[0])].centre),
                       sub(balls.balls()[static_cast<size_t>(near[2])].centre, balls.balls()[static_cast<size_t>(near[0])].centre));
    if (!(norm(axis) > 0)) return true;
    axis = scaled(axis, 1 / norm(axis));
    // Crossing that plane within the cap's radius is going back through the window.
    auto back = [&](const Point& p, const Point& q) {
        const double sp = dot(sub(p, w.centre), axis), sq = dot(sub(q, w.centre), axis);
        if ((sp < 0) == (sq < 0)) return false;
        return distance(add(p, sub(q, p), sp / (sp - sq)), w.centre) <= std::max(w.capRadius, t + RIM_TOLERANCE);
    };
    // A step between two free points of the grid can hop a seal thinner than itself (two atoms that barely overlap).
    auto stepFree = [&](const Point& p, const Point& q) {
        const Point mid = scaled(add(p, q), 0.5), d = sub(q, p);
        const double length2 = dot(d, d);
        for (int b : balls.near(mid, 0.5 * std::sqrt(length2))) {
            const Ball& ball = balls.balls()[static_cast<size_t>(b)];
            const Point e = sub(ball.centre, p);
            const double f = std::max(0.0, std::min(1.0, dot(e, d) / length2));
            if (norm(sub(e, scaled(d, f))) < ball.radius) return false;
        }
        return true;
    };
    const long long seedReach = static_cast<long long>((t + RIM_TOLERANCE) / h) + 1;
    // The points looked at, one bit each over the cube the flood stays in
    // (its seeds, and the points it takes up to `reach`, and their
    // neighbours); the words set are cleared after, for the next window on the thread.
    const long long half = std::max(reach, seedReach) + 1, side1 = 2 * half + 1;
    thread_local std::vector<std::uint64_t> seenBits;
    thread_local std::vector<size_t> touched;
    seenBits.resize(static_cast<size_t>((side1 * side1 * side1 + 63) / 64));
    auto firstSight = [&](const std::array<long long, 3>& c) {
        const long long bit = ((c[0] + half) * side1 + (c[1] + half)) * side1 + (c[2] + half);
        std::uint64_t& word = seenBits[static_cast<size_t>(bit >> 6)];
        const std::uint64_t mask = std::uint64_t(1) << (bit & 63);
        if (word & mask) return false;
        if (!word) touched.push_back(static_cast<size_t>(bit >> 6));
        word |= mask;
        return true;
    };
    auto forget = [&] {
        for (size_t at : touched) seenBits[at] = 0;
        touched.clear();
    };
    // A point the flood takes: wide, or at the reach, it opens.
    auto opensAt = [&](const std::array<long long, 3>& c, double clearance) {
        return clearance >= wide || std::max({std::llabs(c[0]), std::llabs(c[1]), std::llabs(c[2])}) >= reach;
    };
    for (double side : {-1.0, 1.0}) {
        // The points on this side within RIM_TOLERANCE of the window's
        // sphere that are wider than it, flooded (26 neighbours, never back
        // through the window) over the points wider than it, until one is
        // wide or at the reach.
        std::vector<std::array<long long, 3>> stack;
        bool opens = false;
        for (long long i = -seedReach; i <= seedReach && !opens; ++i)
            for (long long j = -seedReach; j <= seedReach && !opens; ++j)
                for (long long k = -seedReach; k <= seedReach && !opens; ++k) {
                    const std::array<long long, 3> c{i, j, k};
                    const Point d = sub(point(c), w.centre);
                    if (side * dot(d, axis) <= 0 || norm(d) > t + RIM_TOLERANCE) continue;
                    firstSight(c);
                    const double v = balls.clearance(point(c), wide);
                    opens = v >= wide;  // a seed already wide: the window opens on more than a hollow
                    if (v > level) {
                        opens = opens || opensAt(c, v);
                        stack.push_back(c);
                    }
                }
        while (!stack.empty() && !opens) {
            const std::array<long long, 3> c = stack.back();
            stack.pop_back();
            const Point here = point(c);
            for (long long di = -1; di <= 1 && !opens; ++di)
                for (long long dj = -1; dj <= 1 && !opens; ++dj)
                    for (long long dk = -1; dk <= 1 && !opens; ++dk) {
                        const std::array<long long, 3> m{c[0] + di, c[1] + dj, c[2] + dk};
                        if (!firstSight(m)) continue;
                        const Point there = point(m);
                        if (back(here, there)) continue;
                        const double v = balls.clearance(there, wide);
                        if (!(v > level) || !stepFree(here, there)) continue;
                        opens = opensAt(m, v);
                        stack.push_back(m);
                    }
        }
        forget();
        if (!opens) return false;
    }
    return true;
}

}  // namespace hosts
