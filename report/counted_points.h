// The grid points that area sampling counted as free, per view and plane,
// as the engine's result record holds them (ovira/run.h, with planeDetail):
// each plane's box, clip circle, area, free runs and circles.
// Reads only the result record; never opens a file but through countPoints.
//
// Each view has its own grid: point (i, j, k) lies at u = uOrigin + i step,
// v = vOrigin + j step, w = wOrigin + k step (u, v, w the view's axes). A
// plane's own grid starts at its range box corner (uMin, vMin), which range
// growth moves by whole steps, so every plane's points fall on the view grid;
// lineOffset and pointOffset place them there.
#pragma once

#include <string>
#include <vector>

#include "ovira/run.h"

namespace report {

// Points firstPoint .. firstPoint + count - 1 of grid line `line` of a plane
// (line i at u = uMin + i step, point j at v = vMin + j step).
using FreeRun = ovira::FreeRun;

// A circle of a plane as the engine sliced it.
struct PlaneCircle {
    double u = 0.0, v = 0.0, r = 0.0;
    int atom = 0;          // 0-based atom index
    bool guest = false;    // a guest circle (guest circles on)
    bool outlined = false; // an arc of it was drawn in this plane
};

struct CountedPlane {
    double w = 0.0;                            // the plane's position on the w axis
    double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;  // the range box when sampled
    double clipU = 0.0, clipV = 0.0, clipR2 = 0.0;          // clipR2 0: no clip circle
    int index = 0;                             // plane k of the view grid
    int lineOffset = 0, pointOffset = 0;       // line 0, point 0 on the view grid
    int lines = 0, points = 0;                 // grid lines of the plane, points per line
    std::vector<FreeRun> runs;                 // by line, then by point
    std::vector<PlaneCircle> circles;          // host circles, then guest circles (when kept)
    double area = 0.0;                         // the engine's volume contribution of the plane
    double engineVolumeBefore = 0.0;           // the engine's running volume of the view before this plane
    bool outlined = false;                     // an arc of some host circle was drawn in this plane
    long long freePoints() const;
};

struct CountedView {
    int axisU = 0, axisV = 1, axisW = 2;       // model axes, 0 x, 1 y, 2 z
    int selector = 3;                          // the view number: 1 along x, 2 along y, 3 along z
    double step = 0.0;
    double uOrigin = 0.0, vOrigin = 0.0, wOrigin = 0.0;
    int nu = 0, nv = 0, nw = 0;                // the view grid
    int lastPlane = 0;                         // the sweep's last plane index (its w face)
    std::vector<CountedPlane> planes;          // the sampled planes, by increasing w
    double cell() const { return step * step * step; }
    // The view's volume: the planes' areas added in order from 0.0, as the engine adds them.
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
    std::vector<CountedView> views;  // the views of the run's record, in its order (3, 2, 1 for all
                                     // views); none without area sampling
};

// The counted points of a finished run whose result kept its planes with
// their detail (RunOptions::planeDetail): their free runs and circles are
// moved out of the result, whose planes are then dropped (the views keep
// everything else). With circles false the planes' circles are left out.
CountedPoints takeCountedPoints(ovira::Result& result, bool circles = true);

// Runs the engine in memory on RUN_DIR's ovira.cnt and ovira.dat (writing
// nothing) and gives its counted points. Throws companion::Failure when an
// input is missing; a fatal error of the run is returned in engineStatus.
// With circles false the per-plane circles are left out (less memory).
CountedPoints countPoints(const std::string& runDir, bool circles = true);

}  // namespace report
