// Pictures of a run: per view one figure laid out once from the drawing's
// parsed records (outline arcs, structure markers and bonds, the clip
// circle) and the chords of the caps that close it (a checked run's
// windows, Report::windows) with the title, the view axes, the volume with its status, a
// legend and a scale bar in Å, written as SVG and as a fresh PostScript of
// our own that Ghostscript renders to PNG; an SVG plot of every plane's free
// area against w. No text of ovira.ps is ever copied into a picture.
#pragma once

#include <string>
#include <vector>

#include "report/report.h"
#include "report/run_files.h"

namespace report {

// Where the cap of a window (a disc in the run's frame, WindowReport's
// runCentre, runNormal, capRadius) meets the plane w of a view whose model
// axes are u, v, w: nothing, a chord from (u1, v1) to (u2, v2), or, for a
// disc that lies in the plane (its normal along w, its centre within 1e-6),
// its rim, the circle (u1, v1) of radius r. A plane that only touches the
// disc's rim meets it in nothing.
struct CapSection {
    enum Kind { None, Chord, Rim } kind = None;
    double u1 = 0, v1 = 0, u2 = 0, v2 = 0, r = 0;
};
CapSection capSection(const WindowReport& window, int axisU, int axisV, int axisW, double w);

// How long Ghostscript may take over the picture of a view of `elements`
// drawn elements before it is stopped: a minute, a millisecond more per
// element (it draws about 6000 a second at 150 dpi), at most ten minutes.
double pngSeconds(size_t elements);

// The SVG text of one view (`view` indexes drawing.views and report.views).
// Throws companion::Failure when a record holds a number that is not finite.
std::string viewSvg(const Drawing& drawing, const Report& report, size_t view);

// The same figure as an EPS of our own: a fixed prolog, then every element
// re-emitted from its numbers. Throws as viewSvg.
std::string viewPostScript(const Drawing& drawing, const Report& report, size_t view);

// The area plot of all views: counted and exact area against w.
std::string areaPlotSvg(const Report& report);

// Writes ovira-view<N>.svg for every view and ovira-areas.svg into the run
// folder (atomically); returns the names written.
std::vector<std::string> writeSvgs(const Drawing& drawing, const Report& report);

// PNG bytes of `postscript` (an EPS, cropped to its bounding box) from
// Ghostscript (gs on the PATH). Ghostscript runs with -dSAFER in a fresh
// private folder that is its working and temporary folder, with a clean
// environment (no GS_OPTIONS, GS_LIB), in a process group of its own that
// is killed after `seconds`. `what` names the picture in messages. Throws
// companion::Failure: gs missing, an error of the PostScript, the bound.
std::string renderPng(const std::string& postscript, int dpi, double seconds, const std::string& what);

// Writes ovira-view<N>.png for every view from viewPostScript; the names.
std::vector<std::string> writePngs(const Drawing& drawing, const Report& report, int dpi = 150);

}  // namespace report
