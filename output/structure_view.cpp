// Draws the structure into the current view: a marker circle around every
// used atom and a line for every bond, through the drawing writer only.
#include "model/model.h"
#include "output/output.h"

void drawStructureView(Model& m) {
    selectPen(m, 4);
    if (m.markerRadius > 0.0) {
        for (int i = 0; i < m.usedCount; ++i) {
            const int a = m.usedList[i];
            const double* p = m.atomXyz[a];
            drawArc(m, p[m.axisU], p[m.axisV], p[m.axisW], m.markerRadius, 0, 360, m.atomName[a]);
        }
    }
    for (int i = 0; i < m.bondCount; ++i) {
        const int a = m.bondFirst[i], b = m.bondSecond[i];
        selectPen(m, m.guestFlag[a] && m.guestFlag[b] ? 3 : 2);
        const double* pa = m.atomXyz[a];
        const double* pb = m.atomXyz[b];
        drawLine(m, pa[m.axisU], pa[m.axisV], pa[m.axisW], pb[m.axisU], pb[m.axisV], pb[m.axisW],
                 m.atomName[a], m.atomName[b]);
    }
}
