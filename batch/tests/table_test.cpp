// The CSV table as a spreadsheet reads it: RFC 4180 quoting, and text cells
// that a spreadsheet would take for a formula written as text.
#include <nlohmann/json.hpp>

#include "batch/table.h"
#include "support.h"

using namespace batchtest;
using nlohmann::json;

namespace {

// The CSV line of a table of one row whose cells are `cells` (others empty).
std::string csvRow(const json& cells) {
    batch::Table table;
    batch::Row row;
    for (const std::string& column : batch::tableColumns()) row.cells[column] = nullptr;
    for (const auto& [column, value] : cells.items()) row.cells[column] = value;
    table.rows.push_back(row);
    return lines(batch::csvText(table)).at(1);
}

}  // namespace

TEST(CsvTable, TextThatASpreadsheetWouldRunIsWrittenAsText) {
    struct Case {
        std::string title, cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+2", "\"'+1+2\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"C60, in a cage", "\"C60, in a cage\""},
        {"say \"cage\"", "\"say \"\"cage\"\"\""},
        {"a=b-c", "a=b-c"},
        {"'quoted'", "'quoted'"},
    };
    const size_t titleColumn = 2;  // input,run,title,...
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string line = csvRow({{"title", c.title}});
        EXPECT_EQ(line, ",," + c.cell + std::string(batch::tableColumns().size() - titleColumn - 1, ','));
    }
    // Numbers stay numbers; a list of warnings is one text cell.
    EXPECT_EQ(csvRow({{"volume_x", -1.5}, {"warnings", {"=1+1", "view 3: open"}}}),
              ",,,,,,,,,,,,,,-1.5,,,,,,,,\"'=1+1; view 3: open\",,");
    // results.jsonl holds the text as it is.
    batch::Table table;
    batch::Row row;
    for (const std::string& column : batch::tableColumns()) row.cells[column] = nullptr;
    row.cells["title"] = "=1+2";
    table.rows.push_back(row);
    EXPECT_EQ(json::parse(batch::jsonlText(table))["title"], "=1+2");
}
