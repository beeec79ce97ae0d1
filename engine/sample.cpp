// Counts the free grid points of the plane: inside the clip circle and
// outside every blocking circle, each standing for a cube of edge gridStep.
// Marks with state 2 the atoms that cover points no outlined circle covers.
#include "engine/engine.h"
#include "model/model.h"

namespace {

double distance2(const Model& m, double u, double v, int j) {
    double du = u - m.circleU[j];
    double dv = v - m.circleV[j];
    return du * du + dv * dv;
}

}  // namespace

// The grid is walked by repeated addition of the step, so rounding decides
// whether the last line falls on the upper bound. The rules are tried in
// order; the cached blocker starts as circle 0 on every grid line.
double sampleArea(Model& m) {
    if (!m.areaSampling) return 0.0;
    int boundaryCount = 0;
    for (int i = 0; i < m.circleCount; ++i)
        if (m.circleOnBoundary[i]) m.boundaryList[boundaryCount++] = i;

    const double cell = m.gridStep * m.gridStep * m.gridStep;
    double sum = 0.0;
    for (double u = m.uMin; u <= m.uMax; u += m.gridStep) {
        int cached = 0;
        for (double v = m.vMin; v <= m.vMax; v += m.gridStep) {
            double contribution = cell;
            if (m.clipR2 > 0.0) {
                double du = u - m.clipU;
                double dv = v - m.clipV;
                if (du * du + dv * dv > m.clipR2) contribution = 0.0;
            }
            if (contribution != 0.0 && m.blockerCount > 0 &&
                distance2(m, u, v, cached) <= m.circleR2[cached])
                contribution = 0.0;
            for (int n = 0; contribution != 0.0 && n < boundaryCount; ++n) {
                int b = m.boundaryList[n];
                if (distance2(m, u, v, b) <= m.circleR2[b]) {
                    cached = b;
                    contribution = 0.0;
                }
            }
            for (int j = 0; contribution != 0.0 && j < m.blockerCount; ++j) {
                if (distance2(m, u, v, j) < m.circleR2[j]) {
                    int& state = m.atomState[m.circleAtom[j]];
                    if (state == 0) state = 2;
                    cached = j;
                    contribution = 0.0;
                }
            }
            sum = sum + contribution;
        }
    }
    return sum;
}
