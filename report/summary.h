// The lines ovira-report prints: one per view with its volume and status
// (the status in colour when asked), the log's volume, the views' spread.
#pragma once

#include <string>

#include "report/report.h"

namespace report {

std::string summaryText(const Report& report, bool colour);

}  // namespace report
