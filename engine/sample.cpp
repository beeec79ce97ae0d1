// Counts the free grid points of the plane: inside the clip circle and
// outside every blocking circle, each standing for a cube of edge gridStep.
// Marks with state 2 the atoms that cover points no outlined circle covers.
//
// Every grid point is decided by these rules, the first that applies wins:
// outside the clip circle; inside (inclusive) the cached blocker, which is
// circle 0 at the start of every grid line; inside (inclusive) a boundary
// circle, which becomes the cached blocker; strictly inside a blocking
// circle, the lowest-indexed one, whose atom goes from state 0 to 2 and
// which becomes the cached blocker; otherwise free.
//
// Along one grid line the points that a circle covers, and those that the
// clip circle keeps, form one unbroken run (the squared distance computed in
// floating point falls and then rises along the line). So a line is walked
// by runs: the cached blocker's run is passed over in one step, and the
// rules are only applied where some circle's run begins or ends. The spans
// of the circles are known from a square root up to a small slack; a point
// within the slack of a span's end is decided by the exact squared-distance
// test, so every verdict is the one the point-by-point rules give.
#include <algorithm>  // sort, min
#include <cfloat>     // DBL_MIN
#include <cmath>      // sqrt, ceil, isfinite, fabs, ilogb, ldexp, floor
#include <cstdint>    // uint64_t

#include "engine/engine.h"
#include "model/model.h"

namespace {

double distance2(const Model& m, double u, double v, int j) {
    double du = u - m.circleU[j];
    double dv = v - m.circleV[j];
    return du * du + dv * dv;
}

// A plane whose result will not be used (a worker's plane of an old range
// box, or a plane of a view dropped): stop at the next line.
bool abandoned(const Model& m) {
    return (m.sweepGeneration && m.sweepGeneration->load(std::memory_order_relaxed) != m.planeGeneration) ||
           (m.viewsDroppedFrom && m.viewsDroppedFrom->load(std::memory_order_relaxed) < m.viewIndex);
}

// The rules applied to every grid point in turn; for planes the run walk
// does not take (a grid line longer than its storage, values that are not
// finite).
double samplePointByPoint(Model& m, int boundaryCount) {
    const double cell = m.gridStep * m.gridStep * m.gridStep;
    const SampleObserver* observer = m.sampleObserver;
    double sum = 0.0;
    int lineIndex = 0;
    for (double u = m.uMin; u <= m.uMax; u += m.gridStep, ++lineIndex) {
        if (abandoned(m)) return 0.0;
        int cached = 0;
        int pointIndex = 0;
        for (double v = m.vMin; v <= m.vMax; v += m.gridStep, ++pointIndex) {
            if (pointIndex % 65536 == 0 && abandoned(m)) return 0.0;  // a very long line
            // A cell that underflows to 0 still decides the point, and its marks.
            bool decided = false;
            if (m.clipR2 > 0.0) {
                double du = u - m.clipU;
                double dv = v - m.clipV;
                decided = du * du + dv * dv > m.clipR2;
            }
            if (!decided && m.blockerCount > 0)
                decided = distance2(m, u, v, cached) <= m.circleR2[cached];
            for (int n = 0; !decided && n < boundaryCount; ++n) {
                int b = m.boundaryList[n];
                if (distance2(m, u, v, b) <= m.circleR2[b]) {
                    cached = b;
                    decided = true;
                }
            }
            for (int j = 0; !decided && j < m.blockerCount; ++j) {
                if (distance2(m, u, v, j) < m.circleR2[j]) {
                    int& state = m.atomState[m.circleAtom[j]];
                    if (state == ATOM_UNTOUCHED) state = ATOM_COVERED;
                    cached = j;
                    decided = true;
                }
            }
            double contribution = decided ? 0.0 : cell;
            sum = sum + contribution;
            if (!decided) {
                if (observer) observer->freeRun(observer->context, lineIndex, pointIndex, 1, u, v);
                recordFreeRun(m, lineIndex, pointIndex, 1);
            }
        }
    }
    return sum;
}

// Relative size of the slack around a span computed with a square root: far
// above the rounding of the few operations involved, far below a grid step.
constexpr double SLACK = 1e-7;

struct Line {
    const double* v;  // the points of the line
    int count;
    double vMin, inverseStep;
};

// First point with v >= x (count when there is none).
inline int firstAtLeast(const Line& line, double x) {
    double estimate = (x - line.vMin) * line.inverseStep;
    int k;
    if (!(estimate > 0.0))
        k = 0;
    else if (estimate >= line.count - 1)
        k = line.count - 1;
    else
        k = static_cast<int>(estimate);
    k += line.v[k] < x;  // the estimate is usually one below
    while (k > 0 && line.v[k - 1] >= x) --k;
    while (k < line.count && line.v[k] < x) ++k;
    return k;
}

// Points [first, last) of the line that the clip circle keeps, squared
// distance at most clipR2; first == last when it keeps none.
void clipSpan(const Model& m, const Line& line, double du2, int& first, int& last) {
    first = last = 0;
    if (du2 > m.clipR2) return;
    auto keeps = [&](int k) {
        double dv = line.v[k] - m.clipV;
        return !(du2 + dv * dv > m.clipR2);
    };
    // The squared distance is least at one of the two points around the
    // centre; when neither is kept, none is.
    int centre = firstAtLeast(line, m.clipV);
    int inner;
    if (centre < line.count && keeps(centre))
        inner = centre;
    else if (centre > 0 && keeps(centre - 1))
        inner = centre - 1;
    else
        return;
    double half = std::sqrt(m.clipR2 - du2);
    int k = std::min(firstAtLeast(line, m.clipV - half), inner);
    if (keeps(k)) {
        while (k > 0 && keeps(k - 1)) --k;
    } else {
        while (!keeps(k)) ++k;
    }
    first = k;
    k = std::max(firstAtLeast(line, m.clipV + half), inner);
    if (k >= line.count) k = line.count - 1;
    if (keeps(k)) {
        while (k + 1 < line.count && keeps(k + 1)) ++k;
    } else {
        while (!keeps(k)) --k;
    }
    last = k + 1;
}

bool finite(double x) { return std::isfinite(x); }

// The run walk can take the plane: every value it computes with is finite.
bool runWalkApplies(const Model& m) {
    if (!finite(m.uMin) || !finite(m.uMax) || !finite(m.vMin) || !finite(m.vMax) ||
        !finite(m.gridStep) || !(m.gridStep > 0.0))
        return false;
    if (m.clipR2 > 0.0 && (!finite(m.clipR2) || !finite(m.clipU) || !finite(m.clipV)))
        return false;
    // Every boundary circle must be a blocking circle (as the sweep sets them).
    if (m.blockerCount < m.circleCount) return false;
    for (int j = 0; j < m.blockerCount; ++j)
        if (!finite(m.circleU[j]) || !finite(m.circleV[j]) || !finite(m.circleR2[j]))
            return false;
    return true;
}

double sampleByRuns(Model& m, int lineCount, int lineTotal) {
    const Line line{m.gridV.data(), lineCount, m.vMin, 1.0 / m.gridStep};
    const int blockers = m.blockerCount;
    const double vScale = std::max(std::fabs(m.vMin), std::fabs(m.vMax));
    const double uScale = std::max(std::fabs(m.uMin), std::fabs(m.uMax));

    // Per circle: its radius, the slack of its spans, and its lower reach
    // along u; circles enter at the first grid line at or above that reach.
    const Line lines{m.gridU.data(), lineTotal, m.uMin, 1.0 / m.gridStep};
    m.lineEntering.assign(static_cast<size_t>(lineTotal) + 1, 0);
    for (int j = 0; j < blockers; ++j) {
        double r = m.circleR2[j] > 0.0 ? std::sqrt(m.circleR2[j]) : 0.0;
        m.circleReach[j] = r + SLACK * (1.0 + r + std::fabs(m.circleU[j]) + uScale);
        m.circleSlack[j] = SLACK * (1.0 + r + std::fabs(m.circleV[j]) + vScale);
        m.onBoundary[j] = 0;
        m.lineLow[j] = m.lineHigh[j] = m.lineLowIn[j] = m.lineHighIn[j] = INFINITY;
        int first = firstAtLeast(lines, m.circleU[j] - m.circleReach[j]);
        m.circleEntry[j] = first;
        if (first < lineTotal) ++m.lineEntering[first + 1];
    }
    for (int i = 0; i < m.circleCount && i < blockers; ++i)
        m.onBoundary[i] = m.circleOnBoundary[i] != 0;
    // Counting sort by entering line: sampleOrder[lineEntering[n] ..
    // lineEntering[n + 1] - 1] enter at line n.
    for (int n = 0; n < lineTotal; ++n) m.lineEntering[n + 1] += m.lineEntering[n];
    for (int j = 0; j < blockers; ++j)
        if (m.circleEntry[j] < lineTotal) m.sampleOrder[m.lineEntering[m.circleEntry[j]]++] = j;
    for (int n = lineTotal; n > 0; --n) m.lineEntering[n] = m.lineEntering[n - 1];
    m.lineEntering[0] = 0;

    const SampleObserver* observer = m.sampleObserver;
    long long freePoints = 0;
    int candidates = 0;  // lineCircles in use
    for (int lineIndex = 0; lineIndex < lineTotal; ++lineIndex) {
        if (abandoned(m)) return 0.0;
        const double u = m.gridU[lineIndex];
        // The circles that reach this line, with their spans.
        for (int n = m.lineEntering[lineIndex]; n < m.lineEntering[lineIndex + 1]; ++n)
            m.lineCircles[candidates++] = m.sampleOrder[n];
        int kept = 0;
        for (int n = 0; n < candidates; ++n) {
            int j = m.lineCircles[n];
            if (m.circleU[j] + m.circleReach[j] < u) {
                m.lineLow[j] = m.lineHigh[j] = m.lineLowIn[j] = m.lineHighIn[j] = INFINITY;
                continue;  // passed for good
            }
            m.lineCircles[kept++] = j;
            double du = u - m.circleU[j];
            double du2 = du * du;
            m.lineDu2[j] = du2;
            if (du2 > m.circleR2[j]) {
                m.lineLow[j] = m.lineHigh[j] = m.lineLowIn[j] = m.lineHighIn[j] = INFINITY;
                continue;
            }
            double half = std::sqrt(m.circleR2[j] - du2);
            double slack = m.circleSlack[j];
            m.lineLow[j] = m.circleV[j] - half - slack;
            m.lineLowIn[j] = m.circleV[j] - half + slack;
            m.lineHighIn[j] = m.circleV[j] + half - slack;
            m.lineHigh[j] = m.circleV[j] + half + slack;
        }
        candidates = kept;
        // By lower end along v; the order changes little from line to line.
        for (int n = 1; n < candidates; ++n) {
            int j = m.lineCircles[n];
            double key = m.lineLow[j];
            int p = n;
            while (p > 0 && m.lineLow[m.lineCircles[p - 1]] > key) {
                m.lineCircles[p] = m.lineCircles[p - 1];
                --p;
            }
            m.lineCircles[p] = j;
        }

        int first = 0, last = lineCount;
        if (m.clipR2 > 0.0) {
            double du = u - m.clipU;
            clipSpan(m, line, du * du, first, last);
        }
        if (first >= last) continue;  // nothing on this line is kept

        // Inclusive and strict containment of point k of this line by
        // circle j, whose span starts at or before the point.
        auto within = [&](int j, int k, bool& inclusive, bool& strict) {
            double v = m.gridV[k];
            if (v > m.lineLowIn[j] && v < m.lineHighIn[j]) {
                inclusive = strict = true;
                return;
            }
            if (v < m.lineLow[j] || v > m.lineHigh[j]) {
                inclusive = strict = false;
                return;
            }
            double dv = v - m.circleV[j];
            double d2 = m.lineDu2[j] + dv * dv;
            inclusive = d2 <= m.circleR2[j];
            strict = d2 < m.circleR2[j];
        };

        int cached = blockers > 0 ? 0 : -1;
        int next = 0;   // next of lineCircles to open
        int open = 0;   // openCircles in use: spans begun and not yet ended
        int k = first;
        while (k < last) {
            double v = m.gridV[k];
            if (cached >= 0) {
                bool inclusive, strict;
                within(cached, k, inclusive, strict);
                if (inclusive) {
                    // The cached blocker keeps covering the points up to the
                    // inner end of its span.
                    k = std::max(k + 1, firstAtLeast(line, m.lineHighIn[cached]));
                    continue;
                }
            }
            while (next < candidates && m.lineLow[m.lineCircles[next]] <= v)
                m.openCircles[open++] = m.lineCircles[next++];
            int boundary = blockers, blocking = blockers;
            int still = 0;
            for (int n = 0; n < open; ++n) {
                int j = m.openCircles[n];
                if (m.lineHigh[j] < v) continue;  // its span has ended
                m.openCircles[still++] = j;
                bool inclusive, strict;
                within(j, k, inclusive, strict);
                if (inclusive && m.onBoundary[j] && j < boundary) boundary = j;
                if (strict && j < blocking) blocking = j;
            }
            open = still;
            if (boundary < blockers || blocking < blockers) {
                if (boundary < blockers) {
                    cached = boundary;
                } else {
                    int& state = m.atomState[m.circleAtom[blocking]];
                    if (state == ATOM_UNTOUCHED) state = ATOM_COVERED;
                    cached = blocking;
                }
                // The new cached blocker covers this point and, as above,
                // the points up to the inner end of its span.
                k = std::max(k + 1, firstAtLeast(line, m.lineHighIn[cached]));
                continue;
            }
            // Free. So are the points after it up to the next span start,
            // unless a span already begun may cover the next point.
            int end = last;
            if (open > 0)
                end = k + 1;
            else if (next < candidates)
                end = std::max(k + 1, std::min(last, firstAtLeast(line, m.lineLow[m.lineCircles[next]])));
            freePoints += end - k;
            if (observer) observer->freeRun(observer->context, lineIndex, k, end - k, u, v);
            recordFreeRun(m, lineIndex, k, end - k);
            k = end;
        }
    }

    return repeatedSum(m.gridStep * m.gridStep * m.gridStep, freePoints);
}

}  // namespace

double sampleArea(Model& m) {
    if (!m.areaSampling) return 0.0;
    if (m.sampleObserver) m.sampleObserver->beginPlane(m.sampleObserver->context, m);
    int boundaryCount = 0;
    for (int i = 0; i < m.circleCount; ++i)
        if (m.circleOnBoundary[i]) m.boundaryList[boundaryCount++] = i;

    if (!runWalkApplies(m)) return samplePointByPoint(m, boundaryCount);
    // The points of one grid line and the grid lines, by the same additions
    // as the point-by-point walk.
    m.gridV.clear();
    if (abandoned(m)) return 0.0;
    for (double v = m.vMin; v <= m.vMax; v += m.gridStep) {
        if (m.gridV.size() == static_cast<size_t>(GRID_LINE_POINTS)) return samplePointByPoint(m, boundaryCount);
        m.gridV.push_back(v);
    }
    m.gridU.clear();
    for (double u = m.uMin; u <= m.uMax; u += m.gridStep) {
        if (m.gridU.size() == static_cast<size_t>(GRID_LINE_POINTS)) return samplePointByPoint(m, boundaryCount);
        m.gridU.push_back(u);
    }
    const int lineCount = static_cast<int>(m.gridV.size());
    const int lineTotal = static_cast<int>(m.gridU.size());
    if (lineCount == 0 || lineTotal == 0) return 0.0;
    return sampleByRuns(m, lineCount, lineTotal);
}

// ---- The sum of a plane's volume -------------------------------------------
// The volume of a plane is its cell added once per free point, rounded after
// every addition: 0.0 + cell + cell + ... The sum is replayed here in a few
// exact steps per binade of the running sum instead of one per point.
//
// Within one binade [2^e, 2^(e+1)) every sum is a whole multiple of the unit
// u = 2^(e-52) (2^-1074 below the normal range), and an addition whose exact
// result stays below 2^(e+1) rounds to that grid. Writing cell = (Q + f) u
// with Q whole and 0 <= f < 1, each such addition adds Q u when f < 1/2 and
// (Q + 1) u when f > 1/2. At a tie (f = 1/2) it adds whichever makes the
// multiple even; after one tie the sum is even, and from then on every
// addition adds the even one of Q and Q + 1. So once the increment is known,
// the number of additions that stay below the binade's top follows by
// division, and the sum jumps there at once. An addition that crosses into
// a higher binade is made as it stands.
double repeatedSum(double cell, long long count) {
    // Rounding to nearest is symmetric: a negative cell gives the mirror sum.
    if (cell < 0.0 && count > 0) return -repeatedSum(-cell, count);
    const uint64_t GRID = uint64_t(1) << 53;  // multiples of the unit per binade top
    double sum = 0.0;
    while (count > 0) {
        if (!std::isfinite(sum)) return sum;  // inf or nan stays
        // The unit of the sum's binade, as a power of two, and the sum and
        // the binade's top in units.
        const int unitExponent = sum < 2.0 * DBL_MIN ? -1074 : std::ilogb(sum) - 52;
        const uint64_t units = static_cast<uint64_t>(std::ldexp(sum, -unitExponent));
        const uint64_t room = GRID - units;  // top minus sum, in units
        if (!(cell < std::ldexp(static_cast<double>(room), unitExponent))) {
            // The next addition leaves the binade (or the cell is not a
            // number): one addition as it stands.
            double next = sum + cell;
            --count;
            if (next == sum) return sum;  // it changes nothing, now or later
            sum = next;
            continue;
        }
        const double scaled = std::ldexp(cell, -unitExponent);  // exact: below 2^53
        const uint64_t whole = static_cast<uint64_t>(std::floor(scaled));
        const double fraction = scaled - static_cast<double>(whole);
        uint64_t step;  // increment of the next addition, in units
        if (fraction < 0.5) {
            step = whole;
        } else if (fraction > 0.5) {
            step = whole + 1;
        } else {
            step = (units + whole) % 2 == 0 ? whole : whole + 1;
            const uint64_t steady = whole % 2 == 0 ? whole : whole + 1;
            if (step != steady) {  // the one addition that makes the sum even
                sum = std::ldexp(static_cast<double>(units + step), unitExponent);
                --count;
                continue;
            }
        }
        if (step == 0) return sum;  // every further addition rounds back
        // Additions from units + j * step stay in the binade while
        // units + j * step + cell / u < 2^53, i.e. j * step < room - whole.
        uint64_t fits = (room - whole - 1) / step + 1;
        uint64_t taken = static_cast<uint64_t>(count) < fits ? static_cast<uint64_t>(count) : fits;
        // units + taken * step <= 2^53: an exact double, and so is the sum
        // (2^1024 overflows to inf, as the additions would).
        sum = std::ldexp(static_cast<double>(units + taken * step), unitExponent);
        count -= static_cast<long long>(taken);
    }
    return sum;
}
