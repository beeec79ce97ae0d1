// The section viewer: one self-contained HTML page (script, style and data
// inline; it loads nothing) that steps through the planes of every view.
// The page is report/viewer_page.inc; the run goes into it as one JSON
// object (the layout is in docs/ovira-html.md).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "report/counted_points.h"
#include "report/report.h"

namespace report {

constexpr int VIEWER_DATA_SCHEMA_VERSION = 1;

// The page's data: per view its planes with their outline arcs, circles,
// clip circle, box and counted points; the volume and status; the atoms.
nlohmann::json viewerData(const Report& report, const CountedPoints& counted);

// The whole page with the data in it.
std::string viewerPage(const Report& report, const CountedPoints& counted);

}  // namespace report
