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

// The record of a run whose views were measured over their capped region
// (or a pocket's dent): surfaces, each atom's share, the caps' part and
// the atoms that line it.
TEST(RunRecord, SurfacesAndLiningOfTheCappedRegionAreTakenFromTheRecord) {
    struct Case {
        const char* name;
        const char* status;       // of both views
        double resultStep;        // the record's result: its step
        bool liningTaken;
        bool quoted;              // ovira.json's result gives the volume
    };
    const Case cases[] = {
        {"capped", "capped", 0.2, true, true},
        {"a pocket's dent", "pocket", 0.2, true, true},
        {"the result is another step's", "capped", 0.1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report::Report r = escapedRun();
        r.probe = 0.5;
        // The exact run's lining: four atoms of radius 2 (the run's, with the probe).
        for (int n = 1; n <= 4; ++n) {
            report::AtomReport a;
            a.number = n;
            a.name = "C" + std::to_string(n);
            a.radius = 2.0;
            r.outlined.push_back(a);
        }
        json prep = record();
        for (json& v : prep["run"]["attempts"][0]["views"]) {
            v["status"] = c.status;
            v["surface_area"] = 30.0;
            v["cap_surface_area"] = 4.0;
            v["atom_areas"] = {{{"number", 2}, {"area", 10.0}}, {{"number", 3}, {"area", 20.0}}};
        }
        prep["run"]["result"] = {{"step", c.resultStep}, {"lining", "region"},
                                 {"lining_atoms", {{{"number", 2}, {"area", 10.0}}, {{"number", 3}, {"area", 20.0}}}}};
        ASSERT_TRUE(report::applyRunRecord(r, prep.dump()));
        const json j = report::reportJson(r);
        for (const json& v : j["views"]) {
            EXPECT_EQ(v["surface_area"], 30.0);
            EXPECT_EQ(v["cap_surface_area"], 4.0);
            EXPECT_EQ(v["atom_areas"].size(), 2u);
            // On the atoms' own radii: each share × ((2 − 0.5) / 2)².
            EXPECT_DOUBLE_EQ(v["molecular_contact_area"].get<double>(), 30.0 * 0.75 * 0.75);
        }
        EXPECT_EQ(j["surface_area"], 30.0);
        EXPECT_EQ(j["result"]["status"], c.status);
        EXPECT_EQ(j["result"]["cavity"], std::string(c.status) == "capped");
        EXPECT_EQ(j["result"]["accessible_volume"], 159.957 + 2) << "the last view's, cavity or pocket";
        if (c.liningTaken) {
            ASSERT_EQ(j["outlined_atoms"].size(), 2u);
            EXPECT_EQ(r.outlined[0].number, 2);
            EXPECT_EQ(r.outlined[1].area, 20.0);
        } else {
            EXPECT_EQ(j["outlined_atoms"].size(), 4u) << "a lining of another step is not this run's";
        }
    }
}
