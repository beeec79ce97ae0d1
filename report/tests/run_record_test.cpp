// A checked run's record in prep.json read back onto the report of the same
// run: which records are this run's, and what ovira.json and the summary
// then say of a capped view.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "report/report_json.h"
#include "report/run_record.h"
#include "report/summary.h"

using nlohmann::json;

namespace {

// Two views that escape through the windows, as the exact run judges them.
report::Report escapedRun() {
    report::Report r;
    r.step = 0.2;
    r.outputsCompared = r.logMatches = r.drawingMatches = true;
    for (int view : {3, 2}) {
        report::ViewReport v;
        v.view = view;
        v.status = report::Status::Escaped;
        v.volume = 9067.999999999667 + view;
        v.hasSurface = true;
        v.surfaceArea = 10;
        r.views.push_back(v);
    }
    return r;
}

json window(double diameter, double x) {
    return {{"diameter", diameter}, {"centre", {x, 0.5, 0.25}}, {"rim_atoms", {"O1", "Si1"}}, {"cap_area", 1.0}};
}

// The record prep.json holds for escapedRun() capped at two windows.
json record() {
    json views = json::array();
    for (int view : {3, 2})
        views.push_back({{"view", view}, {"status", "capped"}, {"volume", 9067.999999999667 + view},
                         {"accessible_volume", 159.957 + view}, {"reason", "closed by the caps"},
                         {"windows", view == 3 ? json{window(2.5, 1)} : json{window(2.5, 1), window(2.1, -1)}}});
    json attempt = {{"step", 0.2}, {"folder", "."}, {"cap", "windows"}, {"views", views},
                    {"windows", {window(2.5, 1), window(2.1, -1)}}};
    return {{"schema_version", 1}, {"run", {{"cap", {{"how", "windows"}, {"measured", "on the run's counted points"}}},
                                            {"attempts", {attempt}}}}};
}

}  // namespace

TEST(RunRecord, ACappedRecordOfThisRunGivesEveryOutputItsCap) {
    report::Report r = escapedRun();
    ASSERT_TRUE(report::applyRunRecord(r, record().dump()));
    EXPECT_EQ(r.status(), report::Status::Capped);
    EXPECT_TRUE(r.allCavities());
    EXPECT_TRUE(r.warnings.empty());
    const json j = report::reportJson(r);
    EXPECT_EQ(j["result"]["status"], "capped");
    EXPECT_EQ(j["result"]["accessible_volume"], 159.957 + 2);  // the last view's, as the log's
    EXPECT_EQ(j["result"]["cap"], "windows");
    EXPECT_EQ(j["result"]["pore_limiting_diameter"], 2.5);
    EXPECT_EQ(j["result"]["windows"],
              json::parse(R"([{"diameter":2.5,"centre":[1,0.5,0.25],"rim_atoms":["O1","Si1"]},
                              {"diameter":2.1,"centre":[-1,0.5,0.25],"rim_atoms":["O1","Si1"]}])"));
    EXPECT_EQ(j["cap_measured"], "on the run's counted points");
    // Each view its own closing windows; its engine volume kept; no surface on the caps measured.
    EXPECT_EQ(j["views"][0]["windows"].size(), 1u);
    EXPECT_EQ(j["views"][1]["windows"].size(), 2u);
    EXPECT_EQ(j["views"][0]["volume"], 9067.999999999667 + 3);
    EXPECT_TRUE(j["views"][0]["surface_area"].is_null());
    const std::string text = report::summaryText(r, false);
    EXPECT_NE(text.find("volume    162.957  capped"), std::string::npos) << text;
    EXPECT_NE(text.find("closed at 2 windows, the largest 2.50 across; the exact run counted 9070.000 without the cap"),
              std::string::npos) << text;
}

TEST(RunRecord, ARecordOfAnotherRunChangesNothing) {
    struct Case {
        const char* name;
        void (*change)(report::Report&, json&);
        const char* warning;  // empty: none
    } cases[] = {
        {"outputs not the run's", [](report::Report& r, json&) { r.logMatches = false; }, "not what the inputs give"},
        {"a drawing not the run's", [](report::Report& r, json&) { r.drawingMatches = false; }, "not what the inputs give"},
        {"another step", [](report::Report&, json& p) { p["run"]["attempts"][0]["step"] = 0.1; }, "none of its attempts"},
        {"a view's volume off by one ulp",
         [](report::Report& r, json&) { r.views[1].volume = std::nextafter(r.views[1].volume, 1e9); }, "none of its attempts"},
        {"a view fewer", [](report::Report& r, json&) { r.views.pop_back(); }, "none of its attempts"},
        {"no cap", [](report::Report&, json& p) { p["run"]["attempts"][0]["cap"] = "none"; }, ""},
        {"no checked run", [](report::Report&, json& p) { p.erase("run"); }, ""},
        {"not JSON", [](report::Report&, json& p) { p = "{"; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report::Report r = escapedRun();
        json prep = record();
        c.change(r, prep);
        const std::string text = prep.is_string() ? prep.get<std::string>() : prep.dump();
        EXPECT_FALSE(report::applyRunRecord(r, text));
        EXPECT_EQ(r.status(), report::Status::Escaped);
        EXPECT_EQ(r.cap, "none");
        EXPECT_TRUE(r.windows.empty());
        for (const report::ViewReport& v : r.views) EXPECT_TRUE(v.hasSurface && !v.hasQuantities && v.windows.empty());
        if (*c.warning) {
            ASSERT_EQ(r.warnings.size(), 1u);
            EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << r.warnings[0];
        } else {
            EXPECT_TRUE(r.warnings.empty());
        }
    }
}
