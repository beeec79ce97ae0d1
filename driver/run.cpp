// Program run: preparation of the model from the two input files, the view
// loop, the results. Owns the log's creation; the drawing is opened here but
// written only through the drawing writer.
#include <cmath>   // sin, cos, sqrt, isfinite
#include <cstdio>  // fopen, fprintf
#include <cstdlib>       // getenv, strtol: OVIRA_THREADS
#include <thread>        // hardware_concurrency: the default thread count
#include <algorithm>     // min
#include <filesystem>    // symlink_status, remove: the stale drawing of an earlier run
#include <system_error>  // error_code: no exceptions

#include "driver/driver.h"
#include "engine/engine.h"
#include "input/readers.h"
#include "model/model.h"
#include "output/output.h"

namespace {

bool isAtomIndex(const Model& m, int index) { return index >= 0 && index < m.atomCount; }

// The lists, types, scale and pens are checked once the atom count is known,
// before anything is drawn.
void checkInput(Model& m) {
    bool listsValid = true;
    for (int i = 0; i < m.usedCount; ++i) listsValid = listsValid && isAtomIndex(m, m.usedList[i]);
    for (int i = 0; i < m.bondCount; ++i)
        listsValid = listsValid && isAtomIndex(m, m.bondFirst[i]) && isAtomIndex(m, m.bondSecond[i]);
    for (int i = 0; i < m.guestCount; ++i) listsValid = listsValid && isAtomIndex(m, m.guestList[i]);
    if (!listsValid) fatalError(m, "Atom Number Out Of Range !!");
    for (int i = 0; i < m.atomCount; ++i)
        if (m.atomType[i] < 0 || m.atomType[i] >= RADIUS_TYPES) fatalError(m, "Atom Type Out Of Range !!");
    if (!std::isfinite(m.drawScale)) fatalError(m, "Bad Draw Scale !!");
    for (int pen : m.penTable)
        if (pen < 0 || pen > 4) fatalError(m, "Pen Number Out Of Range !!");
    // A value that is not a finite number would reach the drawing as "nan"
    // or "inf", which no PostScript reader accepts, or leave the sweep
    // without a usable geometry.
    for (double radius : m.radiusByType)
        if (!std::isfinite(radius)) fatalError(m, "Bad Atom Radius !!");
    if (!std::isfinite(m.markerRadius)) fatalError(m, "Bad Marker Radius !!");
    for (int i = 0; i < m.atomCount; ++i)
        for (double x : m.atomXyz[i])
            if (!std::isfinite(x)) fatalError(m, "Bad Atom Coordinates !!");
    bool sphereFinite = std::isfinite(m.sphereRadius);
    for (double x : m.sphereCenter) sphereFinite = sphereFinite && std::isfinite(x);
    if (!sphereFinite) fatalError(m, "Bad Sphere !!");
}

void fillAngleTables(Model& m) {
    for (int k = 0; k < ANGLE_STEPS; ++k) {
        double angle = k * ANGLE_PI / 180;
        m.sinTable[k] = std::sin(angle);
        m.cosTable[k] = std::cos(angle);
    }
}

// Every atom gets its type radius; a used atom is then cut down to the
// distance of the nearest guest atom other than itself (strictly nearer).
void setRadii(Model& m) {
    for (int i = 0; i < m.atomCount; ++i) {
        m.atomRadius[i] = m.radiusByType[m.atomType[i]];
        m.atomRadius2[i] = m.atomRadius[i] * m.atomRadius[i];
    }
    for (int u = 0; u < m.usedCount; ++u) {
        int a = m.usedList[u];
        for (int g = 0; g < m.guestCount; ++g) {
            int guest = m.guestList[g];
            if (a != guest) {
                double dx = m.atomXyz[a][0] - m.atomXyz[guest][0];
                double dy = m.atomXyz[a][1] - m.atomXyz[guest][1];
                double dz = m.atomXyz[a][2] - m.atomXyz[guest][2];
                double d2 = dx * dx + dy * dy + dz * dz;
                if (m.atomRadius2[a] > d2) m.atomRadius2[a] = d2;
            }
            m.atomRadius[a] = std::sqrt(m.atomRadius2[a]);
        }
    }
}

// cols: name %-6s, 1-based number %4d, x y z and radius %10.6f each
void echoAtoms(Model& m) {
    for (int i = 0; i < m.atomCount; ++i)
        std::fprintf(m.logFile, "%-6s%4d%10.6f%10.6f%10.6f%10.6f\n", m.atomName[i], i + 1,
                     m.atomXyz[i][0], m.atomXyz[i][1], m.atomXyz[i][2], m.atomRadius[i]);
}

// A drawing left by an earlier run would stand beside this run's log with
// that run's volume in it if this run fails before its drawing is opened.
// A regular file or a symbolic link of that name goes; anything else stays
// and fails when the drawing is opened.
void removeStaleDrawing(const char* fileName) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_type type = fs::symlink_status(fileName, error).type();
    if (type == fs::file_type::regular || type == fs::file_type::symlink) fs::remove(fileName, error);
}

// Threads of the plane sweep: OVIRA_THREADS when it is a whole number from 1
// to MAX_THREADS, else every core of the machine.
int threadsFromEnvironment() {
    if (const char* text = std::getenv("OVIRA_THREADS")) {
        char* end = nullptr;
        long count = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && count >= 1 && count <= MAX_THREADS) return static_cast<int>(count);
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, MAX_THREADS));
}

}  // namespace

int prepareRun(Model& m) {
    m.logFile = std::fopen("ovira.log", "w");
    if (!m.logFile) fatalError(m, "Can't Open Log File!");
    bufferStream(m.logFile, m.logBuffer, sizeof m.logBuffer);
    removeStaleDrawing("ovira.ps");
    m.errorFlag = 0;
    if (m.threadCount <= 0) m.threadCount = threadsFromEnvironment();
    if (!readControlFile(m, "ovira.cnt")) fatalError(m, "Can't Open Control File!");
    if (!readStructureFile(m, "ovira.dat")) fatalError(m, "Can't Open Data File!");
    checkInput(m);
    openDrawing(m, "ovira.ps");
    fillAngleTables(m);
    for (int& state : m.atomState) state = 0;
    setRadii(m);
    echoAtoms(m);
    if (!std::isfinite(m.gridStep)) fatalError(m, "Bad Grid Step !!");
    if (m.gridStep <= 0.0) m.gridStep = DEFAULT_GRID_STEP;
    // Every grid point stands for a cube of edge gridStep.
    if (!std::isfinite(m.gridStep * m.gridStep * m.gridStep)) fatalError(m, "Bad Grid Step !!");
    std::fflush(m.logFile);
    return 1;
}

int runOvira(Model& m) {
    prepareRun(m);
    int views = 1;
    if (m.viewSelector == 0) {
        m.viewSelector = 3;
        views = 3;
    }
    defineMesh(m, m.viewSelector);
    for (int view = 0; view < views; ++view) {
        beginViewGroup(m, m.viewSelector);
        setupView(m);
        writeReverseMatrix(m);
        sweepView(m);
        endViewGroup(m);
        --m.viewSelector;
    }
    writeResults(m);
    // Both files are closed now; a failed write is still a failed run.
    if (m.drawingWriteError) fatalError(m, "Can't Write Output File!");
    if (m.logWriteError) fatalError(m, "Can't Write Log File!");
    return 0;
}
