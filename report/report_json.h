// ovira.json: the Report as JSON, in the layout of docs/ovira-json.md.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "report/report.h"

namespace report {

// 2: the quantities of docs/quantities.md (status, accessible_volume,
// occupiable_volume, probe, cap, windows) for the result and each view,
// and the status "clipped".
constexpr int OVIRA_JSON_SCHEMA_VERSION = 2;

// The quantities of a view or of the result: status, accessible_volume,
// occupiable_volume (null unless the status is a cavity's, or where the
// occupiable volume was not measured), probe, cap and windows.
nlohmann::json quantitiesJson(const ViewReport* view, Status status, double probe, const std::string& cap);

nlohmann::json reportJson(const Report& report);

// Writes RUN_DIR/ovira.json atomically.
void writeReportJson(const Report& report);

}  // namespace report
