// The plain engine: slicing tests every atom, tracing builds each circle's
// neighbours from all blocking circles and tests every sample, sampling
// tests every grid point against the circles. The rules, their order and
// their strict or inclusive senses are the program's.
#include "tests/literal/literal_engine.h"

#include <cmath>   // fabs, sqrt, isfinite
#include <cstdio>  // snprintf

#include "driver/driver.h"
#include "engine/engine.h"
#include "model/model.h"
#include "output/output.h"

namespace literal {
namespace {

// Turns a sweep of parallel planes through atom spheres into outlines and a free volume. For each
// plane, slicePlane fills the circle arrays with hosts first and guests after them, and sweepView
// then sets blockerCount to choose whether guests block. traceBoundary draws the free arcs and
// marks the outlined circles, and sampleArea needs those marks to count free grid points. When
// tracing reports that the box changed, the plane is sliced and traced again before anything is
// added to the volume.
double distance2(const Model& m, double pu, double pv, int j) {
    double du = pu - m.circleU[j];
    double dv = pv - m.circleV[j];
    return du * du + dv * dv;
}

// A square radius that rounding makes slightly negative gives radius 0.
void addCircle(Model& m, int entry, int atom, double dw) {
    const double* p = m.atomXyz[atom];
    m.circleU[entry] = p[m.axisU];
    m.circleV[entry] = p[m.axisV];
    m.circleName[entry] = m.atomName[atom];
    m.circleAtom[entry] = atom;
    // With atomRadius2 2.89 and dw 0.8, circleR2 is 2.25 and circleR 1.5. Only circleR is raised
    // to 0: a negative circleR2 stays, so no point tests as inside or on that circle.
    m.circleR2[entry] = m.atomRadius2[atom] - dw * dw;
    m.circleR[entry] = m.circleR2[entry] < 0.0 ? 0.0 : std::sqrt(m.circleR2[entry]);
}

// The int limits are held as doubles so that quotients are compared before any cast; casting a
// double outside the int range is undefined.
constexpr double INT_LOWEST = -2147483648.0;
constexpr double INT_HIGHEST = 2147483647.0;

bool fitsGrid(double value, double step) {
    // The limits are symmetric, so both the quotient and its negation fit an int. A zero step
    // gives infinity or NaN, which isfinite rejects.
    double q = value / step;
    return std::isfinite(q) && q >= -INT_HIGHEST && q <= INT_HIGHEST;
}

// The last plane index; when it cannot be an int, the fatal condition raised.
int lastPlane(Model& m) {
    // The cast below truncates: from -2.5 to 2.5 at step 0.15 the quotient is 33.3, so the last
    // index is 33 and the last plane lies at 2.45.
    double q = (m.wMax - m.wMin) / m.gridStep;
    Fatal problem = Fatal::None;
    if (!std::isfinite(q) || q < INT_LOWEST || q > INT_HIGHEST)
        problem = Fatal::TooManyPlanes;
    else if (!fitsGrid(m.uMin, m.gridStep) || !fitsGrid(m.uMax, m.gridStep) ||
             !fitsGrid(m.vMin, m.gridStep) || !fitsGrid(m.vMax, m.gridStep))
        problem = Fatal::TooManyGridPoints;
    if (problem == Fatal::None) return static_cast<int>(q);
    raiseFatal(m, problem);
    return 0;
}

// Sends what the caller has just formatted into the shared lineBuffer, so each message must go out
// before the next one is formatted.
void sendMessage(Model& m) {
    writeMessage(m, m.lineBuffer);
    flushDrawing(m);
}

}  // namespace

// Needs sectionW and the box to be set. It rebuilds all circle entries, so a plane repeated after
// a range change starts afresh and writes its log lines again.
void slicePlane(Model& m) {
    // 1. No host circles yet; the clip circle's centre is always copied.
    m.circleCount = 0;
    m.clipU = m.sphereCenter[m.axisU];
    m.clipV = m.sphereCenter[m.axisV];
    // The sign of clipR2 carries the case: 0 means no clipping, positive is the clip circle's
    // square radius, negative means the plane misses the sphere.
    m.clipR2 = 0.0;
    // 2. The clip circle of a clipping sphere.
    if (m.sphereRadius != 0.0) {
        double d = m.sphereCenter[m.axisW] - m.sectionW;
        // A sphere of radius 2 cut 1.2 from its centre gives 4 - 1.44 = 2.56, a clip circle of
        // radius 1.6.
        m.clipR2 = m.sphereRadius * m.sphereRadius - d * d;
        // A plane that only touches the sphere misses it: 0 would mean no clipping.
        if (m.clipR2 == 0.0) m.clipR2 = -1.0;
    }
    // 3. Host circles in atom order; all bounds inclusive.
    for (int a = 0; a < m.atomCount; ++a) {
        const double* x = m.atomXyz[a];
        double r = m.atomRadius[a];
        // The negated comparisons also drop an atom whose coordinate is NaN, since every
        // comparison with NaN is false.
        if (!(x[m.axisU] + r >= m.uMin)) continue;
        if (!(x[m.axisU] - r <= m.uMax)) continue;
        if (!(x[m.axisV] + r >= m.vMin)) continue;
        if (!(x[m.axisV] - r <= m.vMax)) continue;
        // Guests can enter only through step 4; without this test a guest could be listed twice.
        if (m.guestFlag[a] != 0) continue;
        double dw = std::fabs(x[m.axisW] - m.sectionW);
        if (!(dw <= r)) continue;
        addCircle(m, m.circleCount, a, dw);
        m.circleCount = m.circleCount + 1;
    }
    // 4. Guest circles in guest-list order, without box or flag test.
    m.extraCount = 0;
    if (m.guestCircles != 0) {
        for (int k = 0; k < m.guestCount; ++k) {
            int a = m.guestList[k];
            double dw = std::fabs(m.atomXyz[a][m.axisW] - m.sectionW);
            if (dw <= m.atomRadius[a]) {
                // Guests go behind the hosts and circleCount stays the host count, so an index
                // limit alone selects hosts or all circles.
                addCircle(m, m.circleCount + m.extraCount, a, dw);
                m.extraCount = m.extraCount + 1;
            }
        }
    }
    // 5.-7. Counts and log lines.
    m.allCount = m.circleCount + m.extraCount;
    std::fprintf(m.logFile, "ZSEC=%8.2f,NATOM=%5d\n", m.sectionW, m.allCount);
    if (m.listSectionAtoms != 0)
        for (int k = 0; k < m.allCount; ++k)
            std::fprintf(m.logFile, "%-6s%10.6f%10.6f%10.6f\n", m.circleName[k], m.circleU[k],
                         m.circleV[k], m.circleR[k]);
}

// Returns 0 when checkRange asks for the plane to be done again, 1 when every host circle is
// traced, or TRACE_OUTSIDE_SPHERE. Needs blockerCount set for this plane.
int traceBoundary(Model& m, int lastPlaneIndex, int planeIndex) {
    // 1. A plane that misses the clipping sphere.
    if (m.clipR2 < 0.0) return TRACE_OUTSIDE_SPHERE;
    // 2., 3.
    selectPen(m, 1);
    // These marks belong to one plane, while atomState is not reset here and carries over from
    // plane to plane.
    for (int i = 0; i < m.circleCount; ++i) m.circleOnBoundary[i] = 0;
    // 4. Every host circle.
    for (int i = 0; i < m.circleCount; ++i) {
        // 4.1 Neighbours, strict: touching circles are not neighbours.
        int neighbours = 0;
        // A circle with a positive radius also lists itself, which is why the sample test below
        // skips j == i. Radii 1.5 and 1.0 at distance 2.5 compare 6.25 < 6.25, so they are left
        // out.
        for (int j = 0; j < m.blockerCount; ++j) {
            double du = m.circleU[j] - m.circleU[i];
            double dv = m.circleV[j] - m.circleV[i];
            double reach = m.circleR[j] + m.circleR[i];
            if (du * du + dv * dv < reach * reach) {
                m.neighbourList[neighbours] = j;
                neighbours = neighbours + 1;
            }
        }
        // 4.2
        int runStart = 0;
        // Holds the last circle that blocked a sample, tried first for the next one. Starting at 0
        // is a valid index because this loop body runs only when a host circle exists.
        int cached = 0;
        // 4.3 The samples at 0..360 degrees; the first check that holds decides.
        for (int k = 0; k <= 360; ++k) {
            double pu = m.circleR[i] * m.cosTable[k] + m.circleU[i];
            double pv = m.circleR[i] * m.sinTable[k] + m.circleV[i];
            bool blocked = false;
            if (pu < m.uMin) {
                blocked = true;
            } else if (pu > m.uMax) {
                blocked = true;
            } else if (pv < m.vMin) {
                blocked = true;
            } else if (pv > m.vMax) {
                blocked = true;
            } else if (k == 360) {
                // Sample 360 repeats sample 0 and is forced to be blocked, so the last run closes
                // inside the loop. A wholly free circle gives one arc from 0 to 360; a free
                // stretch across 0 degrees gives two arcs.
                blocked = true;
            } else if (cached != i && distance2(m, pu, pv, cached) < m.circleR2[cached]) {
                blocked = true;
            } else if (m.clipR2 > 0.0 && (pu - m.clipU) * (pu - m.clipU) +
                                                 (pv - m.clipV) * (pv - m.clipV) >
                                             m.clipR2) {
                blocked = true;
            } else {
                for (int n = 0; n < neighbours; ++n) {
                    int j = m.neighbourList[n];
                    if (j != i && distance2(m, pu, pv, j) < m.circleR2[j]) {
                        cached = j;
                        blocked = true;
                        break;
                    }
                }
            }
            if (!blocked) {
                // 4.4 A free sample.
                if (m.fixedRange == 0 && checkRange(m, lastPlaneIndex, planeIndex, pu, pv) == 0)
                    return 0;
                continue;
            }
            // 4.5 A blocked sample closes the run before it.
            int end = k;
            // The arc reaches up to the blocked sample: with 10 to 19 free and 20 blocked it runs
            // from 10 to 20, and the next run can start at 21. Consecutive blocked samples give
            // end < runStart and draw nothing.
            if (end > runStart) {
                // The arc ends at this blocked sample, so its point must pass the range check as
                // well.
                if (m.fixedRange == 0 && checkRange(m, lastPlaneIndex, planeIndex, pu, pv) == 0)
                    return 0;
                int atom = m.circleAtom[i];
                selectColor(m, m.atomColor[atom]);
                drawArc(m, m.circleU[i], m.circleV[i], m.sectionW, m.circleR[i], runStart, end,
                        m.atomName[atom]);
                // Outlined state 1 replaces a 2 left by an earlier plane; sampleArea never turns a
                // 1 back into 2.
                m.atomState[atom] = 1;
                m.circleOnBoundary[i] = 1;
            }
            runStart = k + 1;
        }
    }
    // 5., 6.
    selectColor(m, 0);
    return 1;
}

// Guest arcs are hidden by every other circle, host or guest, and cut at the box. Unlike the host
// trace, this applies no clip circle, never asks for a wider box and leaves atomState and the
// outline marks alone.
int traceGuestArcs(Model& m) {
    selectPen(m, 3);
    for (int i = m.circleCount; i < m.allCount; ++i) {
        int runStart = 0;
        for (int k = 0; k <= 360; ++k) {
            double pu = m.circleR[i] * m.cosTable[k] + m.circleU[i];
            double pv = m.circleR[i] * m.sinTable[k] + m.circleV[i];
            bool blocked = false;
            if (k == 360) {
                blocked = true;
            } else if (pu < m.uMin || pu > m.uMax || pv < m.vMin || pv > m.vMax) {
                blocked = true;
            } else {
                for (int j = 0; j < m.allCount; ++j) {
                    if (j != i && distance2(m, pu, pv, j) < m.circleR2[j]) {
                        blocked = true;
                        break;
                    }
                }
            }
            if (!blocked) continue;
            int end = k;
            if (end > runStart)
                drawArc(m, m.circleU[i], m.circleV[i], m.sectionW, m.circleR[i], runStart, end,
                        m.atomName[m.circleAtom[i]]);
            runStart = k + 1;
        }
    }
    return 1;
}

// The result is the plane's share of the volume, not an area: each free point adds gridStep cubed,
// so 40 free points at step 0.5 give 40 * 0.125 = 5.
double sampleArea(Model& m) {
    // 1.
    if (m.areaSampling == 0) return 0.0;
    // 2. The outlined host circles, in increasing index.
    int boundaryCount = 0;
    for (int i = 0; i < m.circleCount; ++i) {
        if (m.circleOnBoundary[i] != 0) {
            m.boundaryList[boundaryCount] = i;
            boundaryCount = boundaryCount + 1;
        }
    }
    // 3.
    double cell = m.gridStep * m.gridStep * m.gridStep;
    double sum = 0.0;
    // 4. The grid, walked by repeated addition.
    for (double u = m.uMin; u <= m.uMax; u = u + m.gridStep) {
        // The cache affects results as well as speed. A point exactly on the cached circle is
        // blocked here, yet the strict test in 4.4 would leave it free, so both the reset on each
        // line and the order of the tests matter.
        int cached = 0;
        for (double v = m.vMin; v <= m.vMax; v = v + m.gridStep) {
            double contribution = cell;
            bool decided = false;
            // 4.1 Outside the clip circle.
            if (m.clipR2 > 0.0 &&
                (u - m.clipU) * (u - m.clipU) + (v - m.clipV) * (v - m.clipV) > m.clipR2) {
                contribution = 0.0;
                decided = true;
            }
            // 4.2 The cached blocker, inclusive.
            if (!decided && m.blockerCount > 0 &&
                distance2(m, u, v, cached) <= m.circleR2[cached]) {
                contribution = 0.0;
                decided = true;
            }
            // 4.3 The first boundary circle, inclusive.
            for (int n = 0; !decided && n < boundaryCount; ++n) {
                int b = m.boundaryList[n];
                if (distance2(m, u, v, b) <= m.circleR2[b]) {
                    cached = b;
                    contribution = 0.0;
                    decided = true;
                }
            }
            // 4.4 The first blocking circle, strict.
            for (int j = 0; !decided && j < m.blockerCount; ++j) {
                if (distance2(m, u, v, j) < m.circleR2[j]) {
                    // State 2 marks an atom that covers a grid point without having been outlined
                    // so far; a later plane can still raise it to 1.
                    if (m.atomState[m.circleAtom[j]] == 0) m.atomState[m.circleAtom[j]] = 2;
                    cached = j;
                    contribution = 0.0;
                    decided = true;
                }
            }
            // Cells are added one by one because a count times the cell could round differently.
            sum = sum + contribution;
        }
    }
    return sum;
}

int sweepView(Model& m) {
    selectPen(m, 1);
    writeTitle(m, m.title);
    if (m.drawStructure) drawStructureView(m);
    selectPen(m, 1);
    flushDrawing(m);
    writeMessage(m, "Ovira Start");
    if (!checkRangeLimits(m)) return 0;
    m.totalVolume = 0.0;

    int planeIndex = 0;
    int lastPlaneIndex = 0;
    do {
        // Computed anew on each pass because tracing can change the box. A return of 0 may also be
        // a valid last index, so failure is read from runFailed.
        lastPlaneIndex = lastPlane(m);
        if (runFailed(m)) return 0;
        // Multiplying by the index keeps rounding errors from building up over many planes.
        m.sectionW = m.wMin + planeIndex * m.gridStep;
        std::snprintf(m.lineBuffer, sizeof m.lineBuffer, "Z = %7.3f (%4d/%4d) IView=%1d",
                      m.sectionW, planeIndex, lastPlaneIndex, m.viewSelector);
        sendMessage(m);
        // The literal:: prefix is needed: Model is a global type, so a bare call would also look
        // up global functions of the same name and could be ambiguous.
        literal::slicePlane(m);
        m.blockerCount = m.circleCount;
        if (m.guestCircles) m.blockerCount = m.allCount;
        int traced = literal::traceBoundary(m, lastPlaneIndex, planeIndex);
        // In a do-while loop, continue jumps to the condition; planeIndex has not moved and no
        // area has been added, so nothing is counted twice.
        if (traced == 0) continue;  // the same plane again, in the wider box
        // Any result other than 0 or 1 adds no area and goes on to the next plane.
        if (traced == 1) {
            m.planeArea = literal::sampleArea(m);
            if (m.guestCircles) literal::traceGuestArcs(m);
            m.totalVolume = m.totalVolume + m.planeArea;
            std::snprintf(m.lineBuffer, sizeof m.lineBuffer, "Volume/Plane =%7.3f", m.planeArea);
            sendMessage(m);
        }
        planeIndex = planeIndex + 1;
    } while (planeIndex <= lastPlaneIndex);
    return 1;
}

int runOvira(Model& m) {
    if (!prepareRun(m)) return fatalError(m);
    int views = 1;
    // Selector 0 asks for all three views, swept as 3, 2, 1 by the decrement at the end of each
    // pass.
    if (m.viewSelector == 0) {
        m.viewSelector = 3;
        views = 3;
    }
    defineMesh(m, m.viewSelector);
    for (int view = 0; view < views; ++view) {
        beginViewGroup(m, m.viewSelector);
        setupView(m);
        writeReverseMatrix(m);
        if (!literal::sweepView(m)) return fatalError(m);
        endViewGroup(m);
        --m.viewSelector;
    }
    writeResults(m);
    // Write errors are looked at only after the results are written, so that output is covered
    // too. If both files failed, the drawing's error is the one reported.
    if (m.drawingWriteError) return fatalError(m, Fatal::CantWriteOutputFile);
    if (m.logWriteError) return fatalError(m, Fatal::CantWriteLogFile);
    return 0;
}

}  // namespace literal

int runWithEngine(Model& m, EnginePath path) {
    // Both engines have a runOvira; the leading :: picks the program's own.
    return path == EnginePath::Literal ? literal::runOvira(m) : ::runOvira(m);
}
