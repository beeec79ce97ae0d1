// What a capped cavity and a pocket measure, end to end through ovira-prep
// --run (and ovira-report on its folder): the lining atoms are those that
// bound the capped region, its contact surface is measured over that region
// with the caps' part beside it, and a pocket's dent has a volume that
// converges on the closed form of a groove between two spheres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "cages_support.h"
#include "hosts_support.h"

namespace {

using namespace hoststest;

P position(const Json& atom) { return {atom["position"][0].get<double>(), atom["position"][1].get<double>(), atom["position"][2].get<double>()}; }

// prep.json's atoms by ovira's number.
std::map<int, Json> atomsByNumber(const Json& prep) {
    std::map<int, Json> atoms;
    for (const Json& a : prep["atoms"]) atoms[a["number"].get<int>()] = a;
    return atoms;
}

TEST(CappedQuantities, SodaliteCageIsLinedByItsOwnWallAndMeasuredOverItsCaps) {
    // The zeolite recipe: oxygen 1.32, silicon buried (0.01), no probe;
    // the cage is capped at its rings. A sodalite cage has 24 T and 36 O
    // atoms; with silicon buried inside the oxygens only the 36 oxygens
    // line it. The exact run escapes through the rings and outlines the
    // whole block (360 atoms).
    testing_support::ScratchDir dir;
    Prepped p = prepRun(dir, {std::string(ZEOLITE_DIR) + "/SOD.cif", "--guest", "auto", "--radius", "O=1.32", "--radius",
                              "Si=0.01", "--run"});
    ASSERT_EQ(p.ran.status, 0) << p.ran.stderrText;
    const Json& result = p.prep["run"]["result"];
    ASSERT_EQ(result["status"], "capped");
    EXPECT_EQ(result["lining"], "region");
    const std::map<int, Json> atoms = atomsByNumber(p.prep);
    const P centre{p.prep["frame"]["origin"][0].get<double>(), p.prep["frame"]["origin"][1].get<double>(),
                   p.prep["frame"]["origin"][2].get<double>()};
    // Each oxygen of the cage by its distance from the cage's centre: the
    // two kinds of oxygen of its wall (on the 4-rings' and 6-rings' edges).
    std::map<long, std::vector<double>> shareByShell;
    double sum = 0;
    for (const Json& l : result["lining_atoms"]) {
        const Json& a = atoms.at(l["number"].get<int>());
        EXPECT_EQ(a["element"], "O") << a;
        const double d = dist(position(a), centre);
        EXPECT_LT(d, 5.0) << "an atom beyond the cage's wall: " << a;
        shareByShell[std::lround(d * 10)].push_back(l["area"].get<double>());
        sum += l["area"].get<double>();
    }
    EXPECT_EQ(result["lining_atoms"].size(), 36u);
    // Atoms the cage's symmetry maps onto each other hold the same share
    // (one test point per piece of arc gave 0.8 to 18 Å² to one orbit).
    for (const auto& [shell, shares] : shareByShell) {
        SCOPED_TRACE("oxygens at " + std::to_string(shell / 10.0) + " from the centre");
        const auto [low, high] = std::minmax_element(shares.begin(), shares.end());
        EXPECT_LT(*high - *low, 0.1 * *high);
    }
    EXPECT_NEAR(sum, result["surface_area"].get<double>(), 1e-9 * sum);
    // More than the wall shows to its centre, less than its atoms' whole free surface.
    const std::vector<std::array<double, 4>> balls = hostBalls(p.prep);
    const std::vector<Cap> caps = capsOf(result);
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    double seenFromCentre = 0, free = 0;
    for (const Json& l : result["lining_atoms"]) {
        const Json& a = atoms.at(l["number"].get<int>());
        const P c = position(a);
        const double r = a["radius"].get<double>();
        const int samples = 1500;
        int seen = 0, open = 0;
        for (int s = 0; s < samples; ++s) {
            P d{normal(random), normal(random), normal(random)};
            const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const P q{c[0] + r * 1.000001 * d[0] / n, c[1] + r * 1.000001 * d[1] / n, c[2] + r * 1.000001 * d[2] / n};
            bool inside = false, hidden = false;
            for (const auto& b : balls) {
                const P bc{b[0], b[1], b[2]};
                inside = inside || dist(q, bc) < b[3];
                // The segment q -> centre against the ball.
                double t = 0, dd = 0;
                for (int k = 0; k < 3; ++k) t += (bc[k] - q[k]) * (centre[k] - q[k]), dd += (centre[k] - q[k]) * (centre[k] - q[k]);
                t = std::max(0.0, std::min(1.0, t / dd));
                const P f{q[0] + t * (centre[0] - q[0]), q[1] + t * (centre[1] - q[1]), q[2] + t * (centre[2] - q[2])};
                hidden = hidden || dist(f, bc) < b[3] - 1e-9;
            }
            if (inside) continue;
            ++open;
            bool cut = false;
            for (const Cap& cap : caps) {
                double sp = 0, sq = 0;
                for (int k = 0; k < 3; ++k) sp += (q[k] - cap.centre[k]) * cap.normal[k], sq += (centre[k] - cap.centre[k]) * cap.normal[k];
                if ((sp < 0) == (sq < 0)) continue;
                const double f = sp / (sp - sq);
                const P x{q[0] + f * (centre[0] - q[0]), q[1] + f * (centre[1] - q[1]), q[2] + f * (centre[2] - q[2])};
                cut = cut || dist(x, cap.centre) <= cap.radius;
            }
            if (!hidden && !cut) ++seen;
        }
        seenFromCentre += 4 * M_PI * r * r * seen / samples;
        free += 4 * M_PI * r * r * open / samples;
    }
    EXPECT_GT(sum, seenFromCentre);
    EXPECT_LT(sum, 0.75 * free);

    // Each view: its contact surface over its region, and its caps' part
    // the free areas of the discs that close it: its listed windows' and
    // those of the crevices of the wall whose caps close it too.
    double crevices = 0;
    for (const Json& w : p.prep["run"]["attempts"].back().value("crevices", Json::array())) crevices += w["cap_area"].get<double>();
    for (const Json& v : p.prep["run"]["attempts"].back()["views"]) {
        SCOPED_TRACE("view " + std::to_string(v["view"].get<int>()));
        EXPECT_NEAR(v["surface_area"].get<double>(), sum, 0.01 * sum);
        double discs = 0;
        for (const Json& w : v["windows"]) discs += w["cap_area"].get<double>();
        EXPECT_GT(discs, 0);
        EXPECT_GE(v["cap_surface_area"].get<double>(), discs - 1e-9);
        EXPECT_LE(v["cap_surface_area"].get<double>(), discs + crevices + 1e-9);
    }
    EXPECT_GT(result["cap_surface_area"].get<double>(), 0);

    // ovira-report on the folder takes the record: the same surfaces and lining atoms in ovira.json.
    testing_support::RunOptions o;
    o.args = {"run"};
    const testing_support::RunResult report = testing_support::runBinary(REPORT_BINARY, dir.path(), o);
    ASSERT_EQ(report.status, 0) << report.stderrText;
    const Json j = Json::parse(dir.read("run/ovira.json"));
    EXPECT_EQ(j["outlined_atoms"].size(), 36u);
    const Json& views = p.prep["run"]["attempts"].back()["views"];
    for (size_t k = 0; k < views.size(); ++k) {
        SCOPED_TRACE("ovira.json view " + std::to_string(k));
        EXPECT_EQ(j["views"][k]["surface_area"], views[k]["surface_area"]);
        EXPECT_EQ(j["views"][k]["cap_surface_area"], views[k]["cap_surface_area"]);
        EXPECT_EQ(j["views"][k]["atom_areas"].size(), 36u);
        // No probe: the molecular contact surface is the contact surface.
        EXPECT_NEAR(j["views"][k]["molecular_contact_area"].get<double>(), views[k]["surface_area"].get<double>(), 1e-9 * sum);
    }
}

using cagestest::carbonsXyz;
using cagestest::shellPoints;

TEST(CappedQuantities, WindowedCageIsLinedByItsShellOnly) {
    // A shell of radius 6 with a hole about 4 across at each pole, and a
    // second, closed shell 12 Å beyond the upper hole (room for the large
    // probe between them): the exact run runs out through the holes and
    // outlines both; the capped cage is lined by its own shell only, with
    // either cap.
    const P far{0, 0, 6 + 12 + 4.5};
    std::vector<P> atoms = shellPoints(6.0, 1.9, {0, 0, 0}, [](const P& p) { return std::fabs(p[2]) < 5.6; });
    const size_t shell = atoms.size();
    for (const P& p : shellPoints(4.5, 1.9, far, [](const P&) { return true; })) atoms.push_back(p);
    struct Case {
        const char* cap;
    };
    const Case cases[] = {{"probe:5"}, {"windows"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        testing_support::ScratchDir dir;
        dir.write("host.xyz", carbonsXyz(atoms, "two holes and a neighbour"));
        Prepped p = prepRun(dir, {"host.xyz", "--guest-at", "0,0,0", "--step", "0.2", "--min-step", "0.2", "--cap", c.cap,
                                  "--run"});
        ASSERT_EQ(p.ran.status, 0) << p.ran.stderrText << p.ran.stdoutText;
        const Json& result = p.prep["run"]["result"];
        ASSERT_EQ(result["status"], "capped");
        const std::map<int, Json> byNumber = atomsByNumber(p.prep);
        std::set<int> lining;
        for (const Json& l : result["lining_atoms"]) {
            const Json& a = byNumber.at(l["number"].get<int>());
            EXPECT_NEAR(dist(position(a), {0, 0, 0}), 6.0, 1e-3) << "not an atom of the cage: " << a;
            EXPECT_GT(l["area"].get<double>(), 0);
            lining.insert(l["number"].get<int>());
        }
        // Most of the shell lines it (a few atoms at the holes' rims barely).
        EXPECT_GT(lining.size(), shell * 8 / 10);
        EXPECT_GT(result["surface_area"].get<double>(), 0);
    }
}

// The groove between two overlapping spheres (radius A, centres ±d on x)
// that a large probe of radius R rolling over both does not reach: the
// region between the spheres and the torus the probe sweeps, |x| up to
// where the probe touches them. Its volume by Simpson's rule.
double grooveVolume(double A, double d, double R) {
    const double ring = std::sqrt((A + R) * (A + R) - d * d);  // the probe centres' circle, in x = 0
    const double reach = d - A * d / (A + R);                   // where it touches the spheres
    auto section = [&](double x) {
        const double torus = ring - std::sqrt(R * R - x * x);
        const double sphere2 = A * A - (std::fabs(x) - d) * (std::fabs(x) - d);
        return M_PI * (torus * torus - sphere2);
    };
    const int n = 2000;
    const double h = 2 * reach / n;
    double sum = section(-reach) + section(reach);
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4 : 2) * section(-reach + i * h);
    return sum * h / 3;
}

TEST(CappedQuantities, PocketVolumeConvergesOnTheGrooveBetweenTwoSpheres) {
    // Two spheres of radius 3.5, centres 6.6 apart; the guest stands on the
    // waist where the large probe (radius 5) reaches it: a pocket, and its
    // dent is the groove below the probe's torus.
    const double A = 3.5, d = 3.3, R = 5.0;
    const double exact = grooveVolume(A, d, R);
    ASSERT_NEAR(exact, 27.764, 0.01);  // the closed form integrated once more elsewhere
    const double exactSurface = 4 * M_PI * A * (d - A * d / (A + R));
    double lastError = 1e9, lastSurfaceError = 1e9;
    for (const char* step : {"0.1", "0.05"}) {
        SCOPED_TRACE(std::string("step ") + step);
        testing_support::ScratchDir dir;
        dir.write("two.xyz", "2\ntwo spheres\nC -3.3 0 0\nC 3.3 0 0\n");
        Prepped p = prepRun(dir, {"two.xyz", "--radius", "C=3.5", "--guest-at", "0,3.3,0", "--step", step, "--min-step", step,
                                  "--run"});
        ASSERT_EQ(p.ran.status, 3) << p.ran.stderrText;  // not a cavity
        const Json& result = p.prep["run"]["result"];
        ASSERT_EQ(result["status"], "pocket");
        const double volume = result["accessible_volume"].get<double>();
        EXPECT_EQ(result["occupiable_volume"].get<double>(), volume);  // no probe
        EXPECT_FALSE(p.prep["run"]["cavity"].get<bool>());
        for (const Json& v : p.prep["run"]["attempts"].back()["views"]) EXPECT_NEAR(v["accessible_volume"].get<double>(), volume, 0.02 * volume);
        EXPECT_NE(p.ran.stdoutText.find("pocket volume: "), std::string::npos) << p.ran.stdoutText;
        // The large probe's reach is sampled on a grid: the dent comes out
        // larger, less so at each finer step.
        const double error = volume - exact;
        EXPECT_GT(error, 0);
        EXPECT_LT(error, lastError);
        lastError = error;
        // Both spheres line the dent, each with half its surface: the zones
        // of the spheres from the waist to where the probe touches them. An
        // arc counts where the probe does not cover the point half a grid
        // spacing off it, so the thinnest edges of the groove are missed:
        // less, and less so at the finer step.
        EXPECT_EQ(result["lining"], "region");
        ASSERT_EQ(result["lining_atoms"].size(), 2u);
        const double surface = result["surface_area"].get<double>();
        EXPECT_NEAR(result["lining_atoms"][0]["area"].get<double>(), surface / 2, 0.05 * surface);
        const double surfaceError = exactSurface - surface;
        EXPECT_GT(surfaceError, 0);
        EXPECT_LT(surfaceError, lastSurfaceError);
        lastSurfaceError = surfaceError;
    }
    EXPECT_LT(lastError, 0.1 * exact);
    EXPECT_LT(lastSurfaceError, 0.08 * exactSurface);
}

}  // namespace
