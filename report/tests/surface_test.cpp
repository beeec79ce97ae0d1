// The surface of the guests' region against closed forms (spheres in a box,
// a lens, a cavity closed by the clipping sphere) and against a Monte Carlo
// estimate of C60's exposed inner caps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "report/report.h"
#include "report/surface.h"
#include "report/tests/cages.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct Sphere {
    double x, y, z, r;
};

struct Scene {
    std::vector<Sphere> hosts;
    Sphere guest{0, 0, 0, 0.3};
    bool fixed = false;
    double box[6] = {0, 0, 0, 0, 0, 0};
    bool clipped = false;
    Sphere clip{0, 0, 0, 0};
    int view = 3;
};

// The inputs of a run: a radius type for each radius of the hosts (1, 2, ...), the guest the last type.
std::pair<std::string, std::string> inputs(const Scene& s, double step) {
    char line[256];
    std::string cnt = "surface test\n";
    const int atoms = static_cast<int>(s.hosts.size()) + 1;
    std::vector<double> radii;
    std::vector<int> types;
    for (const Sphere& h : s.hosts) {
        size_t t = std::find(radii.begin(), radii.end(), h.r) - radii.begin();
        if (t == radii.size()) radii.push_back(h.r);
        types.push_back(static_cast<int>(t) + 1);
    }
    std::snprintf(line, sizeof line, "%7d%7d%7d%7d%7d%7d%7d%7d%7d\n", s.view, s.fixed ? 1 : 0, 1, 0, 0, 0, 0, 0, 1);
    cnt += line;
    cnt += "  1.000  0.000      0      0      0      0\n";
    std::snprintf(line, sizeof line, "%7d\n", atoms);
    cnt += line;
    for (double r : radii) std::snprintf(line, sizeof line, "%7.3f", r), cnt += line;
    std::snprintf(line, sizeof line, "%7.3f\n", s.guest.r);
    cnt += line;
    for (double b : s.box) std::snprintf(line, sizeof line, "%7.2f", b), cnt += line;
    std::snprintf(line, sizeof line, "%7.3f\n", step);
    cnt += line;
    std::string dat;
    if (s.clipped) {
        std::snprintf(line, sizeof line, "SPHERE   0%10.5f%10.5f%10.5f%10.5f\n", s.clip.x, s.clip.y, s.clip.z, s.clip.r);
        dat += line;
    }
    for (size_t k = 0; k < s.hosts.size(); ++k) {
        const Sphere& h = s.hosts[k];
        std::snprintf(line, sizeof line, "%-6s%4d%10.5f%10.5f%10.5f\n", ("C" + std::to_string(k + 1)).c_str(),
                      types[k], h.x, h.y, h.z);
        dat += line;
    }
    std::snprintf(line, sizeof line, "%-6s%4d%10.5f%10.5f%10.5f\n", "XE1", static_cast<int>(radii.size()) + 1, s.guest.x, s.guest.y, s.guest.z);
    dat += line;
    return {cnt, dat};
}

// Each view's surface of a run of the scene at `step`.
std::vector<report::SurfaceArea> surfaces(const Scene& scene, double step) {
    auto [cnt, dat] = inputs(scene, step);
    ovira::RunOptions options;
    options.log = options.drawing = ovira::Output::nowhere();
    report::ReportedRun run = report::runForReport(ovira::Input::ofText(cnt), ovira::Input::ofText(dat), options);
    EXPECT_EQ(run.result.status, 0) << run.result.error;
    std::vector<const report::CountedView*> views;
    for (const report::CountedView& v : run.counted.views) views.push_back(&v);
    return report::surfaceAreas(views, run.counted.atoms);
}

// The area of sphere 1 (radius r1) inside sphere 2 (radius r2), centres d apart.
double capInside(double r1, double r2, double d) {
    const double x = (d * d + r1 * r1 - r2 * r2) / (2 * d);  // centre 1 to the plane of their crossing
    return 2 * PI * r1 * (r1 - x);
}

double sphereArea(double r) { return 4 * PI * r * r; }

}  // namespace

TEST(SurfaceArea, ClosedForms) {
    struct Row {
        const char* name;
        Scene scene;
        double contact, clip;
        std::vector<double> atomShares;  // each host atom's share
    };
    std::vector<Row> rows;
    {
        Row row{"one sphere inside a box", {}, sphereArea(1.2), 0, {sphereArea(1.2)}};
        row.scene.hosts = {{0.013, -0.021, 0.007, 1.2}};
        row.scene.guest = {1.6, 1.6, 1.6, 0.2};
        row.scene.fixed = true;
        double box[6] = {-2, 2, -2, 2, -2, 2};
        std::copy(box, box + 6, row.scene.box);
        rows.push_back(row);
    }
    {
        const double d = 1.3, r = 1.1;
        const double each = sphereArea(r) - capInside(r, r, d);
        Row row{"two overlapping spheres: the lens lost", {}, 2 * each, 0, {each, each}};
        row.scene.hosts = {{-0.5 * d + 0.011, 0.017, -0.009, r}, {0.5 * d + 0.011, 0.017, -0.009, r}};
        row.scene.guest = {1.8, 1.4, 1.4, 0.2};
        row.scene.fixed = true;
        double box[6] = {-2.4, 2.4, -1.8, 1.8, -1.8, 1.8};
        std::copy(box, box + 6, row.scene.box);
        rows.push_back(row);
    }
    {
        const double rc = 1.6, ra = 0.9, d = 1.45;
        Row row{"a cavity closed by the clipping sphere alone", {}, capInside(ra, rc, d), sphereArea(rc) - capInside(rc, ra, d),
                {capInside(ra, rc, d)}};
        row.scene.clipped = true;
        row.scene.clip = {0.012, -0.008, 0.005, rc};
        row.scene.hosts = {{0.012 + d * 0.6, -0.008 + d * 0.8, 0.005, ra}};
        row.scene.guest = {0.012, -0.008, 0.005, 0.2};
        row.scene.fixed = true;
        double box[6] = {-1.8, 1.8, -1.8, 1.8, -1.8, 1.8};
        std::copy(box, box + 6, row.scene.box);
        rows.push_back(row);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The relative error of the contact and clip parts at steps 0.08, 0.04, 0.02.
        std::vector<double> contactError, clipError;
        for (double step : {0.08, 0.04, 0.02}) {
            std::vector<report::SurfaceArea> s = surfaces(row.scene, step);
            ASSERT_EQ(s.size(), 1u);
            ASSERT_TRUE(s[0].measured);
            contactError.push_back(std::fabs(s[0].contact / row.contact - 1));
            clipError.push_back(row.clip > 0 ? std::fabs(s[0].clip / row.clip - 1) : std::fabs(s[0].clip));
            if (step == 0.02) {
                for (size_t a = 0; a < row.atomShares.size(); ++a)
                    EXPECT_NEAR(s[0].atoms[a], row.atomShares[a], 1e-3 * row.atomShares[a]) << "atom " << a + 1;
                EXPECT_DOUBLE_EQ(s[0].guest, 0.0);
            }
        }
        EXPECT_LT(contactError[2], 1e-3);
        EXPECT_LT(clipError[2], 1e-3);
        // As step²: each halving takes the error down about fourfold (a first-order error halves it).
        for (const std::vector<double>* e : {&contactError, &clipError}) {
            if ((*e)[0] < 1e-9) continue;  // exact at every step
            EXPECT_LT((*e)[2], (*e)[1] / 3) << "0.08: " << (*e)[0] << " 0.04: " << (*e)[1] << " 0.02: " << (*e)[2];
            EXPECT_LT((*e)[2], (*e)[0] / 10) << "0.08: " << (*e)[0] << " 0.04: " << (*e)[1] << " 0.02: " << (*e)[2];
        }
    }
}

namespace {

// An independent estimate of the inner cavity's surface of a cage of equal
// spheres centred on the origin: points drawn uniformly on each sphere's cap
// that faces the centre (half-angle capDegrees, which must hold all of the
// sphere's inner exposed part), kept when no other sphere holds them.
// Returns the estimate and the largest angle from the cap's pole at which a
// point was kept (to show that the cap was wide enough).
std::pair<double, double> innerCapsMonteCarlo(const std::vector<cages::Atom>& atoms, double radius, double capDegrees,
                                              int perAtom, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double cosCap = std::cos(capDegrees * PI / 180);
    const double capArea = 2 * PI * radius * radius * (1 - cosCap);
    double total = 0, widest = 0;
    for (size_t i = 0; i < atoms.size(); ++i) {
        const cages::Atom& c = atoms[i];
        std::vector<const cages::Atom*> near;
        for (size_t j = 0; j < atoms.size(); ++j) {
            const double d = std::hypot(atoms[j].x - c.x, atoms[j].y - c.y, atoms[j].z - c.z);
            if (j != i && d < 2 * radius) near.push_back(&atoms[j]);
        }
        // A frame whose third axis points from the atom to the centre.
        const double n = std::hypot(c.x, c.y, c.z);
        const double e3[3] = {-c.x / n, -c.y / n, -c.z / n};
        double e1[3] = {e3[1], -e3[0], 0};
        if (std::fabs(e3[2]) > 0.9) e1[0] = 0, e1[1] = e3[2], e1[2] = -e3[1];
        const double l1 = std::hypot(e1[0], e1[1], e1[2]);
        for (double& x : e1) x /= l1;
        const double e2[3] = {e3[1] * e1[2] - e3[2] * e1[1], e3[2] * e1[0] - e3[0] * e1[2], e3[0] * e1[1] - e3[1] * e1[0]};
        long long kept = 0;
        for (int s = 0; s < perAtom; ++s) {
            const double z = 1 - uniform(random) * (1 - cosCap), phi = 2 * PI * uniform(random);
            const double rho = std::sqrt(std::max(0.0, 1 - z * z)), x = rho * std::cos(phi), y = rho * std::sin(phi);
            const double p[3] = {c.x + radius * (x * e1[0] + y * e2[0] + z * e3[0]), c.y + radius * (x * e1[1] + y * e2[1] + z * e3[1]),
                                 c.z + radius * (x * e1[2] + y * e2[2] + z * e3[2])};
            bool covered = false;
            for (const cages::Atom* o : near) {
                const double dx = p[0] - o->x, dy = p[1] - o->y, dz = p[2] - o->z;
                if (dx * dx + dy * dy + dz * dz < radius * radius) {
                    covered = true;
                    break;
                }
            }
            if (covered) continue;
            ++kept;
            widest = std::max(widest, std::acos(std::min(1.0, z)) * 180 / PI);
        }
        total += capArea * static_cast<double>(kept) / perAtom;
    }
    return {total, widest};
}

}  // namespace

TEST(SurfaceArea, C60InnerCavityAgainstMonteCarlo) {
    std::vector<cages::Atom> carbons = cages::readCml("C60-buckminsterfullerene");
    // 6·10⁷ points on caps of which about a tenth is exposed: a standard error near 0.04%.
    auto [expected, widest] = innerCapsMonteCarlo(carbons, 1.70, 50, 1000000, 7);
    ASSERT_LT(widest, 45.0) << "the caps drawn on must hold every exposed inner point";
    Scene scene;
    for (const cages::Atom& a : carbons) scene.hosts.push_back({a.x, a.y, a.z, 1.70});
    scene.guest = {0, 0, 0, 1.0};
    scene.view = 0;
    std::vector<report::SurfaceArea> s = surfaces(scene, 0.02);
    ASSERT_EQ(s.size(), 3u);
    for (size_t v = 0; v < s.size(); ++v) {
        SCOPED_TRACE("view " + std::to_string(3 - v));
        EXPECT_NEAR(s[v].contact, expected, 2e-3 * expected);
        EXPECT_DOUBLE_EQ(s[v].clip, 0.0);
    }
    // In a fixed box around the cage the outside is free space too, apart
    // from the guest's: its surface (the cage's outer side) is not the cavity's.
    scene.fixed = true;
    double box[6] = {-6, 6, -6, 6, -6, 6};
    std::copy(box, box + 6, scene.box);
    scene.view = 3;
    std::vector<report::SurfaceArea> boxed = surfaces(scene, 0.05);
    ASSERT_EQ(boxed.size(), 1u);
    EXPECT_NEAR(boxed[0].contact, expected, 5e-3 * expected);
}

TEST(SurfaceArea, SameOnAnyNumberOfThreads) {
    Scene scene;
    for (const cages::Atom& a : cages::readCml("C60-buckminsterfullerene")) scene.hosts.push_back({a.x, a.y, a.z, 1.70});
    scene.guest = {0, 0, 0, 1.0};
    auto [cnt, dat] = inputs(scene, 0.05);
    ovira::RunOptions options;
    options.log = options.drawing = ovira::Output::nowhere();
    report::ReportedRun run = report::runForReport(ovira::Input::ofText(cnt), ovira::Input::ofText(dat), options);
    std::vector<const report::CountedView*> views{&run.counted.views[0]};
    report::SurfaceArea one = report::surfaceAreas(views, run.counted.atoms, 1)[0];
    for (int threads : {2, 5, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        report::SurfaceArea many = report::surfaceAreas(views, run.counted.atoms, threads)[0];
        EXPECT_EQ(many.contact, one.contact);
        EXPECT_EQ(many.atoms, one.atoms);
    }
}

// ovira-report on a run folder: the surface in ovira.json (each view's, the
// result's, each lining atom's share) and in the lines it prints; with a
// prep.json whose radii hold a probe, the contact surface without it.
TEST(SurfaceArea, ReportedInOviraJsonAndPrinted) {
    struct Row {
        const char* name;
        double probe;  // in prep.json; < 0: no prep.json
    };
    for (const Row& row : {Row{"no prep.json", -1}, Row{"a probe of 0.5 in prep.json", 0.5}}) {
        SCOPED_TRACE(row.name);
        cages::TempDir tmp;
        const std::string dir = tmp.file("c60");
        cages::writeRun(dir, cages::readCml("C60-buckminsterfullerene"), cages::RunSettings{"Xe", 2.16, 0.1});
        if (row.probe >= 0)
            companion::writeAtomically(dir + "/prep.json",
                                       nlohmann::json({{"schema_version", 1}, {"atoms", nlohmann::json::array()},
                                                       {"radii", {{"probe", row.probe}}}})
                                           .dump());
        std::string out, err;
        ASSERT_EQ(cages::runIn(dir, OVIRA_BINARY, &out, &err), 0);
        ASSERT_EQ(cages::runIn(dir, OVIRA_REPORT_BINARY, &out, &err), 0) << out << err;
        nlohmann::json j = nlohmann::json::parse(companion::readText(dir + "/ovira.json"));
        ASSERT_EQ(j["views"].size(), 3u);
        double mean = 0;
        for (const nlohmann::json& v : j["views"]) {
            ASSERT_TRUE(v["surface_area"].is_number()) << v.dump();
            EXPECT_NEAR(v["surface_area"].get<double>(), 52.86, 0.01 * 52.86);  // the inner caps, within the coarse step's error
            EXPECT_EQ(v["clip_surface_area"], 0.0);
            EXPECT_TRUE(v["cap_surface_area"].is_null());
            double shares = 0;
            for (const nlohmann::json& a : v["atom_areas"]) shares += a["area"].get<double>();
            EXPECT_NEAR(shares, v["surface_area"].get<double>(), 1e-9);
            const double r = 1.70, inner = row.probe > 0 ? (r - row.probe) / r : 1.0;
            EXPECT_NEAR(v["molecular_contact_area"].get<double>(), v["surface_area"].get<double>() * inner * inner, 1e-9);
            mean += v["surface_area"].get<double>() / 3;
        }
        EXPECT_NEAR(j["surface_area"].get<double>(), mean, 1e-9);
        // Every lining atom holds its share; together they make the surface.
        double lining = 0;
        for (const nlohmann::json& a : j["outlined_atoms"]) {
            ASSERT_TRUE(a["area"].is_number()) << a.dump();
            lining += a["area"].get<double>();
        }
        EXPECT_NEAR(lining, mean, 1e-9);
        char text[64];
        std::snprintf(text, sizeof text, "surface %.3f on the atoms", j["views"][0]["surface_area"].get<double>());
        EXPECT_NE(out.find(text), std::string::npos) << out;
        EXPECT_EQ(out.find("without the probe") != std::string::npos, row.probe > 0) << out;
    }
}

// Views whose range escaped the cage: with the cage whole the guests' own
// region still closes on the grid, and its surface is the inner caps', not
// the outside's; with a hole in the cage the region is the outside, whose
// surface is no cavity's: none is given, nor any atom's share.
TEST(SurfaceArea, OnlyOfARegionClosedOnTheGrid) {
    struct Row {
        const char* name;
        bool holed;
    };
    for (const Row& row : {Row{"the whole cage", false}, Row{"a cage with a hole", true}}) {
        SCOPED_TRACE(row.name);
        cages::TempDir tmp;
        const std::string dir = tmp.file("c60-ne");
        std::vector<cages::Atom> carbons = cages::readCml("C60-buckminsterfullerene");
        if (row.holed)
            carbons.erase(std::remove_if(carbons.begin(), carbons.end(), [](const cages::Atom& a) { return a.z > 2.6; }),
                          carbons.end());
        cages::writeRun(dir, carbons, cages::RunSettings{"Ne", 1.54, 0.2});
        ASSERT_EQ(cages::runOvira(dir), 0);
        std::string out, err;
        ASSERT_EQ(cages::runIn(dir, OVIRA_REPORT_BINARY, &out, &err), 3) << out << err;
        nlohmann::json j = nlohmann::json::parse(companion::readText(dir + "/ovira.json"));
        for (const nlohmann::json& v : j["views"]) {
            ASSERT_EQ(v["status"], "escaped");
            if (row.holed) {
                EXPECT_TRUE(v["surface_area"].is_null());
                EXPECT_TRUE(v["atom_areas"].is_null());
            } else {
                EXPECT_NEAR(v["surface_area"].get<double>(), 52.86, 0.01 * 52.86);
            }
        }
        EXPECT_EQ(j["surface_area"].is_null(), row.holed);
        for (const nlohmann::json& a : j["outlined_atoms"]) EXPECT_EQ(a["area"].is_null(), row.holed);
        EXPECT_EQ(out.find("surface ") == std::string::npos, row.holed) << out;
    }
}

// A region cut out of the free space by more than the spheres (a capped
// cavity ends at its caps' discs): here the free points of a box around one
// sphere whose u is above the sphere's centre. Its contact surface is the
// sphere's half on that side, up to a band 2.5 steps wide past the cut
// that still sees the region: judged once per piece between crossings, the
// whole circle of each plane would count or not by its one middle, on the
// far side of the cut.
TEST(SurfaceArea, OfARegionThatEndsOffTheSpheresIsJudgedPartByPart) {
    Scene scene;
    scene.hosts = {{0.013, -0.021, 0.007, 1.2}};
    scene.guest = {1.6, 1.6, 1.6, 0.2};
    scene.fixed = true;
    double box[6] = {-2, 2, -2, 2, -2, 2};
    std::copy(box, box + 6, scene.box);
    const double half = sphereArea(1.2) / 2;
    std::vector<double> errors;
    for (double step : {0.04, 0.02}) {
        SCOPED_TRACE("step " + std::to_string(step));
        auto [cnt, dat] = inputs(scene, step);
        ovira::RunOptions options;
        options.log = options.drawing = ovira::Output::nowhere();
        report::ReportedRun run = report::runForReport(ovira::Input::ofText(cnt), ovira::Input::ofText(dat), options);
        ASSERT_EQ(run.result.status, 0) << run.result.error;
        ASSERT_EQ(run.counted.views.size(), 1u);
        report::CountedView cut = run.counted.views[0];
        ASSERT_EQ(cut.axisU, 0);  // view 3: u is x
        for (report::CountedPlane& p : cut.planes) {
            std::vector<report::FreeRun> kept;
            for (const report::FreeRun& r : p.runs)
                if (p.uMin + r.line * step > 0.013) kept.push_back(r);
            p.runs = kept;
        }
        const std::vector<report::SurfaceArea> s =
            report::surfaceAreas({&cut}, run.counted.atoms, 0, report::RegionBound::AlsoElsewhere);
        ASSERT_TRUE(s[0].measured);
        // Above the half, by the band past the cut: 2π r × (2.5 steps) at most.
        EXPECT_GT(s[0].contact, half);
        EXPECT_LT(s[0].contact, half + 2 * PI * 1.2 * 2.5 * step);
        errors.push_back(s[0].contact - half);
    }
    EXPECT_LT(errors[1], 0.7 * errors[0]) << "the band narrows with the step";
}
