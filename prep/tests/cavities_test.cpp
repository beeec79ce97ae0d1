// ovira-prep --cavities all --run on real structures: two fullerenes side
// by side, sodalite and zeolite A with and without a water-sized probe; each
// cavity against its own single-cavity run, the table the same under random
// rotations; picking one; the options it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "prep/cavities.h"
#include "prep/checked_viewer.h"
#include "report/report.h"
#include "hosts/tests/cages_support.h"
#include "prep/tests/prep_test_util.h"

using namespace preptest;
using Json = nlohmann::json;

namespace {

// Two copies of the cage, their centres `apart` along x about the origin, turned by a random rotation (seed 0: none).
std::vector<gemmi::Position> twoCages(double apart, unsigned seed) {
    Cage cage = readCage(c60Cml());
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (seed) {
        std::mt19937 random(seed);
        std::normal_distribution<double> normal;
        double q[4], n = 0;
        for (double& c : q) c = normal(random), n += c * c;
        n = std::sqrt(n);
        const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
        const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                                {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                                {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
        std::copy(&m[0][0], &m[0][0] + 9, &r[0][0]);
    }
    std::vector<gemmi::Position> atoms;
    for (double shift : {-0.5 * apart, 0.5 * apart})
        for (const gemmi::Position& a : cage.atoms) {
            const double p[3] = {a.x - cage.centre.x + shift, a.y - cage.centre.y, a.z - cage.centre.z};
            atoms.emplace_back(r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2], r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2],
                               r[2][0] * p[0] + r[2][1] * p[1] + r[2][2] * p[2]);
        }
    return atoms;
}

Json cavitiesOf(const TempDir& dir, const std::string& folder) {
    return Json::parse(companion::readText(dir / (folder + "/cavities.json")))["cavities"];
}

gemmi::Position centreOf(const Json& cavity) {
    return gemmi::Position(cavity["centre"][0].get<double>(), cavity["centre"][1].get<double>(), cavity["centre"][2].get<double>());
}

}  // namespace

// The right cavities of each structure, each the volume and surface of
// the checked run with a guest at its centre.
TEST(Cavities, EachStructureGetsItsCavitiesEachEqualToItsOwnRun) {
    struct Row {
        const char* name;
        std::string structure;
        std::vector<std::string> options;
        std::vector<std::string> kinds;  // largest first
    };
    TempDir dir;
    dir.write("two.xyz", xyzText(twoCages(11, 0)));
    const Row rows[] = {
        {"two fullerenes side by side", dir / "two.xyz", {"--radius", "C=1.70"}, {"enclosed", "enclosed"}},
        {"sodalite, water probe: its two cages of the cell", zeolite("SOD"), {"--probe", "1.4"}, {"enclosed", "enclosed"}},
        {"sodalite, no probe, no cap: the cages join through their six-rings", zeolite("SOD"), {"--cap", "none"}, {"channel"}},
        {"zeolite A, water probe, no cap: the large cages' channel, the sodalite cage closed", zeolite("LTA"),
         {"--probe", "1.4", "--cap", "none"}, {"channel", "enclosed"}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = "all" + std::to_string(++n);
        std::vector<std::string> args{row.structure, "--cavities", "all", "--run", "-o", out};
        args.insert(args.end(), row.options.begin(), row.options.end());
        Ran r = prepCli(dir, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        Json cavities = cavitiesOf(dir, out);
        ASSERT_EQ(cavities.size(), row.kinds.size()) << cavities.dump(1);
        for (size_t c = 0; c < cavities.size(); ++c) {
            const Json& cavity = cavities[c];
            SCOPED_TRACE("cavity " + std::to_string(c + 1));
            EXPECT_EQ(cavity["id"], c + 1);
            EXPECT_EQ(cavity["kind"], row.kinds[c]);
            EXPECT_TRUE(fs::exists(dir / (out + "/cavity-" + std::to_string(c + 1) + "/prep.json")));
            EXPECT_TRUE(cavity["windows"].is_array());
            EXPECT_FALSE(cavity["lining_atoms"].empty());
            if (c > 0) {
                EXPECT_LE(cavity["largest_sphere_diameter"].get<double>(), cavities[c - 1]["largest_sphere_diameter"].get<double>());
            }
            if (row.kinds[c] != "enclosed") {
                EXPECT_TRUE(cavity["accessible_volume"].is_null());
                EXPECT_TRUE(cavity["occupiable_volume"].is_null());
                continue;
            }
            // The single-cavity run with its guest at the centre.
            std::vector<std::string> single{row.structure, "--guest-at", pointText(centreOf(cavity)), "--run", "-o",
                                            out + "-single-" + std::to_string(c + 1)};
            single.insert(single.end(), row.options.begin(), row.options.end());
            Ran one = prepCli(dir, single);
            ASSERT_EQ(one.status, 0) << one.out << one.err;
            EXPECT_NEAR(cavity["accessible_volume"].get<double>(), printedVolume(one.out), 1e-3);
            // The probe balls fill more than their centres reach; without a probe the two are one.
            const double accessible = cavity["accessible_volume"].get<double>();
            ASSERT_TRUE(cavity["occupiable_volume"].is_number());
            if (row.options.empty() || row.options[0] != "--probe")
                EXPECT_EQ(cavity["occupiable_volume"].get<double>(), accessible);
            else
                EXPECT_GT(cavity["occupiable_volume"].get<double>(), 1.5 * accessible);
            ASSERT_TRUE(cavity["surface_area"].is_number());
            double lining = 0;
            for (const Json& a : cavity["lining_atoms"]) lining += a["area"].get<double>();
            EXPECT_NEAR(lining, cavity["surface_area"].get<double>(), 1e-6 * lining);
        }
    }
}

// With the default cap (windows, for a crystal) every cage closed at its
// windows is a cavity of its own: the region its cap filled, not the exact
// run's, which runs on through the windows into the next cage, tells which
// candidates join it, and no straight path between two centres goes through
// a cap. Each cavity is its own single-cavity run, windows and all.
TEST(Cavities, CappedCagesComeApartEachItsOwnRun) {
    struct Row {
        const char* name;
        std::string structure;
        std::vector<std::string> options;
        std::vector<double> diameters;  // the largest spheres, largest first
        double largestWindow;           // the first cavity's pore-limiting diameter; 0 to skip
        int sixRings;                   // every cavity's windows: this many of one size; 0 to skip
    };
    const Row rows[] = {
        {"sodalite, no probe: its two cages, each closed at its eight six-rings", zeolite("SOD"), {}, {5.823, 5.823}, 0, 8},
        {"zeolite A, small silicons: the large cage, the sodalite cage, the three double four-rings", zeolite("LTA"),
         {"--radius", "O=1.32", "--radius", "Si=0.01"}, {11.051, 6.243, 2.434, 2.434, 2.434}, 4.21, 0},
    };
    TempDir dir;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = "capped" + std::to_string(++n);
        std::vector<std::string> args{row.structure, "--cavities", "all", "--run", "-o", out};
        args.insert(args.end(), row.options.begin(), row.options.end());
        Ran r = prepCli(dir, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        Json cavities = cavitiesOf(dir, out);
        ASSERT_EQ(cavities.size(), row.diameters.size()) << cavities.dump(1);
        for (size_t c = 0; c < cavities.size(); ++c) {
            const Json& cavity = cavities[c];
            SCOPED_TRACE("cavity " + std::to_string(c + 1));
            EXPECT_EQ(cavity["kind"], "capped");
            EXPECT_EQ(cavity["status"], "capped");
            EXPECT_NEAR(cavity["largest_sphere_diameter"].get<double>(), row.diameters[c], 0.01);
            for (size_t e = 0; e < c; ++e)
                EXPECT_GT(centreOf(cavity).dist(centreOf(cavities[e])), 3.0) << "cavity " << e + 1 << " again";
            const Json& windows = cavity["windows"];
            ASSERT_FALSE(windows.empty());
            EXPECT_EQ(cavity["pore_limiting_diameter"], windows[0]["diameter"]);
            for (const Json& w : windows) {
                EXPECT_LE(w["diameter"].get<double>(), windows[0]["diameter"].get<double>());
                EXPECT_EQ(w["centre"].size(), 3u);
                EXPECT_FALSE(w["rim_atoms"].empty());
            }
            if (row.sixRings) {
                ASSERT_EQ(windows.size(), static_cast<size_t>(row.sixRings));
                for (const Json& w : windows) EXPECT_NEAR(w["diameter"].get<double>(), windows[0]["diameter"].get<double>(), 1e-9);
            }
            if (c == 0 && row.largestWindow > 0) {
                EXPECT_NEAR(cavity["pore_limiting_diameter"].get<double>(), row.largestWindow, 0.03);
            }
            // The single-cavity run with its guest at the centre: the same capped volume and the same windows.
            const std::string single = out + "-single-" + std::to_string(c + 1);
            std::vector<std::string> one{row.structure, "--guest-at", pointText(centreOf(cavity)), "--run", "-o", single};
            one.insert(one.end(), row.options.begin(), row.options.end());
            Ran ran = prepCli(dir, one);
            ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
            const Json result = Json::parse(companion::readText(dir / (single + "/prep.json")))["run"]["result"];
            EXPECT_EQ(result["status"], "capped");
            ASSERT_TRUE(cavity["accessible_volume"].is_number());
            EXPECT_NEAR(cavity["accessible_volume"].get<double>(), result["accessible_volume"].get<double>(), 1e-9);
            // Its contact surface over the capped region, the caps' part beside it, and the atoms that share it.
            ASSERT_TRUE(cavity["surface_area"].is_number());
            EXPECT_NEAR(cavity["surface_area"].get<double>(), result["surface_area"].get<double>(), 1e-9);
            EXPECT_GT(cavity["cap_surface_area"].get<double>(), 0);
            double shares = 0;
            for (const Json& a : cavity["lining_atoms"]) shares += a["area"].get<double>();
            EXPECT_NEAR(shares, cavity["surface_area"].get<double>(), 1e-9 * shares);
            EXPECT_EQ(cavity["lining_atoms"].size(), result["lining_atoms"].size());
            ASSERT_EQ(windows.size(), result["windows"].size());
            for (size_t w = 0; w < windows.size(); ++w) {
                EXPECT_NEAR(windows[w]["diameter"].get<double>(), result["windows"][w]["diameter"].get<double>(), 1e-9);
                EXPECT_EQ(windows[w]["rim_atoms"], result["windows"][w]["rim_atoms"]);
                for (int x = 0; x < 3; ++x)
                    EXPECT_NEAR(windows[w]["centre"][x].get<double>(), result["windows"][w]["centre"][x].get<double>(), 1e-6);
            }
        }
    }
}

// Turned at random, the two fullerenes give the same table: two cavities,
// their centres turned with them, their volumes and surfaces as before.
TEST(Cavities, TheSameUnderRandomRotations) {
    TempDir dir;
    dir.write("two.xyz", xyzText(twoCages(11, 0)));
    ASSERT_EQ(prepCli(dir, {"two.xyz", "--radius", "C=1.70", "--cavities", "all", "--run", "-o", "plain"}).status, 0);
    Json plain = cavitiesOf(dir, "plain");
    ASSERT_EQ(plain.size(), 2u);
    for (unsigned seed : {11u, 29u}) {
        SCOPED_TRACE("rotation " + std::to_string(seed));
        const std::string name = "turned" + std::to_string(seed);
        dir.write(name + ".xyz", xyzText(twoCages(11, seed)));
        Ran r = prepCli(dir, {name + ".xyz", "--radius", "C=1.70", "--cavities", "all", "--run", "-o", name});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        Json turned = cavitiesOf(dir, name);
        ASSERT_EQ(turned.size(), 2u) << turned.dump(1);
        EXPECT_NEAR(centreOf(turned[0]).dist(centreOf(turned[1])), 11.0, 0.01);
        for (size_t c = 0; c < 2; ++c) {
            EXPECT_EQ(turned[c]["kind"], "enclosed");
            EXPECT_NEAR(centreOf(turned[c]).dist(gemmi::Position(0, 0, 0)), 5.5, 0.01);
            EXPECT_NEAR(turned[c]["accessible_volume"].get<double>(), plain[c]["accessible_volume"].get<double>(),
                        0.005 * plain[c]["accessible_volume"].get<double>());
            EXPECT_NEAR(turned[c]["surface_area"].get<double>(), plain[c]["surface_area"].get<double>(),
                        0.002 * plain[c]["surface_area"].get<double>());
            EXPECT_EQ(turned[c]["lining_atoms"].size(), 60u);
        }
    }
}

// --cavity N keeps only cavity N of the whole list; --cavity-at the one
// that holds the point; a floor above every cavity leaves none (exit 3).
TEST(Cavities, PickingOneAndTheSizeFloor) {
    TempDir dir;
    dir.write("two.xyz", xyzText(twoCages(11, 0)));
    ASSERT_EQ(prepCli(dir, {"two.xyz", "--radius", "C=1.70", "--cavities", "all", "--run", "-o", "all"}).status, 0);
    Json all = cavitiesOf(dir, "all");
    ASSERT_EQ(all.size(), 2u);

    Ran second = prepCli(dir, {"two.xyz", "--radius", "C=1.70", "--cavity", "2", "--run", "-o", "second"});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    Json picked = cavitiesOf(dir, "second");
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]["id"], 2);
    EXPECT_EQ(picked[0]["accessible_volume"], all[1]["accessible_volume"]);
    EXPECT_TRUE(fs::exists(dir / "second/cavity-2"));
    EXPECT_FALSE(fs::exists(dir / "second/cavity-1")) << "only the cavity asked for stays";

    gemmi::Position near = centreOf(all[0]);
    near.x += 0.3, near.y -= 0.2;
    Ran at = prepCli(dir, {"two.xyz", "--radius", "C=1.70", "--cavity-at", pointText(near), "--run", "-o", "at"});
    ASSERT_EQ(at.status, 0) << at.out << at.err;
    Json found = cavitiesOf(dir, "at");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0]["accessible_volume"].get<double>(), all[0]["accessible_volume"].get<double>(),
                0.005 * all[0]["accessible_volume"].get<double>());

    Ran none = prepCli(dir, {"two.xyz", "--radius", "C=1.70", "--cavities", "all", "--min-cavity", "5", "--run", "-o", "none"});
    EXPECT_EQ(none.status, 3) << none.out << none.err;
    EXPECT_NE(none.err.find("no empty sphere of the structure reaches the size floor"), std::string::npos) << none.err;
    EXPECT_TRUE(cavitiesOf(dir, "none").empty());

    Ran beyond = prepCli(dir, {"two.xyz", "--radius", "C=1.70", "--cavity", "3", "--run", "-o", "beyond"});
    EXPECT_EQ(beyond.status, 1) << beyond.out << beyond.err;
    EXPECT_NE(beyond.err.find("there are 2 cavities above the size floor, no cavity 3"), std::string::npos) << beyond.err;
    EXPECT_FALSE(fs::exists(dir / "beyond")) << "nothing is left of a failed search";
}

TEST(Cavities, RefusedOptions) {
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {{"--cavities", "some", "--run"}, "--cavities some: write --cavities all"},
        {{"--cavities", "all"}, "--cavities, --cavity, --cavity-at and --min-cavity need --run"},
        {{"--cavities", "all", "--run", "--guest", "auto"}, "every cavity gets its own guest: leave out --guest and --guest-at"},
        {{"--cavity", "0", "--run"}, "--cavity 0: give a whole number from 1 to 200"},
        {{"--cavity", "1.5", "--run"}, "--cavity 1.5: give a whole number from 1 to 200"},
        {{"--cavity", "1", "--cavity-at", "0,0,0", "--run"}, "give either --cavity or --cavity-at, not both"},
        {{"--cavities", "all", "--min-cavity", "-1", "--run"}, "--min-cavity must lie from 0 up to 100"},
    };
    TempDir dir;
    dir.write("two.xyz", xyzText(twoCages(11, 0)));
    for (const Row& row : rows) {
        std::vector<std::string> args{"two.xyz", "-o", "out"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(args[3]);
        Ran r = prepCli(dir, args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(r.err, "ovira-prep: error: " + row.message + "\n");
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

namespace {

// A shell of radius r about `centre` (cagestest::shellPoints), kept where keep(p).
template <class Keep>
std::vector<gemmi::Position> shellAtoms(double r, double spacing, Keep keep, const gemmi::Position& centre) {
    std::vector<gemmi::Position> atoms;
    for (const cagestest::V& p : cagestest::shellPoints(r, spacing, {centre.x, centre.y, centre.z}, keep))
        atoms.emplace_back(p[0], p[1], p[2]);
    return atoms;
}

}  // namespace

// A cage of two holes about the origin and, 34 Å off, a cup whose mouth is
// wider than the large probe.
std::vector<gemmi::Position> cageAndCup() {
    std::vector<gemmi::Position> atoms =
        shellAtoms(6.0, 1.9, [](const cagestest::V& p) { return std::fabs(p[2]) < 5.6; }, gemmi::Position(0, 0, 0));
    for (const gemmi::Position& p :
         shellAtoms(8.0, 1.9, [](const cagestest::V& q) { return q[0] < 34.0 + 4.0; }, gemmi::Position(34, 0, 0)))
        atoms.push_back(p);
    return atoms;
}

// A molecule with a cage of two holes and, 34 Å off, a cup whose mouth is
// wider than the large probe: the cage is capped, the cup a pocket the
// large probe reaches into, each once and each its own single run.
TEST(Cavities, ACageWithWindowsAndAPocketBesideIt) {
    TempDir dir;
    dir.write("host.xyz", xyzText(cageAndCup()));
    const std::vector<std::string> step{"--step", "0.2", "--min-step", "0.2"};
    std::vector<std::string> args{"host.xyz", "--cavities", "all", "--run", "-o", "all"};
    args.insert(args.end(), step.begin(), step.end());
    Ran r = prepCli(dir, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Json cavities = cavitiesOf(dir, "all");
    ASSERT_EQ(cavities.size(), 2u) << cavities.dump(1);
    struct Expect {
        const char* kind;
        double x;  // the centre's x
        const char* volumeKey;
    } expect[] = {{"pocket", 34.0, "pocket_volume"}, {"capped", 0.0, "accessible_volume"}};  // largest sphere first
    for (size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(expect[c].kind);
        const Json& cavity = cavities[c];
        EXPECT_EQ(cavity["kind"], expect[c].kind);
        EXPECT_NEAR(cavity["centre"][0].get<double>(), expect[c].x, 0.5);
        ASSERT_TRUE(cavity[expect[c].volumeKey].is_number()) << cavity.dump(1);
        std::vector<std::string> single{"host.xyz", "--guest-at", pointText(centreOf(cavity)), "--run", "-o",
                                        std::string("single-") + expect[c].kind};
        single.insert(single.end(), step.begin(), step.end());
        Ran one = prepCli(dir, single);
        const Json result = Json::parse(companion::readText(dir / (std::string("single-") + expect[c].kind + "/prep.json")))["run"]["result"];
        EXPECT_EQ(result["status"], expect[c].kind) << one.out;
        EXPECT_EQ(result["accessible_volume"].get<double>(), cavity[expect[c].volumeKey].get<double>());
    }
}

// --html (with --map beside it) takes each cavity's run as its checked run
// held it: the capped cage's and the pocket's pages are their folders read
// back, with the attempt of the same checked run made on its own.
TEST(Cavities, EachCavitysPageIsItsFolderReadBack) {
    TempDir dir;
    dir.write("host.xyz", xyzText(cageAndCup()));
    prep::Options options;
    options.structure = dir / "host.xyz";
    options.step = 0.2;
    prep::RunChoices run;
    run.stepGiven = true, run.minStep = 0.2, run.mapFormat = "cube";
    prep::CavityChoices choices;
    choices.viewers = true;
    const prep::CavitiesResult found = prep::findCavities(options, run, choices, dir / "all");
    ASSERT_EQ(found.cavities.size(), 2u);
    run.mapFormat.clear();
    for (const prep::Cavity& c : found.cavities) {
        SCOPED_TRACE(c.kind);
        const std::string folder = dir / ("all/cavity-" + std::to_string(c.id));
        prep::Options one = options;
        one.guestAt = std::array<double, 3>{c.centre.x, c.centre.y, c.centre.z};
        const prep::CheckedResult single = prep::checkedRun(one, run, dir / ("single-" + std::to_string(c.id)));
        ASSERT_EQ(single.attempts.back().folder, ".");
        report::CountedPoints counted;
        report::Report readBack = report::reportRun(folder, &counted);
        const std::string expected = prep::checkedViewerPage(
            prep::checkedView(std::move(readBack), counted, companion::readText(folder + "/prep.json"), single.attempts.back()));
        const std::string page = companion::readText(folder + "/ovira.html");
        EXPECT_TRUE(page == expected) << "the pages differ from byte "
                                      << std::mismatch(page.begin(), page.begin() + std::min(page.size(), expected.size()), expected.begin()).first - page.begin();
    }
}
