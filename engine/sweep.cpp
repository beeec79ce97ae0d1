// Sweeps one view: its opening records, then the planes from wMin up to
// wMax one grid step apart, each sliced, traced, sampled and summed into
// totalVolume. A plane is set up again whenever range control moved a face.
//
// With several threads, workers compute the planes ahead of the one due, each
// in a model of its own whose writes to the two files are kept as text; the
// calling thread takes the planes in order: writes each plane's message and
// text, merges its marks, drawing extent and reached extents, and adds its
// area, so that the files and the sum are those of the sweep one plane after
// another. Nothing a plane computes depends on the planes before it except
// through what is merged here: the current pen (checked, and the plane done
// again in place when the workers' guess was wrong) and the range box, whose
// every move discards the planes computed ahead and starts again from the
// plane that moved it. Only this thread ends the run on a fatal error, and
// only after the workers have stopped.
#include <algorithm>           // min, swap
#include <atomic>              // the generation, read while sampling
#include <cmath>               // isfinite
#include <condition_variable>  // the workers wait for planes, the sweep for results
#include <cstdio>              // snprintf
#include <memory>              // unique_ptr: the workers' models
#include <mutex>
#include <string>
#include <thread>
#include <utility>  // pair
#include <vector>

#include "engine/engine.h"
#include "model/model.h"
#include "output/output.h"
#include "ovira/run.h"  // the plane record a worker keeps for the result

namespace {

constexpr double INT_LOWEST = -2147483648.0;
constexpr double INT_HIGHEST = 2147483647.0;

// Number of grid steps a value spans must stay a usable int: beyond it the
// grid walk of area sampling could stop advancing.
bool fitsGrid(double value, double step) {
    double q = value / step;
    return std::isfinite(q) && q >= -INT_HIGHEST && q <= INT_HIGHEST;
}

// Index of the last plane, truncated toward zero, into `last`; the fatal
// condition when it cannot be an int or the box faces leave the grid.
Fatal lastPlaneProblem(const Model& m, int& last) {
    double q = (m.wMax - m.wMin) / m.gridStep;
    if (!std::isfinite(q) || q < INT_LOWEST || q > INT_HIGHEST) return Fatal::TooManyPlanes;
    if (!fitsGrid(m.uMin, m.gridStep) || !fitsGrid(m.uMax, m.gridStep) ||
        !fitsGrid(m.vMin, m.gridStep) || !fitsGrid(m.vMax, m.gridStep))
        return Fatal::TooManyGridPoints;
    last = static_cast<int>(q);
    return Fatal::None;
}

// The last plane index (below 0 when the box is thinner than a step); when
// it cannot be an int, the fatal condition raised, or in a view computed
// ahead the view abandoned.
int lastPlane(Model& m) {
    int last = 0;
    Fatal problem = lastPlaneProblem(m, last);
    if (problem == Fatal::None) return last;
    if (m.speculative)
        m.abandoned = 1;
    else
        raiseFatal(m, problem);
    return -1;
}

// A view computed ahead whose text grew too large for memory, or that
// follows a view abandoned.
bool outgrown(Model& m) {
    if (m.speculative && m.drawingCapture->size() > VIEW_TEXT_LIMIT) m.abandoned = 1;
    if (m.viewsDroppedFrom && m.viewsDroppedFrom->load() < m.viewIndex) m.abandoned = 1;
    return m.abandoned != 0;
}

void sendMessage(Model& m) {
    writeMessage(m, m.lineBuffer);
    flushDrawing(m);
}

// The plane's line in the drawing, before it is sliced.
void announcePlane(Model& m, int planeIndex, int lastPlaneIndex) {
    m.sectionW = m.wMin + planeIndex * m.gridStep;
    std::snprintf(m.lineBuffer, sizeof m.lineBuffer, "Z = %7.3f (%4d/%4d) IView=%1d", m.sectionW,
                  planeIndex, lastPlaneIndex, m.viewSelector);
    sendMessage(m);
}

// Slices, traces and samples the plane sectionW.
TraceResult computePlane(Model& m, int lastPlaneIndex, int planeIndex) {
    beginPlaneRecord(m);
    slicePlane(m);
    m.blockerCount = m.guestCircles ? m.allCount : m.circleCount;
    TraceResult traced = traceBoundary(m, lastPlaneIndex, planeIndex);
    if (traced == TRACE_DONE) {
        m.planeArea = sampleArea(m);
        if (m.guestCircles) traceGuestArcs(m);
        recordCircles(m);
    }
    return traced;
}

void addPlaneArea(Model& m) {
    const double volumeBefore = m.totalVolume;
    m.totalVolume = m.totalVolume + m.planeArea;
    std::snprintf(m.lineBuffer, sizeof m.lineBuffer, "Volume/Plane =%7.3f", m.planeArea);
    sendMessage(m);
    takePlaneRecord(m, volumeBefore);
}

// The range box of a model: uMin, uMax, vMin, vMax, wMin, wMax.
struct Box {
    double face[6];
};
Box boxOf(const Model& m) { return {{m.uMin, m.uMax, m.vMin, m.vMax, m.wMin, m.wMax}}; }
void setBox(Model& m, const Box& b) {
    m.uMin = b.face[0];
    m.uMax = b.face[1];
    m.vMin = b.face[2];
    m.vMax = b.face[3];
    m.wMin = b.face[4];
    m.wMax = b.face[5];
}

void sweepInOrder(Model& m) {
    int planeIndex = 0;
    int lastPlaneIndex;
    do {
        lastPlaneIndex = lastPlane(m);
        if (m.abandoned || runFailed(m) || outgrown(m)) return;
        announcePlane(m, planeIndex, lastPlaneIndex);
        const Box before = boxOf(m);  // for the record of a range move
        TraceResult traced = computePlane(m, lastPlaneIndex, planeIndex);
        if (traced == TRACE_RANGE_MOVED) {  // the same plane again
            recordRangeMove(m, before.face);
            continue;
        }
        if (traced == TRACE_DONE) addPlaneArea(m);
        ++planeIndex;
    } while (planeIndex <= lastPlaneIndex);
}

// ---- Planes computed by workers -------------------------------------------

// What a worker made of one plane, for the sweep to take in order.
struct PlaneResult {
    int generation = -1;  // of the range box it was computed with
    int planeIndex = -1;
    int penIn = 0, penOut = 0;  // current pen assumed at the start, left at the end
    TraceResult traced = TRACE_RANGE_MOVED;
    double planeArea = 0.0;
    Box box{};  // after the plane (moved when traced is 0)
    std::string drawing, log;
    std::vector<std::pair<int, int>> marks;  // atom, state 1 or 2
    double drawBox[4] = {};
    double axisMin[3] = {}, axisMax[3] = {};
    double clipU = 0.0, clipV = 0.0, clipR2 = 0.0;  // the plane's clip circle, as slicing set it
    ovira::Plane record;  // the plane's detail, when the run keeps a record
};

// The pen the plane starts with in the sweep in order: pen 1 from the
// view's opening records and from every traced plane, pen 3 after the guest
// arcs of a plane. A wrong guess is found when the plane is taken.
int guessPen(const Model& m, int planeIndex) { return m.guestCircles && planeIndex > 0 ? 3 : 1; }

void computeInWorker(Model& w, int generation, const Box& box, int lastPlaneIndex, int planeIndex,
                     PlaneResult& r) {
    setBox(w, box);
    w.sectionW = w.wMin + planeIndex * w.gridStep;
    w.currentPen = guessPen(w, planeIndex);
    w.drawBox[0] = w.drawBox[1] = +10000.0;
    w.drawBox[2] = w.drawBox[3] = -10000.0;
    for (int a = 0; a < 3; ++a) {
        w.axisMin[a] = +EXTENT_START;
        w.axisMax[a] = -EXTENT_START;
    }
    r.drawing.clear();
    r.log.clear();
    w.drawingCapture = &r.drawing;
    w.logCapture = &r.log;
    w.planeGeneration = generation;
    r.generation = generation;
    r.planeIndex = planeIndex;
    w.planeRecord = w.planeDetail ? &r.record : nullptr;
    r.penIn = w.currentPen;
    r.traced = computePlane(w, lastPlaneIndex, planeIndex);
    r.penOut = w.currentPen;
    r.planeArea = w.planeArea;
    r.box = boxOf(w);
    // Marks fall only on atoms of the plane's circles; the worker's own
    // states go back to 0 for the next plane.
    r.marks.clear();
    for (int j = 0; j < w.allCount; ++j) {
        int& state = w.atomState[w.circleAtom[j]];
        if (state != ATOM_UNTOUCHED) r.marks.emplace_back(w.circleAtom[j], state);
        state = ATOM_UNTOUCHED;
    }
    std::copy(w.drawBox, w.drawBox + 4, r.drawBox);
    std::copy(w.axisMin, w.axisMin + 3, r.axisMin);
    std::copy(w.axisMax, w.axisMax + 3, r.axisMax);
    r.clipU = w.clipU, r.clipV = w.clipV, r.clipR2 = w.clipR2;
}

// A worker's results into the model in plane order, with the same
// comparisons as the writes of the sweep in order.
void mergeResult(Model& m, const PlaneResult& r) {
    writeDrawingText(m, r.drawing.data(), r.drawing.size());
    writeLogText(m, r.log.data(), r.log.size());
    m.currentPen = r.penOut;
    for (const auto& [atom, state] : r.marks) mergeAtomMark(m, atom, state);
    mergeDrawBox(m, r.drawBox);
    if (!m.fixedRange) {
        for (int a = 0; a < 3; ++a) {
            if (r.axisMin[a] < m.axisMin[a]) m.axisMin[a] = r.axisMin[a];
            if (r.axisMax[a] > m.axisMax[a]) m.axisMax[a] = r.axisMax[a];
        }
    }
    if (r.traced == TRACE_DONE) m.planeArea = r.planeArea;
    // The plane's clip circle, as the sweep in order leaves it: the record takes it from the model.
    m.clipU = r.clipU, m.clipV = r.clipV, m.clipR2 = r.clipR2;
    if (m.planeRecord && m.planeDetail) {
        m.planeRecord->circles = r.record.circles;
        m.planeRecord->arcs = r.record.arcs;
        m.planeRecord->freeRuns = r.record.freeRuns;
    }
    setBox(m, r.box);
}

// The planes handed out and the results waiting, shared by the sweep and
// its workers under one lock. Plane p's result waits in slot p % slots.size();
// no plane is handed out more than slots.size() ahead of the one due.
struct Shared {
    std::mutex lock;
    std::condition_variable planesReady, resultReady;
    bool stop = false;
    std::atomic<int> generation{0};  // changed under the lock, read by sampling without it
    Box box{};
    int lastPlaneIndex = 0;
    int lastToHandOut = 0;  // lastPlaneIndex, or the due plane when that is larger
    int nextPlane = 0;      // next to hand out
    int duePlane = 0;   // next to take
    // Planes handed out ahead of the due one at most: small after a range
    // move and growing with every plane taken since, so that the planes
    // dropped at a move are never many more than the planes kept.
    int window = 1;
    std::vector<PlaneResult> slots;
    std::vector<char> filled;
    int workerCount = 0;

    // Planes that may be handed out now; under the lock.
    int planesOpen() const {
        return std::max(0, std::min(lastToHandOut + 1, duePlane + window) - nextPlane);
    }
    // Wakes one waiting worker per plane newly open, not all of them: a
    // worker goes on to the next open plane without waiting.
    void wakeWorkers(int newlyOpen) {
        for (int k = 0; k < std::min(newlyOpen, workerCount); ++k) planesReady.notify_one();
    }
};

// A worker's model is made and filled in the worker's own thread, from the
// copy of the run that the sweep made before starting them (so the sweep
// goes on at once), and all workers' models are made at the same time.
void runWorker(Shared& s, const Model& m) {
    auto owner = std::make_unique<Model>();
    Model& w = *owner;
    copyRunInto(w, m);
    w.viewsDroppedFrom = m.viewsDroppedFrom;
    w.viewIndex = m.viewIndex;
    w.sweepGeneration = &s.generation;
    w.planeDetail = m.planeRecord ? m.planeDetail : 0;
    PlaneResult r;
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.planesReady.wait(hold, [&] {
            return s.stop || (s.nextPlane <= s.lastToHandOut && s.nextPlane < s.duePlane + s.window);
        });
        if (s.stop) return;
        const int planeIndex = s.nextPlane++;
        const int generation = s.generation;
        const Box box = s.box;
        const int lastPlaneIndex = s.lastPlaneIndex;
        hold.unlock();
        computeInWorker(w, generation, box, lastPlaneIndex, planeIndex, r);
        hold.lock();
        if (generation == s.generation) {
            size_t slot = static_cast<size_t>(planeIndex) % s.slots.size();
            std::swap(s.slots[slot], r);
            s.filled[slot] = 1;
            if (planeIndex == s.duePlane) s.resultReady.notify_one();
        }
    }
}

// The calling thread sweeps as well: a plane that no worker has begun when
// it is due is computed in place, straight into the files.
// Returns the fatal condition that ends the run, which the caller raises once
// the workers and their storage are gone; Fatal::None otherwise.
Fatal sweepInParallel(Model& m, int threads) {
    int lastPlaneIndex = lastPlane(m);
    if (m.abandoned || runFailed(m)) return Fatal::None;
    Shared s;
    s.workerCount = threads;
    s.slots.resize(static_cast<size_t>(4 * threads));  // room for a worker that falls behind
    s.filled.assign(s.slots.size(), 0);
    s.box = boxOf(m);
    s.lastPlaneIndex = lastPlaneIndex;
    s.lastToHandOut = std::max(lastPlaneIndex, 0);  // plane 0 is always swept
    s.nextPlane = 1;                                // plane 0 is done in place
    s.window = m.fixedRange ? static_cast<int>(s.slots.size()) : 2;
    // What the workers start from: the model changes while they start.
    auto start = std::make_unique<Model>();
    copyRunInto(*start, m);
    start->viewsDroppedFrom = m.viewsDroppedFrom;
    start->viewIndex = m.viewIndex;
    start->planeRecord = m.planeRecord;
    start->planeDetail = m.planeDetail;
    std::vector<std::thread> workers;
    for (int t = 0; t < s.workerCount; ++t) workers.emplace_back(runWorker, std::ref(s), std::cref(*start));
    auto stopWorkers = [&] {
        {
            std::lock_guard<std::mutex> hold(s.lock);
            s.stop = true;
            ++s.generation;  // planes still being computed are dropped
        }
        s.planesReady.notify_all();
        for (std::thread& worker : workers) worker.join();
        workers.clear();
    };

    PlaneResult r;
    int planeIndex = 0;
    bool reserved = true;  // the due plane is kept for this thread
    do {
        bool inPlace = reserved;
        reserved = false;
        int open;
        {
            std::unique_lock<std::mutex> hold(s.lock);
            size_t slot = static_cast<size_t>(planeIndex) % s.slots.size();
            const int openBefore = s.planesOpen();
            if (!inPlace && s.nextPlane == planeIndex) {
                s.nextPlane = planeIndex + 1;
                inPlace = true;
            } else if (!inPlace) {
                s.resultReady.wait(hold, [&] { return s.filled[slot] && s.slots[slot].planeIndex == planeIndex; });
                std::swap(s.slots[slot], r);
                s.filled[slot] = 0;
            }
            s.duePlane = planeIndex + 1;
            s.window = std::min(s.window + 2, static_cast<int>(s.slots.size()));
            open = s.planesOpen() - openBefore;
        }
        s.wakeWorkers(open);

        announcePlane(m, planeIndex, lastPlaneIndex);
        const Box before = boxOf(m);  // for the record of a range move
        TraceResult traced;
        if (!inPlace && r.penIn == m.currentPen) {
            mergeResult(m, r);
            traced = r.traced;
        } else {
            traced = computePlane(m, lastPlaneIndex, planeIndex);
        }
        if (traced == TRACE_RANGE_MOVED) {
            // The range grew: the planes computed ahead used the old box.
            recordRangeMove(m, before.face);
            int last = 0;
            Fatal problem = lastPlaneProblem(m, last);
            if (problem != Fatal::None) {
                stopWorkers();
                if (!m.speculative) return problem;
                m.abandoned = 1;
                return Fatal::None;
            }
            lastPlaneIndex = last;
            {
                std::lock_guard<std::mutex> hold(s.lock);
                ++s.generation;
                s.box = boxOf(m);
                s.lastPlaneIndex = lastPlaneIndex;
                s.lastToHandOut = std::max(lastPlaneIndex, planeIndex);
                s.nextPlane = planeIndex + 1;
                s.duePlane = planeIndex;
                s.window = 2;
                std::fill(s.filled.begin(), s.filled.end(), 0);
                open = s.planesOpen();
            }
            s.wakeWorkers(open);
            reserved = true;
            continue;
        }
        if (traced == TRACE_DONE) addPlaneArea(m);
        ++planeIndex;
        if (outgrown(m)) break;
    } while (planeIndex <= lastPlaneIndex);
    stopWorkers();
    return Fatal::None;
}

}  // namespace

void copyRunInto(Model& w, const Model& m) {
    static_cast<ControlParameters&>(w) = m;
    static_cast<AtomTable&>(w) = m;
    static_cast<ViewState&>(w) = m;
    for (int& state : w.atomState) state = ATOM_UNTOUCHED;
}

void mergeAtomMark(Model& m, int atom, int state) {
    int& held = m.atomState[atom];
    if (state == ATOM_OUTLINED || (state == ATOM_COVERED && held == ATOM_UNTOUCHED)) held = state;
}

void mergeDrawBox(Model& m, const double drawBox[4]) {
    if (drawBox[0] < m.drawBox[0]) m.drawBox[0] = drawBox[0];
    if (drawBox[1] < m.drawBox[1]) m.drawBox[1] = drawBox[1];
    if (drawBox[2] > m.drawBox[2]) m.drawBox[2] = drawBox[2];
    if (drawBox[3] > m.drawBox[3]) m.drawBox[3] = drawBox[3];
}

int sweepView(Model& m) {
    selectPen(m, 1);
    writeTitle(m, m.title);
    if (m.drawStructure) drawStructureView(m);
    selectPen(m, 1);
    flushDrawing(m);
    writeMessage(m, "Ovira Start");
    if (!checkRangeLimits(m)) return m.abandoned ? 1 : 0;
    m.totalVolume = 0.0;
    if (m.threadCount > 1 && !m.sampleObserver) {
        Fatal problem = sweepInParallel(m, m.threadCount);
        if (problem != Fatal::None) return raiseFatal(m, problem);
    } else {
        sweepInOrder(m);
    }
    return runFailed(m) ? 0 : 1;
}
