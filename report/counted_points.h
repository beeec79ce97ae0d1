// The grid points that area sampling counted as free, per view and plane,
// handed out by the engine itself: the run's inputs are copied to a
// temporary folder and the exact engine runs there with a SampleObserver
// (in a child process, companion::runEngineIn). Nothing in the run folder
// is written.
//
// Each view has its own grid: point (i, j, k) lies at u = uOrigin + i step,
// v = vOrigin + j step, w = wOrigin + k step (u, v, w the view's axes). A
// plane's own grid starts at its range box corner (uMin, vMin), which range
// growth moves by whole steps, so every plane's points fall on the view grid;
// lineOffset and pointOffset place them there.
#pragma once

#include <string>
#include <vector>

namespace report {

// Points firstPoint .. firstPoint + count - 1 of grid line `line` of a plane
// (line i at u = uMin + i step, point j at v = vMin + j step).
struct FreeRun {
    int line = 0;
    int firstPoint = 0;
    int count = 0;
};

// A circle of a plane as the engine sliced it.
struct PlaneCircle {
    double u = 0.0, v = 0.0, r = 0.0;
    int atom = 0;          // 0-based atom index
    bool guest = false;    // a guest circle (guest circles on)
    bool outlined = false; // an arc of it was drawn in this plane
};

struct CountedPlane {
    double w = 0.0;                            // sectionW
    double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;  // the range box when sampled
    double clipU = 0.0, clipV = 0.0, clipR2 = 0.0;          // clipR2 0: no clip circle
    int index = 0;                             // plane k of the view grid
    int lineOffset = 0, pointOffset = 0;       // line 0, point 0 on the view grid
    int lines = 0, points = 0;                 // grid lines of the plane, points per line
    std::vector<FreeRun> runs;                 // in the order sampling found them
    std::vector<PlaneCircle> circles;          // host circles, then guest circles
    double engineVolumeBefore = 0.0;           // the engine's running volume of the view before this plane
    long long freePoints() const;
    // The plane's volume contribution as the engine forms it: 0.0 + cell +
    // cell + ..., one addition per free point.
    double area(double cell) const;
};

struct CountedView {
    int axisU = 0, axisV = 1, axisW = 2;       // model axes, 0 x, 1 y, 2 z
    int selector = 3;                          // the view number: 1 along x, 2 along y, 3 along z
    double step = 0.0;
    double uOrigin = 0.0, vOrigin = 0.0, wOrigin = 0.0;
    int nu = 0, nv = 0, nw = 0;                // the view grid
    std::vector<CountedPlane> planes;          // the sampled planes, by increasing w
    double cell() const { return step * step * step; }
    // The view's volume: the planes' areas added in order from 0.0.
    double volume() const;
};

struct CountedAtom {
    std::string name;
    double xyz[3] = {0.0, 0.0, 0.0};
    double radius = 0.0;  // the run's own radius (used atoms cut to the nearest guest)
    int type = 0;
    bool guest = false;
};

struct CountedPoints {
    int engineStatus = 0;        // ovira's exit status: 0 complete, 1 fatal error
    std::string engineError;     // its "#Error:..." line, if any
    std::vector<CountedAtom> atoms;
    std::vector<CountedView> views;  // in the order the run did them (3, 2, 1 for all views)
};

// Runs the engine on RUN_DIR's ovira.cnt and ovira.dat. Throws
// companion::Failure when an input is missing, the engine cannot be run or
// it dies; a fatal error of the run itself is returned in engineStatus.
// With circles false the per-plane circles are left out (less memory).
CountedPoints countPoints(const std::string& runDir, bool circles = true);

}  // namespace report
