// The exact engine as a library call: one whole run of ovira on two inputs,
// given as texts or as files, that returns instead of ending the process.
// The files it writes, when asked to, are those `ovira` writes, byte for
// byte; the same bytes can come back in memory. The call keeps no state of
// its own between calls: two calls at once, from two threads, give each the
// bytes of its own process.
//
// This header is the whole contract for the programs built on the engine:
// they see the result record below, never the engine's working record.
#pragma once

#include <string>
#include <utility>  // pair
#include <vector>

namespace ovira {

// One input of a run: its text, or the name of a file to read.
struct Input {
    std::string text;
    std::string path;     // read from this file when fromFile is set
    bool fromFile = false;
    static Input ofText(std::string text);
    static Input ofFile(std::string path);
};

// Where an output goes. A file is written as `ovira` writes it (created at
// the same moment, flushed at the same records); memory collects the same
// bytes in the result; nowhere computes and drops them.
enum class Destination { Nowhere, Memory, File };

struct Output {
    Destination to = Destination::Memory;
    std::string path;  // for Destination::File
    static Output memory() { return {Destination::Memory, {}}; }
    static Output nowhere() { return {Destination::Nowhere, {}}; }
    static Output file(std::string path) { return {Destination::File, std::move(path)}; }
};

// ---- The result record ------------------------------------------------------

// An arc of a plane's outline, as drawn: the circle of `atom` (0-based) at
// (u, v) with `radius`, from startDeg to endDeg (whole degrees, counter-
// clockwise, 0 to 360).
struct OutlineArc {
    int atom = 0;
    double u = 0.0, v = 0.0, radius = 0.0;
    int startDeg = 0, endDeg = 0;
};

// A circle of a plane as the engine sliced it.
struct PlaneCircle {
    int atom = 0;          // 0-based atom index
    double u = 0.0, v = 0.0, radius = 0.0;
    bool guest = false;    // a guest circle (guest circles on)
    bool outlined = false; // an arc of it was drawn in this plane
};

// Points firstPoint .. firstPoint + count - 1 of grid line `line` of a plane
// were counted as free (line i at u = uMin + i step, point j at
// v = vMin + j step).
struct FreeRun {
    int line = 0;
    int firstPoint = 0;
    int count = 0;
};

// One sampled plane of a view, as the run took it (in plane order).
struct Plane {
    double w = 0.0;              // the plane's position along the view's w axis
    double area = 0.0;           // its volume contribution: free points times step cubed
    double volumeBefore = 0.0;   // the view's running volume before this plane
    double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;  // the range box when sampled
    double clipU = 0.0, clipV = 0.0, clipR2 = 0.0;          // clipR2 0: no clip circle
    int lines = 0, points = 0;   // grid lines of the plane and points per line
    // With RunOptions::planeDetail only:
    std::vector<PlaneCircle> circles;  // host circles, then guest circles
    std::vector<OutlineArc> arcs;      // in the order they were drawn
    std::vector<FreeRun> freeRuns;     // in the order sampling found them
};

// One move of a face of a view's range box (automatic range): the log's
// RECALCULATION line. `face` indexes View::box (0 u min, 1 u max, 2 v min,
// 3 v max, 4 w min, 5 w max); the face went from `from` to `to` while the
// plane at `w` was traced.
struct RangeMove {
    int face = 0;
    double from = 0.0, to = 0.0;
    double w = 0.0;
};

struct View {
    int selector = 3;                 // 1 planes along x, 2 along y, 3 along z
    int axisU = 0, axisV = 1, axisW = 2;  // model axes, 0 x, 1 y, 2 z
    double step = 0.0;
    double volume = 0.0;              // the view's sum of plane areas
    // The range box the view started with (the log's "# Initial Range") and
    // the one it ended with: u min, u max, v min, v max, w min, w max.
    double initialBox[6] = {};
    double box[6] = {};
    bool ended = false;               // the view finished (a fatal error can stop the run inside it)
    std::vector<RangeMove> rangeMoves;  // in the order the run made them
    std::vector<Plane> planes;        // the sampled planes, by increasing w
};

struct Atom {
    std::string name;                 // as read (six characters at most)
    double xyz[3] = {};               // model coordinates, as the engine uses them
    double radius = 0.0;              // the run's radius (used atoms cut to the nearest guest)
    int type = 0;
    bool guest = false;
    int state = 0;                    // 0 untouched, 1 outlined, 2 covered only
};

// What the readers made of the two inputs (also filled when the run stops
// with a fatal error after reading them).
struct Inputs {
    bool controlRead = false;         // the control file was read: a stop after it came later
    bool read = false;                // both inputs were read (the fields below are filled)
    std::string title;
    int viewSelector = 0;
    bool fixedRange = false, areaSampling = false, drawStructure = false;
    bool listSectionAtoms = false, guestCircles = false;
    std::vector<int> used, guests;    // 0-based atom indices, as listed
    std::vector<std::pair<int, int>> bonds;
    std::vector<double> radiusByType; // radius of each type 0..10
    double range[6] = {};             // XMIN XMAX YMIN YMAX ZMIN ZMAX of the control file
    double gridStep = 0.0;            // as read (before a default replaces it)
    double sphereCenter[3] = {}, sphereRadius = 0.0;
};

struct Result {
    int status = 1;                   // ovira's exit status: 0 complete, 1 fatal error
    std::string error;                // the fatal message, without "#Error:"
    std::string log, drawing;         // the bytes, when their destination is memory
    Inputs inputs;
    std::vector<Atom> atoms;          // in the order of the structure file
    std::vector<View> views;          // in the order the run did them (3, 2, 1 for all views)
    // As the log reports them: the last view's volume, the reported range
    // (XMIN XMAX YMIN YMAX ZMIN ZMAX) and the grid step.
    double volume = 0.0;
    double range[6] = {};
    double gridStep = 0.0;
    // The atoms that line the void (the log's first list) and those only
    // covered (its second), 0-based.
    std::vector<int> liningAtoms, coveredAtoms;
};

// ---- Options ----------------------------------------------------------------

// Called on the calling thread, in plane order, for every sampled plane
// once the run has taken it (the plane's detail filled as for planeDetail),
// and once per view when it ends. The record passed is the run's own and is
// valid during the call.
struct Observer {
    void (*plane)(void* context, const View& view, const Plane& plane) = nullptr;
    void (*viewDone)(void* context, const View& view) = nullptr;
    void* context = nullptr;
};

struct RunOptions {
    Output log = Output::memory();
    Output drawing = Output::memory();
    // Threads of the plane sweep: 0 lets the engine choose (it uses more
    // than one only where the run is large enough for them to pay).
    int threads = 0;
    // Keep each plane's circles, arcs and free runs in the result.
    bool planeDetail = false;
    // With planeDetail: the outline arcs too (a caller that needs only the
    // circles and free runs saves their memory).
    bool planeArcs = true;
    // Keep the planes in the result at all (w, area, box per plane).
    bool keepPlanes = true;
    const Observer* observer = nullptr;
};

// The thread count that OVIRA_THREADS asks for (a whole number from 1 to
// 256), or 0 when it is unset or not such a number. The program and the
// companions pass it on as RunOptions::threads; the call itself reads no
// environment.
int threadsFromEnvironment();

// One whole run. Never ends the process, never writes to standard error.
Result run(const Input& control, const Input& structure, const RunOptions& options = {});

// Only the readers and their checks: fills Result::inputs and atoms, and
// status and error as the run would stop on them. Writes nothing.
Result readInputs(const Input& control, const Input& structure);

}  // namespace ovira
