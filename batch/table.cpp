#include "batch/table.h"

#include <algorithm>
#include <filesystem>

#include "batch/worker.h"
#include "companion/files.h"
#include "companion/tool.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace batch {

namespace {

// A JSON file of the run folder, or null when absent or unreadable.
json readJson(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    try {
        return json::parse(companion::readText(path));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The value at a path of keys, or null when any step is missing.
const json& at(const json& j, std::initializer_list<const char*> keys) {
    static const json none;
    const json* node = &j;
    for (const char* key : keys) {
        if (!node->is_object() || !node->contains(key)) return none;
        node = &(*node)[key];
    }
    return *node;
}

// The axis a view's planes run along, from its "view" (1..3: x, y, z).
std::string viewLetter(const json& view) {
    const json& number = at(view, {"view"});
    if (number.is_number_integer() && number.get<int>() >= 1 && number.get<int>() <= 3)
        return std::string(1, "xyz"[number.get<int>() - 1]);
    return "";
}

// How many entries an array field has, or null.
json countOf(const json& j) { return j.is_array() ? json(j.size()) : json(nullptr); }

struct Gatherer {
    Table& table;
    void need(Row& row, const std::string& column, const json& value, const std::string& field) {
        row.cells[column] = value;
        if (value.is_null()) table.missing[field] += 1;
    }
};

}  // namespace

const std::vector<std::string>& tableColumns() {
    static const std::vector<std::string> columns = {
        "input", "run", "title", "status", "step", "cavity_status", "accessible_volume", "occupiable_volume",
        "probe", "cap", "windows", "pore_limiting_diameter", "counted_volume_not_a_cavity", "pocket_volume", "volume_x", "volume_y", "volume_z",
        "surface_area", "view_status", "largest_sphere_diameter", "lining_atoms", "atoms_cropped", "warnings",
        "run_time_s", "error"};
    return columns;
}

const std::vector<std::string>& poreTableColumns() {
    static const std::vector<std::string> columns = {
        "input", "run", "title", "status", "lcd", "pld", "pld_a", "pld_b", "pld_c", "pld_axis", "lifsp",
        "dimensionality", "channels", "pockets", "accessible_volume", "non_accessible_volume", "occupiable_volume",
        "non_accessible_occupiable_volume", "void_fraction", "non_accessible_void_fraction", "occupiable_fraction",
        "accessible_volume_per_gram", "accessible_surface_area", "non_accessible_surface_area",
        "accessible_surface_area_per_gram", "accessible_surface_area_per_volume", "density", "cell_volume", "atoms",
        "probe", "probe_name", "warnings", "run_time_s", "error"};
    return columns;
}

namespace {

// The columns of one unit's pores.json (ovira-pores's document): those of
// the table named as in the document, the cell's volume and the notes.
void gatherPores(Gatherer& g, Row& row, const json& pores) {
    static const char* const direct[] = {
        "lcd", "pld", "pld_a", "pld_b", "pld_c", "lifsp", "dimensionality", "channels", "pockets",
        "accessible_volume", "non_accessible_volume", "occupiable_volume", "non_accessible_occupiable_volume",
        "void_fraction", "non_accessible_void_fraction", "occupiable_fraction", "accessible_volume_per_gram",
        "accessible_surface_area", "non_accessible_surface_area", "accessible_surface_area_per_gram",
        "accessible_surface_area_per_volume", "density", "atoms", "probe"};
    for (const char* key : direct) g.need(row, key, at(pores, {key}), std::string("pores.json ") + key);
    // Null in the document when nothing passes, or no preset was named.
    row.cells["pld_axis"] = at(pores, {"pld_axis"});
    row.cells["probe_name"] = at(pores, {"probe_name"});
    g.need(row, "cell_volume", at(pores, {"cell", "volume"}), "pores.json cell.volume");
    row.cells["title"] = at(pores, {"name"});
    const json& notes = at(pores, {"notes"});
    if (notes.is_array() && !notes.empty()) row.cells["warnings"] = notes;
}

}  // namespace

Table gatherTable(const Manifest& m) {
    Table table;
    table.pores = m.pores;
    Gatherer g{table};
    for (size_t unit = 0; unit < m.unitCount(); ++unit) {
        const Entry& e = m.entryOf(unit);
        Outcome outcome = readOutcome(m, unit);
        Row row;
        for (const std::string& c : table.columns()) row.cells[c] = nullptr;
        row.cells["input"] = e.input;
        row.cells["run"] = m.unitDir(unit).substr(m.outDir.size() + 1);
        if (!m.steps.empty()) row.cells["step"] = std::stod(m.stepOf(unit));
        row.cells["status"] = outcome.status;
        if (outcome.status != StatusPending) row.cells["run_time_s"] = outcome.seconds;
        if (!outcome.error.empty()) row.cells["error"] = outcome.error;
        if (outcome.status == StatusPending)
            row.cells["error"] = "not finished: still queued or running, or its worker was killed; "
                                 "run the same ovira-batch command again to finish it";

        const bool ran = outcome.status == StatusOk || outcome.status == StatusNotEnclosed;
        if (m.pores) {
            json pores = ran ? readJson(m.runDir(unit) + "/" + PoresName) : json(nullptr);
            if (ran && pores.is_null()) table.missing[PoresName] += 1;
            if (!pores.is_null()) gatherPores(g, row, pores);
            if (outcome.status == StatusOk) table.ok += 1;
            else if (outcome.status == StatusFailed) table.failed += 1;
            else table.pending += 1;
            table.rows.push_back(row);
            continue;
        }
        json prep = readJson(m.runDir(unit) + "/prep.json");
        json report = ran ? readJson(m.runDir(unit) + "/ovira.json") : json(nullptr);
        if (ran && report.is_null()) table.missing["ovira.json"] += 1;
        const json& title = at(report, {"title"});
        row.cells["title"] = title.is_string() ? title : at(prep, {"settings", "title"});
        const json& step = at(report, {"step"});
        if (row.cells["step"].is_null()) row.cells["step"] = step.is_number() ? step : at(prep, {"settings", "step"});
        if (!prep.is_null()) {
            const json& spheres = at(prep, {"guests", "largest_empty_spheres"});
            if (spheres.is_array() && !spheres.empty())
                row.cells["largest_sphere_diameter"] = at(spheres[0], {"diameter"});
            g.need(row, "atoms_cropped", at(prep, {"cropping", "left_out"}), "prep.json cropping.left_out");
        }
        if (!report.is_null()) {
            // The result's quantities; a result that is no cavity has no
            // volumes here, only the volume it counted, in a column that says so.
            const json& result = at(report, {"result"});
            if (!result.is_object()) table.missing["ovira.json result"] += 1;
            const json& cavityStatus = at(result, {"status"});
            row.cells["cavity_status"] = cavityStatus;
            const bool cavity = at(result, {"cavity"}) == json(true);
            for (const char* key : {"accessible_volume", "occupiable_volume"})
                row.cells[key] = cavity ? at(result, {key}) : json(nullptr);
            for (const char* key : {"probe", "cap"}) row.cells[key] = at(result, {key});
            // The windows a cap closed, counted; the largest of them limits what passes into the cavity.
            const json& windows = at(result, {"windows"});
            row.cells["windows"] = countOf(windows);
            double largest = -1;
            if (windows.is_array())
                for (const json& w : windows)
                    if (at(w, {"diameter"}).is_number()) largest = std::max(largest, at(w, {"diameter"}).get<double>());
            row.cells["pore_limiting_diameter"] = cavity && largest >= 0 ? json(largest) : json(nullptr);
            if (!cavity) row.cells["counted_volume_not_a_cavity"] = at(report, {"log_volume"});
            // A pocket is no cavity, but its dent under the large probe has a volume of its own.
            if (cavityStatus == json("pocket")) row.cells["pocket_volume"] = at(result, {"accessible_volume"});
            const json& views = at(report, {"views"});
            if (!views.is_array()) table.missing["ovira.json views"] += 1;
            std::map<std::string, std::string> byView;  // x, y, z in this order
            if (views.is_array()) {
                for (const json& view : views) {
                    std::string letter = viewLetter(view);
                    if (letter.empty()) continue;
                    const json& status = at(view, {"status"});
                    // A capped view's volume is its capped region's; the engine's own spills through the windows.
                    const bool capped = status == json("capped");
                    if (cavity)
                        g.need(row, "volume_" + letter, at(view, {capped ? "accessible_volume" : "volume"}),
                               capped ? "ovira.json views[].accessible_volume" : "ovira.json views[].volume");
                    if (status.is_string()) byView[letter] = status.get<std::string>();
                }
            }
            std::string statuses;
            for (const auto& [letter, status] : byView)
                statuses += (statuses.empty() ? "" : ";") + letter + "=" + status;
            if (!statuses.empty()) row.cells["view_status"] = statuses;
            // Null where no view measured it (not a cavity, or an ovira.json from before surfaces).
            const json& surface = at(report, {"surface_area"});
            if (surface.is_number()) row.cells["surface_area"] = surface;
            const json& warnings = at(report, {"warnings"});
            if (warnings.is_array() && !warnings.empty()) row.cells["warnings"] = warnings;
            g.need(row, "lining_atoms", countOf(at(report, {"outlined_atoms"})), "ovira.json outlined_atoms");
        }
        if (outcome.status == StatusOk) table.ok += 1;
        else if (outcome.status == StatusNotEnclosed) table.notEnclosed += 1;
        else if (outcome.status == StatusFailed) table.failed += 1;
        else table.pending += 1;
        table.rows.push_back(row);
    }
    return table;
}

namespace {

// A cell per RFC 4180: quoted ("" for a quote) when it holds a comma, a
// quote or a line end. A text cell that a spreadsheet would take for a
// formula (its first character one of = + - @, a tab or a carriage return)
// gets a ' in front and is quoted: the usual guard against formula
// injection. Numbers are written as they are (a negative one is no formula).
std::string csvCell(const json& value) {
    if (value.is_null()) return "";
    if (value.is_number()) return value.dump();
    std::string text;
    if (value.is_array()) {  // a list of messages: one cell, "; " between them
        for (const json& item : value)
            text += (text.empty() ? "" : "; ") + (item.is_string() ? item.get<std::string>() : item.dump());
    } else {
        text = value.is_string() ? value.get<std::string>() : value.dump();
    }
    const bool formula = !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
    if (formula) text.insert(0, 1, '\'');
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string csvText(const Table& table) {
    std::string text;
    const auto& columns = table.columns();
    for (size_t k = 0; k < columns.size(); ++k) text += (k ? "," : "") + columns[k];
    text += "\n";
    for (const Row& row : table.rows) {
        for (size_t k = 0; k < columns.size(); ++k) text += (k ? "," : "") + csvCell(row.cells.at(columns[k]));
        text += "\n";
    }
    return text;
}

std::string jsonlText(const Table& table) {
    std::string text;
    for (const Row& row : table.rows) {
        // Columns in table order, after the schema version.
        std::string line = "{\"schema_version\":" + std::to_string(TableSchema);
        for (const std::string& c : table.columns())
            line += "," + json(c).dump() + ":" + row.cells.at(c).dump(-1, ' ', false, json::error_handler_t::replace);
        text += line + "}\n";
    }
    return text;
}

void writeTable(const Manifest& m, const Table& table) {
    companion::writeAtomically(m.outDir + "/results.csv", csvText(table));
    companion::writeAtomically(m.outDir + "/results.jsonl", jsonlText(table));
}

}  // namespace batch
