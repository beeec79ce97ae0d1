// Sets up a view: which model axes are u, v and w, the initial range box
// (guest extents plus a margin, or the fixed range), its log lines, and the
// reset of the extents that range control records during the view.
#include <cstdio>  // snprintf

#include "engine/engine.h"
#include "model/model.h"
#include "output/format.h"
#include "output/output.h"

void guestBox(const Model& m, double low[3], double high[3]) {
    // The first entry is the start even when the list is empty (entry 0).
    const double* first = m.atomXyz[m.guestList[0]];
    for (int a = 0; a < 3; ++a) {
        low[a] = first[a];
        high[a] = first[a];
    }
    for (int a = 0; a < 3; ++a) {
        for (int k = 0; k < m.guestCount; ++k) {
            double x = m.atomXyz[m.guestList[k]][a];
            if (x < low[a]) low[a] = x;
            if (x > high[a]) high[a] = x;
        }
        low[a] = low[a] - GUEST_MARGIN;
        high[a] = high[a] + GUEST_MARGIN;
    }
}

void guestExtents(Model& m) { guestBox(m, m.axisMin, m.axisMax); }

void setupView(Model& m) {
    // u, v, w are always a cyclic order of x, y, z.
    switch (m.viewSelector) {
        case 1: m.axisU = 1; m.axisV = 2; m.axisW = 0; break;
        case 2: m.axisU = 2; m.axisV = 0; m.axisW = 1; break;
        default: m.axisU = 0; m.axisV = 1; m.axisW = 2; break;
    }
    if (!m.fixedRange) guestExtents(m);
    m.uMin = m.axisMin[m.axisU];
    m.uMax = m.axisMax[m.axisU];
    m.vMin = m.axisMin[m.axisV];
    m.vMax = m.axisMax[m.axisV];
    m.wMin = m.axisMin[m.axisW];
    m.wMax = m.axisMax[m.axisW];
    // The box by model axis x, y, z, then the step.
    char text[8 * format::FIXED_CHARS];
    int n = std::snprintf(text, sizeof text,
                          "# Initial Range\n# %10.6f%10.6f%10.6f%10.6f%10.6f%10.6f%10.6f\n",
                          m.axisMin[0], m.axisMax[0], m.axisMin[1], m.axisMax[1], m.axisMin[2],
                          m.axisMax[2], m.gridStep);
    writeLogText(m, text, static_cast<size_t>(n));
    if (!m.fixedRange) {
        for (int a = 0; a < 3; ++a) {
            m.axisMin[a] = +EXTENT_START;
            m.axisMax[a] = -EXTENT_START;
        }
    }
}
