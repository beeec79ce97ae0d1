// Automatic range control: records the extents the outline reaches and moves
// one face of the range box outward when the outline shows that the void is
// not enclosed yet. The log names the faces as for a view along z.
#include <cstdio>  // snprintf

#include "driver/driver.h"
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
void checkRangeLimits(Model& m) {
    if (m.fixedRange) return;
    if (m.wMin < -RANGE_LIMIT) fatalError(m, "Auto Range Over Flow / ZMIN !!");
    if (m.wMax > RANGE_LIMIT) fatalError(m, "Auto Range Over Flow / ZMAX !!");
    if (m.uMin < -RANGE_LIMIT) fatalError(m, "Auto Range Over Flow / XMIN !!");
    if (m.uMax > RANGE_LIMIT) fatalError(m, "Auto Range Over Flow / XMAX !!");
    if (m.vMin < -RANGE_LIMIT) fatalError(m, "Auto Range Over Flow / YMIN !!");
    if (m.vMax > RANGE_LIMIT) fatalError(m, "Auto Range Over Flow / YMAX !!");
}
