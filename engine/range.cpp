// Automatic range control: records the extents the outline reaches and moves
// one face of the range box outward when the outline shows that the void is
// not enclosed yet. The log names the faces as for a view along z.
#include <cstdio>  // snprintf

#include "engine/engine.h"
#include "model/model.h"
#include "output/output.h"

namespace {
// cols: "RECALCULATION ", face name, " =", value %6.2f
void logMove(Model& m, const char* face, double value) {
    char line[400];
    int n = std::snprintf(line, sizeof line, "RECALCULATION %s =%6.2f\n", face, value);
    writeLogText(m, line, static_cast<size_t>(n));
}

void noteExtent(Model& m, int axis, double value) {
    if (value < m.axisMin[axis]) m.axisMin[axis] = value;
    if (value > m.axisMax[axis]) m.axisMax[axis] = value;
}
}  // namespace

// The first test that applies ends the call. The ZMIN, ZMAX, XMIN and XMAX
// lines show the face after the move, the YMIN and YMAX lines before it.
int checkRange(Model& m, int lastPlaneIndex, int planeIndex, double u, double v) {
    const double growth = RANGE_GROWTH * m.gridStep;
    if (planeIndex == 0) {
        m.wMin = m.wMin - growth;
        logMove(m, "ZMIN", m.wMin);
        return 0;
    }
    noteExtent(m, m.axisU, u);
    noteExtent(m, m.axisV, v);
    noteExtent(m, m.axisW, m.sectionW);
    if (planeIndex >= lastPlaneIndex) {
        m.wMax = m.wMax + growth;
        logMove(m, "ZMAX", m.wMax);
        return 0;
    }
    if (u < m.uMin) {
        m.uMin = m.uMin - growth;
        logMove(m, "XMIN", m.uMin);
        return 0;
    }
    if (u > m.uMax) {
        m.uMax = m.uMax + growth;
        logMove(m, "XMAX", m.uMax);
        return 0;
    }
    if (v < m.vMin) {
        logMove(m, "YMIN", m.vMin);
        m.vMin = m.vMin - growth;
        return 0;
    }
    if (v > m.vMax) {
        logMove(m, "YMAX", m.vMax);
        m.vMax = m.vMax + growth;
        return 0;
    }
    return 1;
}

// Faces exactly at the limit pass.
// A view computed ahead stops without the error; it is swept again in order.
int checkRangeLimits(Model& m) {
    if (m.fixedRange) return 1;
    Fatal problem = Fatal::None;
    if (m.wMin < -RANGE_LIMIT) problem = Fatal::RangeOverflowZMin;
    else if (m.wMax > RANGE_LIMIT) problem = Fatal::RangeOverflowZMax;
    else if (m.uMin < -RANGE_LIMIT) problem = Fatal::RangeOverflowXMin;
    else if (m.uMax > RANGE_LIMIT) problem = Fatal::RangeOverflowXMax;
    else if (m.vMin < -RANGE_LIMIT) problem = Fatal::RangeOverflowYMin;
    else if (m.vMax > RANGE_LIMIT) problem = Fatal::RangeOverflowYMax;
    if (problem == Fatal::None) return 1;
    if (m.speculative) {
        m.abandoned = 1;
        return 0;
    }
    return raiseFatal(m, problem);
}
