// Writes the results sections at the end of the log, sends the range and
// volume messages to the drawing, and closes both files. Reads the atom
// table, the lists and the reached extents; changes only axisMin/axisMax.
#include <algorithm>  // min
#include <cstdio>     // fprintf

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
void writeVoidAtom(const Model& m, int i) {
    std::fprintf(m.logFile, "%-2s%4d%10.6f%10.6f%10.6f%10.6f\n", m.atomName[i], i, m.atomXyz[i][0],
                 m.atomXyz[i][1], m.atomXyz[i][2], m.atomRadius[i]);
}

}  // namespace

void listVoidAtoms(Model& m) {
    for (int i = 0; i < m.atomCount; ++i)
        if (m.atomState[i] != 0) writeVoidAtom(m, i);
    std::fputs("#\n", m.logFile);
    for (int i = 0; i < m.atomCount; ++i)
        if (m.atomState[i] == 2) writeVoidAtom(m, i);
}

int writeResults(Model& m) {
    for (int a = 0; a < 3; ++a) {
        m.axisMin[a] = m.axisMin[a] - 2.0 * m.gridStep;
        m.axisMax[a] = m.axisMax[a] + 2.0 * m.gridStep;
    }
    clampAxis(m, m.axisU, m.uMin, m.uMax);
    clampAxis(m, m.axisV, m.vMin, m.vMax);
    clampAxis(m, m.axisW, m.wMin, m.wMax);

    FILE* log = m.logFile;
    std::fputs("$ Range\n", log);
    std::fputs("     XMIN,     XMAX,     YMIN,     YMAX,     ZMIN,     ZMAX,     DIV\n", log);
    std::fprintf(log, "%10.4f%10.4f%10.4f%10.4f%10.4f%10.4f%10.4f\n", m.axisMin[0], m.axisMax[0],
                 m.axisMin[1], m.axisMax[1], m.axisMin[2], m.axisMax[2], m.gridStep);
    if (m.psFile) {
        for (int a = 0; a < 3; ++a) sendRange(m, a);
    }
    if (m.errorFlag) {
        if (m.psFile) writeMessage(m, "Ovira Calculation Error\n");
    } else if (m.areaSampling) {
        std::fprintf(log, "Volume =  %10.3f\n", m.totalVolume);
        if (m.psFile) {
            std::snprintf(m.lineBuffer, sizeof m.lineBuffer, "Volume = %8.3f", m.totalVolume);
            writeMessage(m, m.lineBuffer);
        }
    } else {
        std::fprintf(log, "Volume =  %10.3f\n", -1.0);
    }
    std::fflush(log);

    std::fputs("$ OviraAtom\n", log);
    listVoidAtoms(m);
    std::fflush(log);

    // cols: name %-6s, radius type %4d, x y z radius %10.5f
    std::fputs("$ UsedAtom\n", log);
    for (int i = 0; i < std::min(m.usedCount, MAX_USED); ++i) {
        int a = m.usedList[i];
        if (!namesAtom(m, a)) continue;
        std::fprintf(log, "%-6s%4d%10.5f%10.5f%10.5f%10.5f\n", m.atomName[a], m.atomType[a],
                     m.atomXyz[a][0], m.atomXyz[a][1], m.atomXyz[a][2], m.atomRadius[a]);
    }
    std::fflush(log);

    // cols: name %-6s, x y z %10.5f, name %-6s, x y z %10.5f; blanks as shown
    std::fputs("$ OviraBond\n", log);
    for (int i = 0; i < std::min(m.bondCount, MAX_BONDS); ++i) {
        int a = m.bondFirst[i], b = m.bondSecond[i];
        if (!namesAtom(m, a) || !namesAtom(m, b)) continue;
        std::fprintf(log, "%-6s %10.5f%10.5f%10.5f %-6s %10.5f%10.5f%10.5f \n", m.atomName[a],
                     m.atomXyz[a][0], m.atomXyz[a][1], m.atomXyz[a][2], m.atomName[b],
                     m.atomXyz[b][0], m.atomXyz[b][1], m.atomXyz[b][2]);
    }
    std::fputs("$ End\n", log);
    std::fflush(log);

    if (m.psFile) closeDrawing(m);
    if (!closeStream(log)) m.logWriteError = 1;
    m.logFile = nullptr;
    return 1;
}
