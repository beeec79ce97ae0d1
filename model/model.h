// The one record that holds all state of a run. The program entry makes one
// instance and passes it by reference to every operation; nothing else holds
// run state. Fields are grouped by what fills them and how long they live.
#pragma once

#include <atomic>  // the generation of the planes a worker computes
#include <cstdio>  // FILE for the two output streams
#include <string>  // text of a plane computed apart from the files
#include <vector>  // grid storage of area sampling, sized to the grid

#include "model/fatal.h"
#include "model/limits.h"

namespace ovira {
struct Result;
struct View;
struct Plane;
struct Observer;
}  // namespace ovira

// ---- Whole run: the control file ------------------------------------------
struct ControlParameters {
    char title[TITLE_SIZE] = {};
    int viewSelector = 0;      // 0 all views; 1 along x; 2 along y; else z
    int fixedRange = 0;        // range line used as it stands, no growth
    int areaSampling = 0;      // measure the free area of every plane
    int drawStructure = 0;     // draw used-atom markers and bonds per view
    int listSectionAtoms = 0;  // list every circle of every plane in the log
    int guestCircles = 0;      // guest atoms cut by a plane become circles
    int usedCount = 0;
    int bondCount = 0;
    int guestCount = 0;
    double drawScale = 0.0;
    double markerRadius = 0.0;
    int penTable[4] = {};      // pen number of pen roles 1..4
    int usedList[MAX_USED] = {};
    int bondFirst[MAX_BONDS] = {};
    int bondSecond[MAX_BONDS] = {};
    int guestList[MAX_GUESTS] = {};
    double radiusByType[RADIUS_TYPES] = {};
    // The control-file range, then per view the guest box, then the extents
    // reached by the outline (automatic mode), then the reported range.
    double axisMin[3] = {};
    double axisMax[3] = {};
    double gridStep = 0.0;
};

// ---- Whole run: the structure file and what preparation derives ----------
struct AtomTable {
    int atomCount = 0;
    char atomName[MAX_ATOMS][ATOM_NAME_SIZE] = {};
    int atomType[MAX_ATOMS] = {};
    double atomXyz[MAX_ATOMS][3] = {};
    int atomColor[MAX_ATOMS] = {};
    double atomRadius[MAX_ATOMS] = {};
    double atomRadius2[MAX_ATOMS] = {};
    int atomState[MAX_ATOMS] = {};  // an AtomMark
    int guestFlag[MAX_ATOMS] = {};
    double origin[3] = {};
    double viewMatrix[3][3] = {};
    double reverseMatrix[3][3] = {};
    double sphereCenter[3] = {};
    double sphereRadius = 0.0;      // 0: no clipping sphere
};

// ---- Per view: axes, range box, running volume; the angle tables ----------
struct ViewState {
    int axisU = 0;
    int axisV = 0;
    int axisW = 0;
    double uMin = 0.0, uMax = 0.0;
    double vMin = 0.0, vMax = 0.0;
    double wMin = 0.0, wMax = 0.0;
    double sectionW = 0.0;
    double totalVolume = 0.0;
    double planeArea = 0.0;
    double sinTable[ANGLE_STEPS] = {};
    double cosTable[ANGLE_STEPS] = {};
};

// ---- Per plane: the circle table and the clip circle ----------------------
struct SectionCircles {
    int circleCount = 0;   // host circles 0..circleCount-1
    int extraCount = 0;    // guest circles after them
    int allCount = 0;
    int blockerCount = 0;  // circleCount, or allCount with guest circles on
    double circleU[MAX_CIRCLES] = {};
    double circleV[MAX_CIRCLES] = {};
    double circleR2[MAX_CIRCLES] = {};
    double circleR[MAX_CIRCLES] = {};
    int circleAtom[MAX_CIRCLES] = {};
    const char* circleName[MAX_CIRCLES] = {};
    int circleOnBoundary[MAX_CIRCLES] = {};
    int boundaryList[MAX_CIRCLES] = {};
    int neighbourList[MAX_CIRCLES] = {};  // working list of boundary tracing
    double clipU = 0.0, clipV = 0.0;
    double clipR2 = 0.0;   // > 0 clip circle; 0 none; < 0 plane misses sphere
};

// ---- Whole run: the two output files --------------------------------------
// Each stream is open or closed; an open stream writes to its file, or to a
// string of the caller's (its capture), or, with neither, nowhere.
struct OutputState {
    FILE* logFile = nullptr;
    FILE* psFile = nullptr;
    int logOpen = 0;
    int drawingOpen = 0;
    // The files the run creates; null: the stream goes to its capture, or
    // nowhere.
    const char* logPath = "ovira.log";
    const char* drawingPath = "ovira.ps";
    long bboxLinePos = 0;
    int currentPen = 0;
    // Extent of everything drawn: u min, v min, u max, v max. Never reset.
    double drawBox[4] = {+10000.0, +10000.0, -10000.0, -10000.0};
    int errorFlag = 0;
    // Sticky write failures, found when a file is closed.
    int logWriteError = 0;
    int drawingWriteError = 0;
    char lineBuffer[LINE_BUFFER_SIZE] = {};
    // When set, what is written to the drawing or the log is appended here
    // instead of the file: a plane computed by a worker of the sweep, or a
    // whole run whose outputs go to memory.
    std::string* drawingCapture = nullptr;
    std::string* logCapture = nullptr;
    // Stream buffers of the two files (OUTPUT_BUFFER_SIZE each, made when
    // the file is opened): records reach the kernel in large writes, and
    // every message still goes out at once.
    std::vector<char> drawingBuffer;
    std::vector<char> logBuffer;
};

// ---- Working storage of the section engine --------------------------------
// Scratch arrays of tracing and sampling, sized once like the rest of the
// record, except the grid of sampling, which grows to the largest grid
// sampled (so that a model per thread stays small); nothing in them
// outlives the operation that fills them unless a field says so.

// Points of one grid line, and lines of one plane, that area sampling keeps;
// a larger grid is sampled point by point.
constexpr int GRID_LINE_POINTS = 1 << 18;
// Cells of the plane that tracing buckets the circles into.
constexpr int TRACE_CELLS = 64 * 64;

struct EngineWork {
    // Tracing. The blocking circles bucketed into square cells of the plane:
    // the circles of cell c are cellCircles[cellStart[c]] up to
    // cellCircles[cellStart[c + 1] - 1].
    int cellColumns = 0, cellRows = 0;
    double cellSize = 0.0, cellOriginU = 0.0, cellOriginV = 0.0;
    int cellStart[TRACE_CELLS + 1] = {};
    int cellCircles[MAX_CIRCLES] = {};
    int circleCell[MAX_CIRCLES] = {};
    unsigned char sampleBlocked[ANGLE_STEPS] = {};  // per sample of one circle
    // The angle tables as last found to hold the sines and cosines of the
    // whole degrees; anglesVerified is set once they were. Kept across calls.
    int anglesVerified = 0;
    double verifiedSin[ANGLE_STEPS] = {};
    double verifiedCos[ANGLE_STEPS] = {};

    // Area sampling. v of every point of a grid line and u of every line,
    // at most GRID_LINE_POINTS each; they grow to the largest grid sampled.
    std::vector<double> gridV;
    std::vector<double> gridU;
    // The blocking circles by the line they first reach: sampleOrder
    // [lineEntering[n]] up to [lineEntering[n + 1] - 1] enter at line n.
    std::vector<int> lineEntering;
    int sampleOrder[MAX_CIRCLES] = {};
    int circleEntry[MAX_CIRCLES] = {};
    double circleReach[MAX_CIRCLES] = {};  // half-width along u, with slack
    double circleSlack[MAX_CIRCLES] = {};  // slack of the spans along v
    unsigned char onBoundary[MAX_CIRCLES] = {};
    // The circles that reach the current line, by the lower end of their
    // span, those whose span has begun, and each circle's span on the line.
    int lineCircles[MAX_CIRCLES] = {};
    int openCircles[MAX_CIRCLES] = {};
    double lineDu2[MAX_CIRCLES] = {};
    double lineLow[MAX_CIRCLES] = {}, lineLowIn[MAX_CIRCLES] = {};
    double lineHighIn[MAX_CIRCLES] = {}, lineHigh[MAX_CIRCLES] = {};
};

// ---- Whole run: an observer of area sampling -------------------------------
// For programs that map the counted region; the program installs none, and
// with none set sampling does exactly the same work. beginPlane is called
// once per sampled plane, then freeRun once per run of consecutive free
// points of one grid line: points firstPoint .. firstPoint + count - 1 of
// line lineIndex, at u and from v (the grid's own coordinates, formed by the
// same additions as sampling). Both come before the plane's area is summed.
struct SampleObserver {
    void (*beginPlane)(void* context, const struct Model& m) = nullptr;
    void (*freeRun)(void* context, int lineIndex, int firstPoint, int count, double u,
                    double v) = nullptr;
    void* context = nullptr;
};

struct ObserverState {
    const SampleObserver* sampleObserver = nullptr;
};

// ---- Whole run: how it ends and what it reports ----------------------------
// The first fatal condition met: every operation returns at once once it is
// set, and the driver takes the fatal path. The result record, when the run
// keeps one, is filled as the run takes its views and planes: viewRecord is
// the view being swept, planeRecord what the plane being computed found
// (with planeDetail 1 its circles and free runs, with 2 its arcs as well).
struct RunOutcome {
    Fatal fatal = Fatal::None;
    ovira::Result* record = nullptr;
    ovira::View* viewRecord = nullptr;
    ovira::Plane* planeRecord = nullptr;
    int planeDetail = 0;
    int keepPlanes = 0;
    const ovira::Observer* observer = nullptr;
};

// ---- Whole run: how the planes of a view are shared out --------------------
// Planes are sliced, traced and sampled by threadCount threads and taken into
// the files and sums in plane order, so that every byte is the same for every
// count; 0 or 1 computes them one after another on the calling thread, and
// so does a run with a sample observer. The program sets it from
// OVIRA_THREADS; left at 0, the driver chooses it from the size of the run
// (threads only where they pay, up to every core of the machine).
struct SweepSettings {
    int threadCount = 0;
    // A worker's plane is abandoned, its result unused, once the sweep's
    // generation (moved on by every range move and at the end) is no longer
    // the one the plane was begun in; area sampling checks it line by line.
    const std::atomic<int>* sweepGeneration = nullptr;
    int planeGeneration = 0;
    // A whole view computed ahead, into the captures, by a thread of its
    // own: it must not end the run. Where the view in order would stop with
    // a fatal error, or its text outgrows VIEW_TEXT_LIMIT, it sets abandoned
    // and returns, and the view is swept again in order.
    int speculative = 0;
    int abandoned = 0;
    // Views computed ahead are numbered in view order; once a view is
    // abandoned, the views after it are of no use and stop as well.
    const std::atomic<int>* viewsDroppedFrom = nullptr;
    int viewIndex = 0;
};

struct Model : ControlParameters, AtomTable, ViewState, SectionCircles, OutputState, EngineWork,
               ObserverState, SweepSettings, RunOutcome {};

// Records the first fatal condition of the run; returns 0, for the caller
// to pass up at once.
inline int raiseFatal(Model& m, Fatal condition) {
    if (m.fatal == Fatal::None) m.fatal = condition;
    return 0;
}
inline bool runFailed(const Model& m) { return m.fatal != Fatal::None; }
