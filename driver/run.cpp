// Program run: preparation of the model from the two input files, the view
// loop, the results. Owns the log's creation; the drawing is opened here but
// written only through the drawing writer.
#include <cmath>   // sin, cos, sqrt, isfinite
#include <cstdio>        // fopen
#include <thread>        // hardware_concurrency, and the views computed side by side
#include <algorithm>     // min
#include <atomic>        // the first view abandoned
#include <filesystem>    // symlink_status, remove: the stale drawing of an earlier run
#include <memory>        // unique_ptr: the models of views computed side by side
#include <string>
#include <system_error>  // error_code: no exceptions
#include <vector>

#include "driver/driver.h"
#include "engine/engine.h"
#include "input/readers.h"
#include "model/model.h"
#include "output/output.h"
#include "ovira/run.h"  // the result record of views computed side by side

namespace {

bool isAtomIndex(const Model& m, int index) { return index >= 0 && index < m.atomCount; }

// The lists, types, scale and pens are checked once the atom count is known,
// before anything is drawn; 0 after raising the first condition found.
int checkInput(Model& m) {
    bool listsValid = true;
    for (int i = 0; i < m.usedCount; ++i) listsValid = listsValid && isAtomIndex(m, m.usedList[i]);
    for (int i = 0; i < m.bondCount; ++i)
        listsValid = listsValid && isAtomIndex(m, m.bondFirst[i]) && isAtomIndex(m, m.bondSecond[i]);
    for (int i = 0; i < m.guestCount; ++i) listsValid = listsValid && isAtomIndex(m, m.guestList[i]);
    if (!listsValid) return raiseFatal(m, Fatal::AtomNumberOutOfRange);
    for (int i = 0; i < m.atomCount; ++i)
        if (m.atomType[i] < 0 || m.atomType[i] >= RADIUS_TYPES) return raiseFatal(m, Fatal::AtomTypeOutOfRange);
    if (!std::isfinite(m.drawScale)) return raiseFatal(m, Fatal::BadDrawScale);
    for (int pen : m.penTable)
        if (pen < 0 || pen > 4) return raiseFatal(m, Fatal::PenNumberOutOfRange);
    // A value that is not a finite number would reach the drawing as "nan"
    // or "inf", which no PostScript reader accepts, or leave the sweep
    // without a usable geometry.
    for (double radius : m.radiusByType)
        if (!std::isfinite(radius)) return raiseFatal(m, Fatal::BadAtomRadius);
    if (!std::isfinite(m.markerRadius)) return raiseFatal(m, Fatal::BadMarkerRadius);
    for (int i = 0; i < m.atomCount; ++i)
        for (double x : m.atomXyz[i])
            if (!std::isfinite(x)) return raiseFatal(m, Fatal::BadAtomCoordinates);
    bool sphereFinite = std::isfinite(m.sphereRadius);
    for (double x : m.sphereCenter) sphereFinite = sphereFinite && std::isfinite(x);
    if (!sphereFinite) return raiseFatal(m, Fatal::BadSphere);
    return 1;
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
        printLog(m, "%-6s%4d%10.6f%10.6f%10.6f%10.6f\n", m.atomName[i], i + 1, m.atomXyz[i][0],
                 m.atomXyz[i][1], m.atomXyz[i][2], m.atomRadius[i]);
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

// Threads of the sweep when the caller asked for none: as many as the run's
// work keeps busy, up to every core of the machine (and MAX_THREADS), and at
// least one per view. A thread that shares a view's planes starts with a
// model of its own and its planes must be merged; on a small view that
// costs more than it saves. The work is estimated from the
// first range box: its grid points, and per plane every atom's slice and
// the samples of its circle. The files are the same for every count.
constexpr double WORK_FOR_A_THREAD = 1.0e6;

int threadsForWork(const Model& m) {
    double low[3], high[3];
    for (int a = 0; a < 3; ++a) {
        low[a] = m.axisMin[a];
        high[a] = m.axisMax[a];
    }
    if (!m.fixedRange) guestBox(m, low, high);
    double points = 1.0, planes = 1.0;
    for (int a = 0; a < 3; ++a) {
        double lines = (high[a] - low[a]) / m.gridStep + 1.0;
        if (!(lines >= 1.0)) lines = 1.0;
        points *= lines;
        if (lines > planes) planes = lines;
    }
    const double work = points + planes * m.atomCount * 20.0;
    unsigned cores = std::thread::hardware_concurrency();
    const double most = cores == 0 ? 1.0 : std::min<double>(cores, MAX_THREADS);
    if (!(work < most * WORK_FOR_A_THREAD)) return static_cast<int>(most);
    // The three views of a run side by side, one thread each, pay on any
    // run: they share nothing until they are merged.
    const int views = m.viewSelector == 0 ? 3 : 1;
    return std::max(std::min(views, static_cast<int>(most)), static_cast<int>(work / WORK_FOR_A_THREAD));
}

// One input: its text when the caller gave one, else its file; 0 when the
// file cannot be opened.
int readControlInput(Model& m, const RunInputs& in) {
    if (in.controlText) return readControlText(m, in.controlText, in.controlSize);
    return readControlFile(m, in.controlPath);
}
int readStructureInput(Model& m, const RunInputs& in) {
    if (in.structureText) return readStructureText(m, in.structureText, in.structureSize);
    return readStructureFile(m, in.structurePath);
}

}  // namespace

int readRunInputs(Model& m, const RunInputs& inputs) {
    if (!readControlInput(m, inputs)) return raiseFatal(m, Fatal::CantOpenControlFile);
    if (runFailed(m)) return 0;
    if (m.record) m.record->inputs.controlRead = true;  // a stop from here on is not the control reader's
    if (!readStructureInput(m, inputs)) return raiseFatal(m, Fatal::CantOpenDataFile);
    if (runFailed(m)) return 0;
    recordInputs(m);
    return checkInput(m);
}

int prepareRun(Model& m, const RunInputs& inputs) {
    if (m.logPath) {
        m.logFile = std::fopen(m.logPath, "w");
        if (!m.logFile) return raiseFatal(m, Fatal::CantOpenLogFile);
        m.logBuffer.resize(OUTPUT_BUFFER_SIZE);
        bufferStream(m.logFile, m.logBuffer.data(), m.logBuffer.size());
    }
    m.logOpen = 1;
    if (m.drawingPath) removeStaleDrawing(m.drawingPath);
    m.errorFlag = 0;
    if (!readRunInputs(m, inputs)) return 0;
    if (!openDrawing(m, m.drawingPath)) return 0;
    fillAngleTables(m);
    for (int& state : m.atomState) state = ATOM_UNTOUCHED;
    setRadii(m);
    echoAtoms(m);
    if (!std::isfinite(m.gridStep)) return raiseFatal(m, Fatal::BadGridStep);
    if (m.gridStep <= 0.0) m.gridStep = DEFAULT_GRID_STEP;
    // Every grid point stands for a cube of edge gridStep.
    if (!std::isfinite(m.gridStep * m.gridStep * m.gridStep)) return raiseFatal(m, Fatal::BadGridStep);
    if (m.threadCount <= 0) m.threadCount = threadsForWork(m);
    flushLog(m);
    return 1;
}

namespace {

// 0 after a fatal condition.
int sweepOneView(Model& m) {
    beginViewGroup(m, m.viewSelector);
    setupView(m);
    if (m.record) {
        m.record->views.emplace_back();
        beginViewRecord(m, m.record->views.back());
    }
    writeReverseMatrix(m);
    if (!sweepView(m)) return 0;
    endViewRecord(m);
    m.viewRecord = nullptr;
    endViewGroup(m);
    --m.viewSelector;
    return 1;
}

// ---- Views computed side by side -------------------------------------------
// The views of a run share nothing but what is merged here in view order:
// the drawing and log text, the atom marks (an outline mark wins, a covered
// mark only over an untouched atom), the drawing's extent, the current pen,
// and, from the last view, its box, extents and volume. A view whose sweep
// in order would end the run is swept again in order, with the views after it.

struct ViewRun {
    std::unique_ptr<Model> model;
    std::string drawing, log;
    size_t penAt = 0;  // where the view's opening pen record begins
    ovira::View view;     // the view's record, when the run keeps one
    ovira::Plane plane;   // the record of the plane being computed
    std::thread thread;
};

// The view's own model: the run's control values, atoms and angle tables,
// untouched atom states; made in the view's thread, while the model it is
// copied from stays as it is until every view is done.
void computeView(ViewRun& run, const Model& m, int view, int views, std::atomic<int>& droppedFrom) {
    run.model = std::make_unique<Model>();
    Model& w = *run.model;
    copyRunInto(w, m);
    w.viewSelector = m.viewSelector - view;
    w.threadCount = std::max(1, m.threadCount / views);
    w.speculative = 1;
    w.viewsDroppedFrom = &droppedFrom;
    w.viewIndex = view;
    w.drawingCapture = &run.drawing;
    w.logCapture = &run.log;
    beginViewGroup(w, w.viewSelector);
    setupView(w);
    if (m.record) {
        w.planeDetail = m.planeDetail;
        w.keepPlanes = m.keepPlanes;
        w.planeRecord = &run.plane;
        beginViewRecord(w, run.view);
    }
    writeReverseMatrix(w);
    // The view opens with pen role 1; its record stays out when the pen
    // that the views before leave is that already.
    w.currentPen = -1;
    run.penAt = run.drawing.size();
    sweepView(w);
    endViewRecord(w);
    endViewGroup(w);
    if (w.abandoned) {
        int first = droppedFrom.load();
        while (view < first && !droppedFrom.compare_exchange_weak(first, view)) {
        }
    }
}

void takeView(Model& m, ViewRun& run) {
    const Model& w = *run.model;
    const std::string& text = run.drawing;
    size_t penEnd = text.find('\n', run.penAt) + 1;
    writeDrawingText(m, text.data(), run.penAt);
    if (m.currentPen != 1) writeDrawingText(m, text.data() + run.penAt, penEnd - run.penAt);
    writeDrawingText(m, text.data() + penEnd, text.size() - penEnd);
    flushDrawing(m);
    writeLogText(m, run.log.data(), run.log.size());
    m.currentPen = w.currentPen;
    for (int a = 0; a < m.atomCount; ++a) mergeAtomMark(m, a, w.atomState[a]);
    mergeDrawBox(m, w.drawBox);
    static_cast<ViewState&>(m) = w;
    for (int a = 0; a < 3; ++a) {
        m.axisMin[a] = w.axisMin[a];
        m.axisMax[a] = w.axisMax[a];
    }
    if (m.record) m.record->views.push_back(std::move(run.view));
}

// Takes the views computed side by side in order up to the first abandoned
// one; returns the number taken. The caller sweeps the rest in order.
int sweepViewsSideBySide(Model& m, int views) {
    std::vector<ViewRun> runs(static_cast<size_t>(views));
    std::atomic<int> droppedFrom{views};
    for (int v = 0; v < views; ++v)
        runs[static_cast<size_t>(v)].thread = std::thread(computeView, std::ref(runs[static_cast<size_t>(v)]),
                                                          std::cref(m), v, views, std::ref(droppedFrom));
    for (ViewRun& run : runs) run.thread.join();
    int view = 0;
    for (; view < views && !runs[static_cast<size_t>(view)].model->abandoned; ++view) {
        takeView(m, runs[static_cast<size_t>(view)]);
        --m.viewSelector;
    }
    return view;
}

}  // namespace

int runOvira(Model& m, const RunInputs& inputs) {
    ovira::Plane plane;  // the record of the plane being computed
    if (m.record) m.planeRecord = &plane;
    if (!prepareRun(m, inputs)) return fatalError(m);
    int views = 1;
    if (m.viewSelector == 0) {
        m.viewSelector = 3;
        views = 3;
    }
    defineMesh(m, m.viewSelector);
    int view = 0;
    // Views are computed side by side only where their planes are taken
    // in order anyway: no observer sees them.
    if (views > 1 && m.threadCount >= views && !m.sampleObserver && !m.observer)
        view = sweepViewsSideBySide(m, views);
    for (; view < views; ++view)
        if (!sweepOneView(m)) return fatalError(m);
    writeResults(m);
    // Both files are closed now; a failed write is still a failed run.
    if (m.drawingWriteError) return fatalError(m, Fatal::CantWriteOutputFile);
    if (m.logWriteError) return fatalError(m, Fatal::CantWriteLogFile);
    return 0;
}
