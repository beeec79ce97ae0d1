// The results table of a batch: one row per structure (and per step where a
// run holds several), gathered from each run folder's own files (ovira.json
// of ovira-report, prep.json of ovira-prep, pores.json of ovira-pores,
// result.json of the batch), written
// as OUT_DIR/results.csv and OUT_DIR/results.jsonl (docs/results-table.md).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>  // the cells of a row

#include "batch/manifest.h"

namespace batch {

// 2: the quantities of a cavity (cavity_status, accessible_volume,
// occupiable_volume, probe, cap, windows); a row that is no cavity leaves
// every volume column empty and gives counted_volume_not_a_cavity.
// 3: a checked run's cap (cavity_status capped, its cap), windows the
// number of the cap's windows, pore_limiting_diameter the largest's diameter.
constexpr int TableSchema = 3;

// The table's columns, in order (the CSV header).
const std::vector<std::string>& tableColumns();
// Those of a batch run with --pores: the structure, its status and the
// pore descriptors of ovira-pores's document.
const std::vector<std::string>& poreTableColumns();

struct Row {
    nlohmann::json cells = nlohmann::json::object();  // column -> value (null: none)
};

struct Table {
    bool pores = false;  // the columns: poreTableColumns(), else tableColumns()
    const std::vector<std::string>& columns() const { return pores ? poreTableColumns() : tableColumns(); }
    std::vector<Row> rows;
    // Fields a run's files did not have, with how many runs lacked them:
    // the cells stay empty and --collect says so once per field.
    std::map<std::string, int> missing;
    int ok = 0, failed = 0, notEnclosed = 0, pending = 0;
};

Table gatherTable(const Manifest& manifest);

std::string csvText(const Table& table);
std::string jsonlText(const Table& table);

// Writes both files atomically; throws companion::Failure (the old files stay).
void writeTable(const Manifest& manifest, const Table& table);

}  // namespace batch
