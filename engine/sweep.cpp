// Sweeps one view: its opening records, then the planes from wMin up to
// wMax one grid step apart, each sliced, traced, sampled and summed into
// totalVolume. A plane is set up again whenever range control moved a face.
#include <cmath>   // isfinite
#include <cstdio>  // snprintf

#include "driver/driver.h"
#include "engine/engine.h"
#include "model/model.h"
#include "output/output.h"

namespace {

constexpr double INT_LOWEST = -2147483648.0;
constexpr double INT_HIGHEST = 2147483647.0;

// Number of grid steps a value spans must stay a usable int: beyond it the
// grid walk of area sampling could stop advancing.
bool fitsGrid(double value, double step) {
    double q = value / step;
    return std::isfinite(q) && q >= -INT_HIGHEST && q <= INT_HIGHEST;
}

// Index of the last plane, truncated toward zero; refused when it cannot be
// an int. The box faces must also stay within the grid.
int lastPlane(Model& m) {
    double q = (m.wMax - m.wMin) / m.gridStep;
    if (!std::isfinite(q) || q < INT_LOWEST || q > INT_HIGHEST) fatalError(m, "Too Many Planes !!");
    if (!fitsGrid(m.uMin, m.gridStep) || !fitsGrid(m.uMax, m.gridStep) ||
        !fitsGrid(m.vMin, m.gridStep) || !fitsGrid(m.vMax, m.gridStep))
        fatalError(m, "Too Many Grid Points !!");
    return static_cast<int>(q);
}

void sendMessage(Model& m) {
    writeMessage(m, m.lineBuffer);
    flushDrawing(m);
}

}  // namespace

int sweepView(Model& m) {
    selectPen(m, 1);
    writeTitle(m, m.title);
    if (m.drawStructure) drawStructureView(m);
    selectPen(m, 1);
    flushDrawing(m);
    writeMessage(m, "Ovira Start");
    checkRangeLimits(m);
    m.totalVolume = 0.0;

    int planeIndex = 0;
    int lastPlaneIndex;
    do {
        lastPlaneIndex = lastPlane(m);
        m.sectionW = m.wMin + planeIndex * m.gridStep;
        std::snprintf(m.lineBuffer, sizeof m.lineBuffer, "Z = %7.3f (%4d/%4d) IView=%1d",
                      m.sectionW, planeIndex, lastPlaneIndex, m.viewSelector);
        sendMessage(m);
        slicePlane(m);
        m.blockerCount = m.guestCircles ? m.allCount : m.circleCount;
        int traced = traceBoundary(m, lastPlaneIndex, planeIndex);
        if (traced == 0) continue;  // the range grew: the same plane again
        if (traced == 1) {
            m.planeArea = sampleArea(m);
            if (m.guestCircles) traceGuestArcs(m);
            m.totalVolume = m.totalVolume + m.planeArea;
            std::snprintf(m.lineBuffer, sizeof m.lineBuffer, "Volume/Plane =%7.3f", m.planeArea);
            sendMessage(m);
        }
        ++planeIndex;
    } while (planeIndex <= lastPlaneIndex);
    return 1;
}
