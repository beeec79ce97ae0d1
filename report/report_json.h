// ovira.json: the Report as JSON, in the layout of docs/ovira-json.md.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "report/report.h"

namespace report {

constexpr int OVIRA_JSON_SCHEMA_VERSION = 1;

nlohmann::json reportJson(const Report& report);

// Writes RUN_DIR/ovira.json atomically.
void writeReportJson(const Report& report);

}  // namespace report
