// The JSON document of one analysis (schema in docs/ovira-pores.md,
// schema_version 1) and the text a person reads. Formats only.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "pores/analyse.h"

namespace pores {

constexpr int SCHEMA_VERSION = 1;

nlohmann::json toJson(const PoreResult& r);

// The result as lines for a person: one quantity a line.
std::string toText(const PoreResult& r);

// A table of many results: a header line and one row each, columns
// aligned; a failed structure's row carries its error.
struct TableRow {
    std::string structure;
    const PoreResult* result = nullptr;  // none: failed
    std::string error;
};
std::string toTable(const std::vector<TableRow>& rows);

}  // namespace pores
