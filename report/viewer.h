// The section viewer: one self-contained HTML page (script, style and data
// inline; it loads nothing) that steps through the planes of every view.
// The page is report/viewer_page.inc; the run goes into it as one JSON
// object (the layout is in docs/ovira-html.md).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/counted_points.h"
#include "report/report.h"

namespace report {

constexpr int VIEWER_DATA_SCHEMA_VERSION = 1;

// The page's data: per view its planes with their outline arcs, circles,
// clip circle, box, counted points and the chords of the caps that close
// it; the volume and status; the atoms; the windows. cappedRegion[k] says
// that view k's planes hold its capped region (a checked run's, put on the
// planes by the caller) instead of the exact run's counted points.
nlohmann::json viewerData(const Report& report, const CountedPoints& counted, const std::vector<bool>& cappedRegion = {});

// The whole page with the data in it.
std::string viewerPage(const Report& report, const CountedPoints& counted, const std::vector<bool>& cappedRegion = {});

// JSON for a script element: every '<' written as \u003c, so that no text
// of the data (a title, a label) can close the element.
std::string scriptJson(const nlohmann::json& data);

// `page` with its one "/*OVIRA_DATA*/null" replaced by scriptJson(data).
std::string withData(std::string page, const nlohmann::json& data);

}  // namespace report
