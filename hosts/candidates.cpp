// Local maxima of the clearance on a grid over the atoms' box, each refined
// by a few shrinking steps of a compass search, kept when the large probe's
// outside does not reach them.
#include "hosts/candidates.h"

#include <algorithm>

#include "hosts/outside.h"

namespace hosts {

// Finds where a sphere between the balls can grow largest. Clearance is first sampled on a grid;
// each inner grid point that no neighbour beats is moved uphill with exact clearances, and its
// final clearance doubled is the diameter. The outside test is built once and asked at the moved
// centre. Sorting by size must come before the thinning, which keeps a centre only if no sphere
// already kept holds it.
std::vector<Candidate> cageCandidates(const BallIndex& balls, double largeProbe, double floor, bool withCovered) {
    std::vector<Candidate> found;
    if (balls.balls().size() < 2) return found;
    const Point low = balls.low(), high = balls.high();
    const double g = CANDIDATE_GRID;
    long long n[3];
    for (int a = 0; a < 3; ++a) n[a] = static_cast<long long>((high[a] - low[a]) / g) + 1;
    std::vector<float> clear(static_cast<size_t>(n[0] * n[1] * n[2]));
    auto at = [&](long long i, long long j, long long k) {
        return Point{low[0] + static_cast<double>(i) * g, low[1] + static_cast<double>(j) * g, low[2] + static_cast<double>(k) * g};
    };
    auto id = [&](long long i, long long j, long long k) { return static_cast<size_t>((i * n[1] + j) * n[2] + k); };
    // From 20 up a stored value only says at least 20, and may be infinity; the climb asks again
    // without a limit.
    for (long long i = 0; i < n[0]; ++i)
        for (long long j = 0; j < n[1]; ++j)
            for (long long k = 0; k < n[2]; ++k) clear[id(i, j, k)] = static_cast<float>(balls.clearance(at(i, j, k), 20.0));
    const Outside outside(balls, largeProbe, g, low);
    // Border points are skipped so that all 26 neighbours exist; an axis with fewer than three
    // grid points yields no candidate.
    for (long long i = 1; i + 1 < n[0]; ++i)
        for (long long j = 1; j + 1 < n[1]; ++j)
            for (long long k = 1; k + 1 < n[2]; ++k) {
                const float c = clear[id(i, j, k)];
                if (2 * c < floor) continue;
                // Equal neighbours do not rule a point out, so a flat top can start several
                // climbs; the thinning then drops an end that lies inside a sphere already kept.
                bool top = true;
                for (long long di = -1; di <= 1 && top; ++di)
                    for (long long dj = -1; dj <= 1 && top; ++dj)
                        for (long long dk = -1; dk <= 1 && top; ++dk)
                            if ((di || dj || dk) && clear[id(i + di, j + dj, k + dk)] > c) top = false;
                if (!top) continue;
                // A compass search from the grid's top.
                Point p = at(i, j, k);
                double best = balls.clearance(p);
                // Each step size is used until none of the six moves gains, then halved; best
                // strictly rises with every move, so the inner loop ends.
                for (double s = g / 2; s > 1e-4; s /= 2)
                    for (bool moved = true; moved;) {
                        moved = false;
                        for (int a = 0; a < 3; ++a)
                            for (double d : {-s, s}) {
                                Point q = p;
                                q[a] += d;
                                const double cq = balls.clearance(q);
                                if (cq > best) best = cq, p = q, moved = true;
                            }
                    }
                const bool covered = outside.covers(p);
                if (covered && !withCovered) continue;
                found.push_back({p, 2 * best, covered});
            }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.diameter != b.diameter ? a.diameter > b.diameter
                                        : std::lexicographical_compare(a.centre.begin(), a.centre.end(), b.centre.begin(), b.centre.end());
    });
    // The uncovered first, as if the covered were not there; then the covered outside all of them.
    std::vector<Candidate> kept;
    for (bool covered : {false, true})
        for (const Candidate& c : found) {
            if (c.covered != covered) continue;
            bool inside = false;
            // A kept diameter of 6 drops a centre 2.9 away but not one 3.1 away, so kept spheres
            // may overlap.
            for (const Candidate& k : kept) inside = inside || distance(k.centre, c.centre) < k.diameter / 2;
            if (!inside) kept.push_back(c);
        }
    return kept;
}

}  // namespace hosts
