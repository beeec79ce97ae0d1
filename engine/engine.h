// The section engine: a view is swept plane by plane; each plane is cut into
// circles, its free outline traced and drawn, and its free area sampled.
#pragma once

#include "model/limits.h"  // TraceResult

struct Model;
namespace ovira {
struct View;
}

// engine/view.cpp: axes and initial range box of the view in viewSelector.
void setupView(Model& m);
void guestExtents(Model& m);
// engine/view.cpp: the guest atoms' box with its margin, as guestExtents
// sets it, into low and high.
void guestBox(const Model& m, double low[3], double high[3]);

// engine/slice.cpp: the circle table and clip circle of the plane sectionW.
void slicePlane(Model& m);

// engine/trace.cpp: TRACE_DONE traced; TRACE_RANGE_MOVED the range grew, set
// the plane up again; TRACE_OUTSIDE_SPHERE the plane misses the clipping
// sphere.
TraceResult traceBoundary(Model& m, int lastPlaneIndex, int planeIndex);
int traceGuestArcs(Model& m);

// engine/range.cpp: 1 go on; 0 one face of the range box moved.
int checkRange(Model& m, int lastPlaneIndex, int planeIndex, double u, double v);
// engine/range.cpp: 1 when every face of the box lies within its limit
// (faces exactly at it pass); else 0, with the fatal condition raised, or
// in a view computed ahead the view abandoned.
int checkRangeLimits(Model& m);

// engine/sample.cpp: the free grid points of the plane times gridStep cubed.
double sampleArea(Model& m);

// engine/sample.cpp: 0.0 + cell + cell + ... with `count` terms, rounded after
// every addition exactly as the additions one by one would be; its cost does
// not grow with count.
double repeatedSum(double cell, long long count);

// engine/sweep.cpp: one whole view; returns 1, or 0 after a fatal condition.
int sweepView(Model& m);

// engine/sweep.cpp: what a plane or view computed apart from the files
// starts from: the run's control values, atoms, view and angle tables of m,
// untouched atom states.
void copyRunInto(Model& w, const Model& m);
// engine/sweep.cpp: the marks and drawing extent of what was computed apart
// into m, with the comparisons of the writes in order: an outline mark
// (state 1) wins, a covered mark (2) only over an untouched atom; an extent
// moves only past the value held.
void mergeAtomMark(Model& m, int atom, int state);
void mergeDrawBox(Model& m, const double drawBox[4]);

// engine/record.cpp: the result record, when the model keeps one. A plane's
// detail is begun afresh by every computation of it and taken once the sweep
// takes the plane; a view is begun once its axes are set and ended after its
// last plane. recordRangeMove compares the box with `before` (u min, u max,
// v min, v max, w min, w max) after a trace that moved a face.
void beginPlaneRecord(Model& m);
void recordArc(Model& m, int circle, int startDeg, int endDeg);
void recordFreeRun(Model& m, int line, int firstPoint, int count);
void recordCircles(Model& m);
void takePlaneRecord(Model& m, double volumeBefore);
void beginViewRecord(Model& m, ovira::View& view);
void endViewRecord(Model& m);
void recordRangeMove(Model& m, const double before[6]);
