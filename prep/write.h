// The files of a prepared run: ovira.cnt and ovira.dat in ovira's fixed
// columns, and prep.json (docs/prep-json.md).
#pragma once

#include <string>

#include "prep/prepare.h"

namespace prep {

std::string controlFileText(const PreparedRun& run);
std::string structureFileText(const PreparedRun& run);
std::string prepJsonText(const PreparedRun& run);

// A real in `width` columns with as many decimals (up to `decimals`) as
// leave at least one blank before it; throws when it cannot fit.
std::string fitReal(double value, int width, int decimals);

}  // namespace prep
