// Pictures of a run: one SVG per view drawn from the drawing's own records
// (outline arcs, structure markers and bonds, the clip circle), with the
// title, the view axes, a scale bar and the volume with its status; an SVG
// plot of every plane's free area against w; PNG through Ghostscript on the
// drawing itself.
#pragma once

#include <string>
#include <vector>

#include "report/report.h"
#include "report/run_files.h"

namespace report {

// The SVG text of one view (`view` indexes drawing.views and report.views).
std::string viewSvg(const Drawing& drawing, const Report& report, size_t view);

// The area plot of all views: counted and exact area against w.
std::string areaPlotSvg(const Report& report);

// Writes ovira-view<N>.svg for every view and ovira-areas.svg into the run
// folder (atomically); returns the names written.
std::vector<std::string> writeSvgs(const Drawing& drawing, const Report& report);

// Renders view N of RUN_DIR/ovira.ps to RUN_DIR/ovira-view<N>.png with
// Ghostscript (gs must be on the PATH); throws companion::Failure.
std::string writePng(const std::string& runDir, int view, int dpi = 150);

}  // namespace report
