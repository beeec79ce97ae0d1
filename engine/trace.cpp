// Traces the free outline of the host circles of a plane at the 361 whole
// degrees, draws every run of free samples as one arc, marks the circles and
// atoms on the outline, and shows outline points to range control.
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

}  // namespace

int traceBoundary(Model& m, int lastPlaneIndex, int planeIndex) {
    if (m.clipR2 < 0.0) return TRACE_OUTSIDE_SPHERE;
    selectPen(m, 1);
    for (int i = 0; i < m.circleCount; ++i) m.circleOnBoundary[i] = 0;

    for (int i = 0; i < m.circleCount; ++i) {
        // Neighbours: blocking circles that overlap circle i (touching is not
        // overlapping); i itself is listed when its radius is above 0.
        int neighbours = 0;
        for (int j = 0; j < m.blockerCount; ++j) {
            double du = m.circleU[j] - m.circleU[i];
            double dv = m.circleV[j] - m.circleV[i];
            double reach = m.circleR[j] + m.circleR[i];
            if (du * du + dv * dv < reach * reach) m.neighbourList[neighbours++] = j;
        }
        int runStart = 0;
        int cached = 0;
        for (int k = 0; k < ANGLE_STEPS; ++k) {
            double pu = m.circleR[i] * m.cosTable[k] + m.circleU[i];
            double pv = m.circleR[i] * m.sinTable[k] + m.circleV[i];
            bool blocked = outsideBox(m, pu, pv) || k == 360 ||
                           (cached != i && insideStrict(m, pu, pv, cached)) ||
                           outsideClip(m, pu, pv);
            if (!blocked) {
                for (int n = 0; n < neighbours; ++n) {
                    int j = m.neighbourList[n];
                    if (j != i && insideStrict(m, pu, pv, j)) {
                        cached = j;
                        blocked = true;
                        break;
                    }
                }
            }
            if (!blocked) {
                if (!m.fixedRange && !checkRange(m, lastPlaneIndex, planeIndex, pu, pv)) return 0;
                continue;
            }
            if (k > runStart) {
                if (!m.fixedRange && !checkRange(m, lastPlaneIndex, planeIndex, pu, pv)) return 0;
                int atom = m.circleAtom[i];
                selectColor(m, m.atomColor[atom]);
                drawArc(m, m.circleU[i], m.circleV[i], m.sectionW, m.circleR[i], runStart, k,
                        m.atomName[atom]);
                m.atomState[atom] = 1;
                m.circleOnBoundary[i] = 1;
            }
            runStart = k + 1;
        }
    }
    selectColor(m, 0);
    return 1;
}

// Guest circles are blocked by every other circle, host or guest; no clip
// circle, no colour record, no range control and no marks.
int traceGuestArcs(Model& m) {
    selectPen(m, 3);
    for (int i = m.circleCount; i < m.allCount; ++i) {
        int runStart = 0;
        for (int k = 0; k < ANGLE_STEPS; ++k) {
            double pu = m.circleR[i] * m.cosTable[k] + m.circleU[i];
            double pv = m.circleR[i] * m.sinTable[k] + m.circleV[i];
            bool blocked = k == 360 || outsideBox(m, pu, pv);
            for (int j = 0; !blocked && j < m.allCount; ++j)
                blocked = j != i && insideStrict(m, pu, pv, j);
            if (!blocked) continue;
            if (k > runStart)
                drawArc(m, m.circleU[i], m.circleV[i], m.sectionW, m.circleR[i], runStart, k,
                        m.atomName[m.circleAtom[i]]);
            runStart = k + 1;
        }
    }
    return 1;
}
