// ovira.json: the Report as JSON, in the layout of docs/ovira-json.md.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "report/report.h"

namespace report {

// 2: the quantities of docs/quantities.md (status, accessible_volume,
// occupiable_volume, probe, cap, windows) for the result and each view,
// and the status "clipped". 3: a checked run's cap taken from prep.json
// (statuses capped and pocket, the cap, its windows, the result's
// pore_limiting_diameter, cap_measured).
constexpr int OVIRA_JSON_SCHEMA_VERSION = 3;

// The quantities of a view or of the result: status, accessible_volume,
// occupiable_volume (null unless the status is a cavity's, or where the
// occupiable volume was not measured), probe, cap and `windows`, those
// of the cap that close it (diameter, centre, rim_atoms).
nlohmann::json quantitiesJson(const ViewReport* view, Status status, double probe, const std::string& cap,
                              const std::vector<WindowReport>& windows = {});

nlohmann::json reportJson(const Report& report);

// Writes RUN_DIR/ovira.json atomically.
void writeReportJson(const Report& report);

}  // namespace report
