// Writes the results sections at the end of the log, sends the range and
// volume messages to the drawing, and closes both files. Reads the atom
// table, the lists and the reached extents; changes only axisMin/axisMax.
#include <algorithm>  // min
#include <cstdio>     // snprintf

#include "model/model.h"
#include "output/output.h"

namespace {

// Lists are walked only within their capacity, and entries that name no atom
// are left out: on a fatal path they may not have been checked yet.
bool namesAtom(const Model& m, int index) { return index >= 0 && index < m.atomCount; }

// The reached extents, two steps wider, but never beyond the range box of the
// view swept last (and equal to it in fixed mode).
void clampAxis(Model& m, int axis, double lower, double upper) {
    if (m.axisMin[axis] < lower || m.fixedRange) m.axisMin[axis] = lower;
    if (m.axisMax[axis] > upper || m.fixedRange) m.axisMax[axis] = upper;
}

// The reported range of model axis `axis` (0 = X) as a drawing message.
void sendRange(Model& m, int axis) {
    std::snprintf(m.lineBuffer, sizeof m.lineBuffer, "%cRANGE = %10.4f%10.4f", "XYZ"[axis],
                  m.axisMin[axis], m.axisMax[axis]);
    writeMessage(m, m.lineBuffer);
}

// cols: name %-2s, 0-based index %4d, x y z radius %10.6f
void writeVoidAtom(Model& m, int i) {
    printLog(m, "%-2s%4d%10.6f%10.6f%10.6f%10.6f\n", m.atomName[i], i, m.atomXyz[i][0], m.atomXyz[i][1],
             m.atomXyz[i][2], m.atomRadius[i]);
}

}  // namespace

void listVoidAtoms(Model& m) {
    for (int i = 0; i < m.atomCount; ++i)
        if (m.atomState[i] != ATOM_UNTOUCHED) writeVoidAtom(m, i);
    printLog(m, "#\n");
    for (int i = 0; i < m.atomCount; ++i)
        if (m.atomState[i] == ATOM_COVERED) writeVoidAtom(m, i);
}

int writeResults(Model& m) {
    for (int a = 0; a < 3; ++a) {
        m.axisMin[a] = m.axisMin[a] - 2.0 * m.gridStep;
        m.axisMax[a] = m.axisMax[a] + 2.0 * m.gridStep;
    }
    clampAxis(m, m.axisU, m.uMin, m.uMax);
    clampAxis(m, m.axisV, m.vMin, m.vMax);
    clampAxis(m, m.axisW, m.wMin, m.wMax);

    printLog(m, "$ Range\n");
    printLog(m, "     XMIN,     XMAX,     YMIN,     YMAX,     ZMIN,     ZMAX,     DIV\n");
    printLog(m, "%10.4f%10.4f%10.4f%10.4f%10.4f%10.4f%10.4f\n", m.axisMin[0], m.axisMax[0],
                 m.axisMin[1], m.axisMax[1], m.axisMin[2], m.axisMax[2], m.gridStep);
    if (m.drawingOpen) {
        for (int a = 0; a < 3; ++a) sendRange(m, a);
    }
    if (m.errorFlag) {
        if (m.drawingOpen) writeMessage(m, "Ovira Calculation Error\n");
    } else if (m.areaSampling) {
        printLog(m, "Volume =  %10.3f\n", m.totalVolume);
        if (m.drawingOpen) {
            std::snprintf(m.lineBuffer, sizeof m.lineBuffer, "Volume = %8.3f", m.totalVolume);
            writeMessage(m, m.lineBuffer);
        }
    } else {
        printLog(m, "Volume =  %10.3f\n", -1.0);
    }
    flushLog(m);

    printLog(m, "$ OviraAtom\n");
    listVoidAtoms(m);
    flushLog(m);

    // cols: name %-6s, radius type %4d, x y z radius %10.5f
    printLog(m, "$ UsedAtom\n");
    for (int i = 0; i < std::min(m.usedCount, MAX_USED); ++i) {
        int a = m.usedList[i];
        if (!namesAtom(m, a)) continue;
        printLog(m, "%-6s%4d%10.5f%10.5f%10.5f%10.5f\n", m.atomName[a], m.atomType[a], m.atomXyz[a][0],
                 m.atomXyz[a][1], m.atomXyz[a][2], m.atomRadius[a]);
    }
    flushLog(m);

    // cols: name %-6s, x y z %10.5f, name %-6s, x y z %10.5f; blanks as shown
    printLog(m, "$ OviraBond\n");
    for (int i = 0; i < std::min(m.bondCount, MAX_BONDS); ++i) {
        int a = m.bondFirst[i], b = m.bondSecond[i];
        if (!namesAtom(m, a) || !namesAtom(m, b)) continue;
        printLog(m, "%-6s %10.5f%10.5f%10.5f %-6s %10.5f%10.5f%10.5f \n", m.atomName[a], m.atomXyz[a][0],
                 m.atomXyz[a][1], m.atomXyz[a][2], m.atomName[b], m.atomXyz[b][0], m.atomXyz[b][1],
                 m.atomXyz[b][2]);
    }
    printLog(m, "$ End\n");
    flushLog(m);

    if (m.drawingOpen) closeDrawing(m);
    if (m.logFile && !closeStream(m.logFile)) m.logWriteError = 1;
    m.logFile = nullptr;
    m.logOpen = 0;
    return 1;
}
