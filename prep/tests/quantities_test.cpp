// The quantities of a cavity end to end (ovira-prep --run, prep.json,
// ovira-report's ovira.json): the accessible volume is the exact run's, the
// occupiable volume is checked against an independent Monte Carlo measure
// and against a ball, whose occupiable volume is known exactly; a
// clipping sphere that bounds the region makes it "clipped".
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "occupiable_model.h"
#include "prep_test_util.h"

namespace {

using namespace preptest;
using Json = nlohmann::json;

Json readJson(const std::string& path) { return Json::parse(companion::readText(path)); }

const char* const QUANTITY_KEYS[] = {"status", "accessible_volume", "occupiable_volume", "probe", "cap", "windows"};

// The host atoms of a prepared run as the spheres the probe's centre stays out of.
std::vector<Ball> inflatedHosts(const Json& prep) {
    std::vector<Ball> balls;
    for (const Json& a : prep["atoms"])
        if (a["role"] == "host") {
            auto p = a["position"].get<std::array<double, 3>>();
            balls.push_back({gemmi::Position(p[0], p[1], p[2]), a["radius"].get<double>()});
        }
    return balls;
}

gemmi::Position originOf(const Json& prep) {
    auto o = prep["frame"]["origin"].get<std::array<double, 3>>();
    return gemmi::Position(o[0], o[1], o[2]);
}

}  // namespace

TEST(Quantities, AtProbeZeroBothVolumesAreTheExactRunsInEveryOutput) {
    TempDir dir;
    Ran r = prepCli(dir, {c60Cml(), "-o", "c60", "--run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Json run = readJson(dir / "c60/prep.json")["run"];
    const Json& attempt = run["attempts"].back();
    for (const char* key : QUANTITY_KEYS) EXPECT_TRUE(run["result"].contains(key)) << key;
    EXPECT_EQ(run["result"]["status"], "enclosed");
    EXPECT_EQ(run["result"]["accessible_volume"], attempt["volume"]);  // the log's volume, the last view's
    EXPECT_EQ(run["result"]["occupiable_volume"], attempt["volume"]);
    EXPECT_EQ(run["result"]["cap"], "none");
    EXPECT_EQ(run["result"]["windows"], Json::array());
    for (const Json& view : attempt["views"]) {
        SCOPED_TRACE(view.dump());
        EXPECT_EQ(view["accessible_volume"], view["volume"]);
        EXPECT_EQ(view["occupiable_volume"], view["volume"]);
    }
    // ovira-report on the folder reads the probe from prep.json and says the same.
    Ran report = runIn(dir / "c60", OVIRA_REPORT_BINARY, {"."});
    ASSERT_EQ(report.status, 0) << report.err;
    Json ovira = readJson(dir / "c60/ovira.json");
    EXPECT_EQ(ovira["schema_version"], 3);
    for (const char* key : QUANTITY_KEYS) EXPECT_EQ(ovira["result"][key], run["result"][key]) << key;
}

// C60 at probe 0.5: the probe's centre reaches a small round region, its
// balls fill most of the van der Waals cavity. The grid's dilation falls
// short by a layer thinner than the step, so it rises towards the true
// value as the step falls; --steps extrapolates it there.
TEST(Quantities, OccupiableVolumeOfC60ConvergesToAnIndependentMonteCarlo) {
    TempDir dir;
    Ran r = prepCli(dir, {c60Cml(), "--probe", "0.5", "--view", "z", "--steps", "0.1,0.05,0.025", "-o", "c60", "--run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("occupiable volume (probe 0.5):"), std::string::npos) << r.out;
    Json prep = readJson(dir / "c60/prep.json");
    // The spheres as run (radius + 0.5); the cavity lies within 2 of the centre, the outside beyond 5.
    Estimate mc = occupiableMonteCarlo(inflatedHosts(prep), originOf(prep), 3.0, 0.5, 400000, 7);
    ASSERT_LT(mc.sigma, 0.005 * mc.volume);
    const Json& occupiable = prep["run"]["convergence"]["occupiable"];
    ASSERT_EQ(occupiable["rows"].size(), 3u);
    double previous = 0;
    for (const Json& row : occupiable["rows"]) {  // coarse to fine
        SCOPED_TRACE(row.dump());
        const double v = row["volume"];
        EXPECT_GT(v, previous);
        EXPECT_LT(v, mc.volume + 3 * mc.sigma);
        previous = v;
    }
    EXPECT_NEAR(previous, mc.volume, 0.02 * mc.volume) << "finest step against Monte Carlo " << mc.volume;
    EXPECT_TRUE(occupiable["extrapolated"].get<bool>());
    EXPECT_NEAR(occupiable["value"].get<double>(), mc.volume, 3 * mc.sigma + 0.005 * mc.volume);
    EXPECT_GT(occupiable["error"].get<double>(), 0.0);
    // The result takes the extrapolated volumes; the accessible one is the exact runs'.
    const Json& result = prep["run"]["result"];
    EXPECT_EQ(result["occupiable_volume"], occupiable["value"]);
    EXPECT_EQ(result["accessible_volume"], prep["run"]["convergence"]["value"]);
    EXPECT_EQ(result["probe"], 0.5);
    EXPECT_LT(result["accessible_volume"].get<double>(), result["occupiable_volume"].get<double>());
}

// A clipping sphere of radius 1 inside C60's accessible region (about 1.4
// across at probe 0.5): the probe's centre fills the sphere, its balls the
// sphere 0.5 larger. The status says the clip made the cavity.
TEST(Quantities, AClippedBallIsOccupiedOutToTheProbeAndCalledClipped) {
    TempDir dir;
    Cage c60 = readCage(c60Cml());
    char clip[128], box[160];
    const gemmi::Position& c = c60.centre;
    std::snprintf(clip, sizeof clip, "%.6f,%.6f,%.6f,1.0", c.x, c.y, c.z);
    std::snprintf(box, sizeof box, "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f", c.x - 1.3, c.x + 1.3, c.y - 1.3, c.y + 1.3, c.z - 1.3,
                  c.z + 1.3);
    Ran r = prepCli(dir, {c60Cml(), "--probe", "0.5", "--clip-sphere", clip, "--box", box, "--view", "z", "--steps",
                          "0.1,0.05,0.025", "-o", "ball", "--run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Json run = readJson(dir / "ball/prep.json")["run"];
    for (const Json& a : run["attempts"]) EXPECT_EQ(a["status"], "clipped") << a.dump();
    EXPECT_EQ(run["result"]["status"], "clipped");
    const double ball = 4.0 / 3.0 * M_PI, probeBall = 4.0 / 3.0 * M_PI * 1.5 * 1.5 * 1.5;
    EXPECT_NEAR(run["result"]["accessible_volume"].get<double>(), ball, 0.005 * ball);
    EXPECT_NEAR(run["result"]["occupiable_volume"].get<double>(), probeBall, 0.005 * probeBall);
    // Each step alone, within the grid's layer of the step's order.
    for (const Json& row : run["convergence"]["occupiable"]["rows"]) {
        SCOPED_TRACE(row.dump());
        EXPECT_NEAR(row["volume"].get<double>(), probeBall, 0.5 * row["step"].get<double>() * 4 * M_PI * 1.5 * 1.5);
    }
}

// A host-guest complex as database exports write it: C60 inside C240, the
// guest residue GST at occupancy 0.00. --guest GST reads the guest back
// (and says so); the cavity is C240's, whatever the guest's size, and the
// same as with a point guest at its centre. At another occupancy below 0.5
// the guest stays out, and the message counts its sites.
TEST(GuestsOfOccupancyZero, AResidueOfOccupancyZeroIsReadBackAsTheGuests) {
    TempDir dir;
    Cage host = readCage(std::string(FULLERENE_DIR) + "/C240.cml"), guest = readCage(c60Cml());
    auto pdb = [&](double guestOccupancy) {
        std::string text;
        char line[96];
        int n = 1;
        for (const gemmi::Position& p : host.atoms) {
            std::snprintf(line, sizeof line, "HETATM%5d  C   HST A   1    %8.3f%8.3f%8.3f%6.2f%6.2f           C\n", n++, p.x,
                          p.y, p.z, 1.0, 0.0);
            text += line;
        }
        for (const gemmi::Position& p : guest.atoms) {
            gemmi::Position q = p - guest.centre + host.centre;
            std::snprintf(line, sizeof line, "HETATM%5d  C   GST B   2    %8.3f%8.3f%8.3f%6.2f%6.2f           C\n", n++, q.x,
                          q.y, q.z, guestOccupancy, 0.0);
            text += line;
        }
        return text + "END\n";
    };
    dir.write("complex.pdb", pdb(0.0));
    Ran r = prepCli(dir, {"complex.pdb", "--guest", "GST", "-o", "complex", "--run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("warning: --guest GST: 60 sites of occupancy 0 throughout their residue read as the guests"),
              std::string::npos)
        << r.err;
    Json prep = readJson(dir / "complex/prep.json");
    EXPECT_EQ(prep["guests"]["atoms"].size(), 60u);
    EXPECT_EQ(prep["source"]["disorder"]["guests_of_occupancy_0"], 60);
    EXPECT_EQ(prep["source"]["disorder"]["sites_left_out"], 0);
    EXPECT_EQ(prep["run"]["result"]["status"], "enclosed");
    Ran point = prepCli(dir, {"complex.pdb", "--guest-at", pointText(host.centre), "-o", "point", "--run"});
    ASSERT_EQ(point.status, 0) << point.out << point.err;
    EXPECT_EQ(prep["run"]["result"]["accessible_volume"],
              readJson(dir / "point/prep.json")["run"]["result"]["accessible_volume"]);
    // Without --guest naming them, the sites stay out (they are no walls).
    EXPECT_EQ(readJson(dir / "point/prep.json")["source"]["disorder"]["sites_left_out"], 60);

    dir.write("quarter.pdb", pdb(0.25));
    Ran quarter = prepCli(dir, {"quarter.pdb", "--guest", "GST", "-o", "quarter"});
    EXPECT_EQ(quarter.status, 1);
    EXPECT_NE(quarter.err.find("error: --guest GST matches no atom: 60 GST sites were left out for occupancy 0.25; "),
              std::string::npos)
        << quarter.err;
    EXPECT_FALSE(fs::exists(dir / "quarter"));
}
