// Traces the free outline of the host circles of a plane at the 361 whole
// degrees, draws every run of free samples as one arc, marks the circles and
// atoms on the outline, and shows outline points to range control.
//
// A sample of circle i is blocked when it lies outside the range box, at 360
// degrees, strictly inside the cached blocker (circle 0 until a neighbour
// first blocks a sample of circle i), outside the clip circle, or strictly
// inside a neighbour: a blocking circle whose centre is nearer than the sum
// of the radii. The cached blocker is always circle 0 or a neighbour, so
// apart from circle 0 before the first neighbour hit it changes no verdict;
// neighbours may therefore be found and tried in any order. They are found
// in the cells of the plane around the circle, and a circle that lies wholly
// inside another one, by a clear margin, has no free sample and is passed
// over.
//
// The samples of circle i strictly inside neighbour j form one arc of whole
// degrees around the direction of j's centre. Its half-width follows from the
// law of cosines; the degrees well inside it are blocked without a test, the
// degrees well outside it are free of j, and the one or two degrees at each
// end are decided by the exact squared-distance test.
#include <algorithm>  // max, min
#include <cmath>      // sqrt, fabs, isfinite, atan2, acos, ceil, floor, sin, cos
#include <cstring>    // memcmp, memcpy, memset

#include "engine/engine.h"
#include "model/model.h"
#include "output/output.h"

namespace {

double distance2(const Model& m, double pu, double pv, int j) {
    double du = pu - m.circleU[j];
    double dv = pv - m.circleV[j];
    return du * du + dv * dv;
}

// Strictly inside circle j: a point on the circle is not blocked by it.
bool insideStrict(const Model& m, double pu, double pv, int j) {
    return distance2(m, pu, pv, j) < m.circleR2[j];
}

bool outsideBox(const Model& m, double pu, double pv) {
    return pu < m.uMin || pu > m.uMax || pv < m.vMin || pv > m.vMax;
}

// Outside the clip circle, strictly; clipR2 == 0 means no clipping.
bool outsideClip(const Model& m, double pu, double pv) {
    if (!(m.clipR2 > 0.0)) return false;
    double du = pu - m.clipU;
    double dv = pv - m.clipV;
    return du * du + dv * dv > m.clipR2;
}

// Circles i and j overlap: the neighbour test, strict.
bool overlap(const Model& m, int i, int j) {
    double du = m.circleU[j] - m.circleU[i];
    double dv = m.circleV[j] - m.circleV[i];
    double reach = m.circleR[j] + m.circleR[i];
    return du * du + dv * dv < reach * reach;
}

// Margin, relative to the sizes involved, that covers the rounding of a
// sample point and of its squared distance many times over.
constexpr double MARGIN = 1e-9;

// The circles of the table and the angle tables are ordinary numbers, so
// that sorting and the margins hold.
bool tableIsOrdinary(const Model& m, int count) {
    for (int j = 0; j < count; ++j)
        if (!std::isfinite(m.circleU[j]) || !std::isfinite(m.circleV[j]) ||
            !std::isfinite(m.circleR[j]) || !std::isfinite(m.circleR2[j]) || m.circleR[j] < 0.0)
            return false;
    return true;
}

// Every sample lies on its circle: cos^2 + sin^2 is 1 up to rounding.
bool anglesAreUnit(const Model& m) {
    for (int k = 0; k < ANGLE_STEPS; ++k) {
        double c = m.cosTable[k], s = m.sinTable[k];
        double n = c * c + s * s;
        if (!(n > 1.0 - 1e-12 && n < 1.0 + 1e-12)) return false;
    }
    return true;
}

// Blocking circles into square cells of side at least the largest radius,
// at most TRACE_CELLS of them over the circles' centres.
void bucketCircles(Model& m, double largestR) {
    const int count = m.blockerCount;
    double uLow = m.circleU[0], uHigh = uLow, vLow = m.circleV[0], vHigh = vLow;
    for (int j = 1; j < count; ++j) {
        uLow = std::min(uLow, m.circleU[j]);
        uHigh = std::max(uHigh, m.circleU[j]);
        vLow = std::min(vLow, m.circleV[j]);
        vHigh = std::max(vHigh, m.circleV[j]);
    }
    double side = std::max(largestR, 1e-3 * (1.0 + std::max(uHigh - uLow, vHigh - vLow)));
    const double most = 64.0;  // cells per axis
    side = std::max(side, (uHigh - uLow) / (most - 1.0));
    side = std::max(side, (vHigh - vLow) / (most - 1.0));
    m.cellSize = side;
    m.cellOriginU = uLow;
    m.cellOriginV = vLow;
    m.cellColumns = std::min(64, static_cast<int>((uHigh - uLow) / side) + 1);
    m.cellRows = std::min(64, static_cast<int>((vHigh - vLow) / side) + 1);
    const int cells = m.cellColumns * m.cellRows;
    for (int c = 0; c <= cells; ++c) m.cellStart[c] = 0;
    for (int j = 0; j < count; ++j) {
        int column = std::min(m.cellColumns - 1, static_cast<int>((m.circleU[j] - uLow) / side));
        int row = std::min(m.cellRows - 1, static_cast<int>((m.circleV[j] - vLow) / side));
        m.circleCell[j] = row * m.cellColumns + column;
        ++m.cellStart[m.circleCell[j] + 1];
    }
    for (int c = 0; c < cells; ++c) m.cellStart[c + 1] += m.cellStart[c];
    for (int j = 0; j < count; ++j) m.cellCircles[m.cellStart[m.circleCell[j]]++] = j;
    for (int c = cells; c > 0; --c) m.cellStart[c] = m.cellStart[c - 1];
    m.cellStart[0] = 0;
}

// The neighbours of circle i into neighbourList; their number. `bucketed`:
// search the cells that can hold them, else test every circle.
int findNeighbours(Model& m, int i, bool bucketed, double largestR) {
    int count = 0;
    if (!bucketed) {
        for (int j = 0; j < m.blockerCount; ++j)
            if (overlap(m, i, j)) m.neighbourList[count++] = j;
        return count;
    }
    double reach = m.circleR[i] + largestR;
    reach += MARGIN * (1.0 + reach + std::fabs(m.circleU[i]) + std::fabs(m.circleV[i]));
    auto cellIndex = [&](double x, double origin, int cells) {
        double c = (x - origin) / m.cellSize;
        if (!(c > 0.0)) return 0;
        if (c >= cells - 1) return cells - 1;
        return static_cast<int>(c);
    };
    int c0 = cellIndex(m.circleU[i] - reach, m.cellOriginU, m.cellColumns);
    int c1 = cellIndex(m.circleU[i] + reach, m.cellOriginU, m.cellColumns);
    int r0 = cellIndex(m.circleV[i] - reach, m.cellOriginV, m.cellRows);
    int r1 = cellIndex(m.circleV[i] + reach, m.cellOriginV, m.cellRows);
    for (int row = r0; row <= r1; ++row) {
        int first = m.cellStart[row * m.cellColumns + c0];
        int last = m.cellStart[row * m.cellColumns + c1 + 1];
        for (int n = first; n < last; ++n) {
            int j = m.cellCircles[n];
            if (overlap(m, i, j)) m.neighbourList[count++] = j;
        }
    }
    return count;
}

// Circle i lies wholly inside neighbour j with room to spare: every sample
// of i is strictly inside j.
bool hiddenBy(const Model& m, int i, int j) {
    if (!(m.circleR2[j] > 0.0)) return false;
    double du = m.circleU[j] - m.circleU[i];
    double dv = m.circleV[j] - m.circleV[i];
    double apart = std::sqrt(du * du + dv * dv);
    double rj = std::sqrt(m.circleR2[j]);
    double margin = MARGIN * (1.0 + std::fabs(m.circleU[i]) + std::fabs(m.circleV[i]) +
                              std::fabs(m.circleU[j]) + std::fabs(m.circleV[j]) + m.circleR[i] + rj);
    return apart + m.circleR[i] + margin < rj;
}

// Circle 0 can hold no sample of circle i strictly: their distance exceeds
// the sum of the radii by a margin.
bool clearOfCircleZero(const Model& m, int i) {
    double r0 = m.circleR2[0] > 0.0 ? std::sqrt(m.circleR2[0]) : 0.0;
    double du = m.circleU[0] - m.circleU[i];
    double dv = m.circleV[0] - m.circleV[i];
    double apart = std::sqrt(du * du + dv * dv);
    double margin = MARGIN * (1.0 + std::fabs(m.circleU[i]) + std::fabs(m.circleV[i]) +
                              std::fabs(m.circleU[0]) + std::fabs(m.circleV[0]) + m.circleR[i] + r0);
    return apart > m.circleR[i] + r0 + margin;
}

// The angle tables hold cos and sin of k * ANGLE_PI / 180 up to rounding,
// which the arc computation relies on. Checked once per set of tables.
bool anglesAreWholeDegrees(Model& m) {
    if (m.anglesVerified && std::memcmp(m.verifiedSin, m.sinTable, sizeof m.sinTable) == 0 &&
        std::memcmp(m.verifiedCos, m.cosTable, sizeof m.cosTable) == 0)
        return true;
    m.anglesVerified = 0;
    for (int k = 0; k < ANGLE_STEPS; ++k) {
        double angle = k * ANGLE_PI / 180;
        if (!(std::fabs(m.cosTable[k] - std::cos(angle)) < 1e-14) ||
            !(std::fabs(m.sinTable[k] - std::sin(angle)) < 1e-14))
            return false;
    }
    std::memcpy(m.verifiedSin, m.sinTable, sizeof m.sinTable);
    std::memcpy(m.verifiedCos, m.cosTable, sizeof m.cosTable);
    m.anglesVerified = 1;
    return true;
}

constexpr double DEGREES = 180.0 / 3.14159265358979323846;
// Slack in degrees for the rounding of atan2, acos and the tables' angles.
constexpr double ANGLE_SLACK = 1e-7;

void markRange(unsigned char* blocked, int from, int to) {  // from..to, 0..359
    if (from <= to) std::memset(blocked + from, 1, static_cast<size_t>(to - from + 1));
}

// Sets sampleBlocked[k] for the samples 0..359 of circle i that lie strictly
// inside circle j.
void markBlockedBy(Model& m, int i, int j) {
    unsigned char* blocked = m.sampleBlocked;
    const double r = m.circleR[i], cu = m.circleU[i], cv = m.circleV[i];
    auto exact = [&](int k) {
        if (blocked[k]) return;
        double pu = r * m.cosTable[k] + cu;
        double pv = r * m.sinTable[k] + cv;
        if (insideStrict(m, pu, pv, j)) blocked[k] = 1;
    };
    const double r2 = m.circleR2[j];
    double du = m.circleU[j] - cu;
    double dv = m.circleV[j] - cv;
    double d = std::sqrt(du * du + dv * dv);
    double size = 1.0 + r + d + std::fabs(cu) + std::fabs(cv) + std::fabs(m.circleU[j]) +
                  std::fabs(m.circleV[j]) + std::sqrt(std::fabs(r2));
    // Uncertainty of the cosine threshold, from the rounding of the sample
    // points and of their squared distances.
    double slack = (d > 0.0 && r > 0.0) ? 1e-11 * size * size / (r * d) : INFINITY;
    if (!(slack < 0.25)) {
        for (int k = 0; k < 360; ++k) exact(k);
        return;
    }
    // Sample at angle a is strictly inside j when cos(a - phi) > t.
    double t = (d * d + r * r - r2) / (2.0 * r * d);
    if (t - slack > 1.0) return;  // no sample can be inside
    double phi = std::atan2(dv, du) * DEGREES;
    double outer = t - slack > -1.0 ? std::acos(t - slack) * DEGREES + ANGLE_SLACK : 181.0;
    double inner = -1.0;
    if (std::fabs(t) + slack < 0.9 && outer < 180.0) {
        // acos falls by at most 2 slack / sqrt(1 - x^2) from t - slack to t + slack.
        double x = std::fabs(t) + slack;
        inner = outer - (2.0 * slack / std::sqrt(1.0 - x * x)) * DEGREES - 3 * ANGLE_SLACK;
    } else if (t + slack < 1.0) {
        inner = std::acos(std::max(-1.0, t + slack)) * DEGREES - 2 * ANGLE_SLACK;
    }
    if (outer >= 179.0) {
        // Nearly the whole circle: every degree by its distance from phi.
        for (int k = 0; k < 360; ++k) {
            double off = std::fabs(k - phi);
            off = std::min(off, 360.0 - off);
            if (off <= inner)
                blocked[k] = 1;
            else
                exact(k);
        }
        return;
    }
    // Degrees lo..hi may be inside; in..out are inside for sure (unwrapped).
    int lo = static_cast<int>(std::ceil(phi - outer));
    int hi = static_cast<int>(std::floor(phi + outer));
    int in = lo, out = lo - 1;
    if (inner >= 0.0) {
        in = std::max(lo, static_cast<int>(std::ceil(phi - inner)));
        out = std::min(hi, static_cast<int>(std::floor(phi + inner)));
    }
    auto wrap = [](int k) { return ((k % 360) + 360) % 360; };
    for (int k = lo; k < std::min(in, hi + 1); ++k) exact(wrap(k));
    if (in <= out) {
        int a = wrap(in), b = wrap(out);
        if (a <= b) {
            markRange(blocked, a, b);
        } else {
            markRange(blocked, a, 359);
            markRange(blocked, 0, b);
        }
    }
    for (int k = std::max(out + 1, in); k <= hi; ++k) exact(wrap(k));
}

// The range box, or the clip circle, can block no sample of circle i.
bool clearOfBox(const Model& m, int i) {
    const double r = m.circleR[i], cu = m.circleU[i], cv = m.circleV[i];
    double margin = MARGIN * (1.0 + std::fabs(cu) + std::fabs(cv) + r);
    return cu - r - margin > m.uMin && cu + r + margin < m.uMax && cv - r - margin > m.vMin &&
           cv + r + margin < m.vMax;
}

bool clearOfClip(const Model& m, int i) {
    if (!(m.clipR2 > 0.0)) return true;
    const double r = m.circleR[i], cu = m.circleU[i], cv = m.circleV[i];
    double du = cu - m.clipU, dv = cv - m.clipV;
    double margin = MARGIN * (1.0 + std::fabs(cu) + std::fabs(cv) + std::fabs(m.clipU) +
                              std::fabs(m.clipV) + r + std::sqrt(m.clipR2));
    double reach = std::sqrt(du * du + dv * dv) + r + margin;
    return reach * reach < m.clipR2;
}

// One arc of circle i from runStart to end, and its marks.
void drawRun(Model& m, int i, int runStart, int end) {
    int atom = m.circleAtom[i];
    selectColor(m, m.atomColor[atom]);
    drawArc(m, m.circleU[i], m.circleV[i], m.sectionW, m.circleR[i], runStart, end,
            m.atomName[atom]);
    recordArc(m, i, runStart, end);
    m.atomState[atom] = ATOM_OUTLINED;
    m.circleOnBoundary[i] = 1;
}

// Circle i traced from its blocked samples: the neighbours' arcs, the box,
// the clip circle and the closing sample 360. Runs of free samples are found
// whole; range control still sees every free sample and every closing one.
// 0 when range control changed the range.
int traceByArcs(Model& m, int i, int neighbours, int lastPlaneIndex, int planeIndex) {
    unsigned char* blocked = m.sampleBlocked;
    const double r = m.circleR[i], cu = m.circleU[i], cv = m.circleV[i];
    std::memset(blocked, 0, sizeof m.sampleBlocked);
    for (int n = 0; n < neighbours; ++n) {
        markBlockedBy(m, i, m.neighbourList[n]);
        // Once every sample is blocked the other neighbours change nothing.
        if (!std::memchr(blocked, 0, 360)) return 1;
    }
    blocked[360] = 1;
    const bool boxMayBlock = !clearOfBox(m, i), clipMayBlock = !clearOfClip(m, i);
    if (boxMayBlock || clipMayBlock) {
        for (int k = 0; k < 360; ++k) {
            if (blocked[k]) continue;
            double pu = r * m.cosTable[k] + cu;
            double pv = r * m.sinTable[k] + cv;
            if (outsideBox(m, pu, pv) || outsideClip(m, pu, pv)) blocked[k] = 1;
        }
    }
    auto nextWith = [blocked](int from, unsigned char value) {
        const void* found = std::memchr(blocked + from, value, static_cast<size_t>(ANGLE_STEPS - from));
        return found ? static_cast<int>(static_cast<const unsigned char*>(found) - blocked) : ANGLE_STEPS;
    };
    int runStart = 0;
    int k = 0;
    while (k < ANGLE_STEPS) {
        if (!blocked[k]) {
            int end = nextWith(k, 1);  // sample 360 is always blocked
            if (!m.fixedRange) {
                for (int s = k; s < end; ++s)
                    if (!checkRange(m, lastPlaneIndex, planeIndex, r * m.cosTable[s] + cu,
                                    r * m.sinTable[s] + cv))
                        return 0;
            }
            k = end;
        }
        if (k > runStart) {
            if (!m.fixedRange &&
                !checkRange(m, lastPlaneIndex, planeIndex, r * m.cosTable[k] + cu, r * m.sinTable[k] + cv))
                return 0;
            drawRun(m, i, runStart, k);
        }
        k = nextWith(k, 0);
        runStart = k;
    }
    return 1;
}

}  // namespace

TraceResult traceBoundary(Model& m, int lastPlaneIndex, int planeIndex) {
    if (m.clipR2 < 0.0) return TRACE_OUTSIDE_SPHERE;
    selectPen(m, 1);
    for (int i = 0; i < m.circleCount; ++i) m.circleOnBoundary[i] = 0;

    const bool ordinary = tableIsOrdinary(m, std::max(m.blockerCount, m.circleCount));
    const bool unitAngles = ordinary && anglesAreUnit(m);
    const bool wholeDegrees = unitAngles && anglesAreWholeDegrees(m);
    double largestR = 0.0;
    const bool bucketed = ordinary && m.blockerCount > 0;
    if (bucketed) {
        for (int j = 0; j < m.blockerCount; ++j) largestR = std::max(largestR, m.circleR[j]);
        bucketCircles(m, largestR);
    }

    for (int i = 0; i < m.circleCount; ++i) {
        int neighbours = findNeighbours(m, i, bucketed, largestR);
        // Circle 0 as the first cached blocker matters only when it is not a
        // neighbour of i and may still hold a sample of i.
        bool zeroIsNeighbour = false;
        for (int n = 0; n < neighbours && !zeroIsNeighbour; ++n) zeroIsNeighbour = m.neighbourList[n] == 0;
        bool zeroPending = i != 0 && !zeroIsNeighbour;
        if (zeroPending && unitAngles && clearOfCircleZero(m, i)) zeroPending = false;
        if (unitAngles) {
            bool hidden = false;
            for (int n = 0; n < neighbours && !hidden; ++n) {
                int j = m.neighbourList[n];
                hidden = j != i && hiddenBy(m, i, j);
            }
            if (hidden) continue;  // no free sample, no arc, no range check
        }
        // Drop circle i itself from its list.
        int kept = 0;
        for (int n = 0; n < neighbours; ++n)
            if (m.neighbourList[n] != i) m.neighbourList[kept++] = m.neighbourList[n];
        neighbours = kept;

        const double r = m.circleR[i], cu = m.circleU[i], cv = m.circleV[i];
        if (wholeDegrees && !zeroPending && r > 0.0) {
            if (!traceByArcs(m, i, neighbours, lastPlaneIndex, planeIndex)) return TRACE_RANGE_MOVED;
            continue;
        }
        int last = 0;  // position in neighbourList of the last hit
        int runStart = 0;
        for (int k = 0; k < ANGLE_STEPS; ++k) {
            double pu = r * m.cosTable[k] + cu;
            double pv = r * m.sinTable[k] + cv;
            bool blocked = outsideBox(m, pu, pv) || k == 360;
            if (!blocked && zeroPending && insideStrict(m, pu, pv, 0)) blocked = true;
            if (!blocked && outsideClip(m, pu, pv)) blocked = true;
            if (!blocked && neighbours > 0) {
                if (insideStrict(m, pu, pv, m.neighbourList[last])) {
                    blocked = true;
                } else {
                    for (int n = 0; n < neighbours; ++n) {
                        if (n != last && insideStrict(m, pu, pv, m.neighbourList[n])) {
                            last = n;
                            blocked = true;
                            break;
                        }
                    }
                }
                if (blocked) zeroPending = false;
            }
            if (!blocked) {
                if (!m.fixedRange && !checkRange(m, lastPlaneIndex, planeIndex, pu, pv)) return TRACE_RANGE_MOVED;
                continue;
            }
            if (k > runStart) {
                if (!m.fixedRange && !checkRange(m, lastPlaneIndex, planeIndex, pu, pv)) return TRACE_RANGE_MOVED;
                drawRun(m, i, runStart, k);
            }
            runStart = k + 1;
        }
    }
    selectColor(m, 0);
    return TRACE_DONE;
}

// Guest circles are blocked by every other circle, host or guest; no clip
// circle, no colour record, no range control and no marks. Only circles
// that can reach a sample of guest circle i are tried.
int traceGuestArcs(Model& m) {
    selectPen(m, 3);
    const bool ordinary = tableIsOrdinary(m, m.allCount) && anglesAreUnit(m);
    for (int i = m.circleCount; i < m.allCount; ++i) {
        int reaching = 0;
        for (int j = 0; j < m.allCount; ++j) {
            if (j == i) continue;
            if (ordinary) {
                double rj = m.circleR2[j] > 0.0 ? std::sqrt(m.circleR2[j]) : 0.0;
                double du = m.circleU[j] - m.circleU[i];
                double dv = m.circleV[j] - m.circleV[i];
                double margin = MARGIN * (1.0 + std::fabs(m.circleU[i]) + std::fabs(m.circleV[i]) +
                                          std::fabs(m.circleU[j]) + std::fabs(m.circleV[j]) +
                                          m.circleR[i] + rj);
                if (std::sqrt(du * du + dv * dv) > m.circleR[i] + rj + margin) continue;
            }
            m.neighbourList[reaching++] = j;
        }
        int runStart = 0;
        for (int k = 0; k < ANGLE_STEPS; ++k) {
            double pu = m.circleR[i] * m.cosTable[k] + m.circleU[i];
            double pv = m.circleR[i] * m.sinTable[k] + m.circleV[i];
            bool blocked = k == 360 || outsideBox(m, pu, pv);
            for (int n = 0; !blocked && n < reaching; ++n)
                blocked = insideStrict(m, pu, pv, m.neighbourList[n]);
            if (!blocked) continue;
            if (k > runStart)
                drawArc(m, m.circleU[i], m.circleV[i], m.sectionW, m.circleR[i], runStart, k,
                        m.atomName[m.circleAtom[i]]);
            runStart = k + 1;
        }
    }
    return 1;
}
