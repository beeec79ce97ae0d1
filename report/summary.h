// The lines ovira-report prints: one per view with its volume and status
// (the status in colour when asked; with a probe, a cavity's accessible and
// occupiable volumes under it), the log's volume, the views' spread.
#pragma once

#include <string>

#include "report/report.h"

namespace report {

std::string summaryText(const Report& report, bool colour);

}  // namespace report
