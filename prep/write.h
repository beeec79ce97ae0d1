// The files of a prepared run: ovira.cnt and ovira.dat in ovira's fixed
// columns, and prep.json (docs/prep-json.md).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "prep/prepare.h"

namespace prep {

std::string controlFileText(const PreparedRun& run);
std::string structureFileText(const PreparedRun& run);
// prep.json with its fields in the order of docs/prep-json.md, and as text.
nlohmann::ordered_json prepJson(const PreparedRun& run);
std::string prepJsonText(const PreparedRun& run);
std::string prepJsonText(const nlohmann::ordered_json& json);

// A real in `width` columns with as many decimals (up to `decimals`) as
// leave at least one blank before it; throws when it cannot fit.
std::string fitReal(double value, int width, int decimals);

// Does ovira.cnt hold `step` as it is? Its field takes four decimals in
// seven columns: 0.0001 up to 9.9999, no finer digit.
bool controlFileHoldsStep(double step);

// Text for a line of ovira.cnt: control characters (a line end in a file
// name would start a new line) as blanks, cut to the 78 characters a line
// of ovira's holds.
std::string controlLineText(const std::string& text);

}  // namespace prep
