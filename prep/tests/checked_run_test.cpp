// ovira-prep --run on real cages: the step it chooses, the clipping sphere
// that seals the cavity off, retries that end in a cavity or in exit 3, and
// the convergence of --steps. Fullerenes from Avogadro's library, carbon 1.70.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "companion/tool.h"  // Failure
#include "prep/checked_run.h"
#include "prep/source.h"
#include "prep_test_util.h"
#include "report/report.h"

namespace {

using namespace preptest;
using Json = nlohmann::json;

// The macro is wrapped in a std::string first, since two plain literals cannot be joined with +.
std::string fullerene(const std::string& name) { return std::string(FULLERENE_DIR) + "/" + name + ".cml"; }

// A uniformly random rotation (a normalised Gaussian quaternion) about `centre`.
std::vector<gemmi::Position> rotated(const Cage& cage, std::mt19937& random) {
    // Four independent normal numbers have no preferred direction in four dimensions, so scaling
    // them to length 1 gives each orientation the same chance. Uniform numbers from a box would
    // favour its corners.
    std::normal_distribution<double> gauss;
    double q[4];
    double norm = 0;
    for (double& v : q) v = gauss(random), norm += v * v;
    // `norm` holds the sum of the squares, so the root is taken here.
    for (double& v : q) v /= std::sqrt(norm);
    double w = q[0], x = q[1], y = q[2], z = q[3];
    // The rotation matrix of a quaternion with real part w; it is a pure rotation only for length
    // 1, hence the scaling above. With z = 1 and the rest 0 it has -1, -1, 1 on the diagonal, a
    // half turn about the z axis.
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::vector<gemmi::Position> out;
    for (const gemmi::Position& p : cage.atoms) {
        // Turning the offset from the centre, not the position itself, leaves the centre where it
        // was, so a caller can give the same guest point for each orientation.
        gemmi::Vec3 d = p - cage.centre;
        out.emplace_back(cage.centre.x + m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z,
                         cage.centre.y + m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
                         cage.centre.z + m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z);
    }
    return out;
}

// Json keeps its keys sorted by name, so this serves for values; a check of the order of fields
// has to parse the file as ordered_json.
Json prepJson(const TempDir& dir, const std::string& run) {
    return Json::parse(companion::readText(dir / (run + "/prep.json")));
}

// Takes ordered_json because only that type keeps the keys in the order of the file.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// C60 with the ten atoms nearest to one of them taken out: a hole no
// sphere around the centre can seal.
std::vector<gemmi::Position> openC60() {
    // The atom chosen is copied, since the sort moves the atoms while the comparison still needs
    // its position. At distance 0 from itself it comes first, so the ten dropped are that atom and
    // its nine nearest, and 50 of the 60 remain, at their old coordinates.
    Cage c60 = readCage(c60Cml());
    gemmi::Position first = c60.atoms[0];
    std::sort(c60.atoms.begin(), c60.atoms.end(),
              [&](const gemmi::Position& a, const gemmi::Position& b) { return a.dist(first) < b.dist(first); });
    return std::vector<gemmi::Position>(c60.atoms.begin() + 10, c60.atoms.end());
}

// One fine run sets the reference, then six turned copies run without --step and must each choose
// 0.1, find a clipping sphere and come within half a percent of it, about 0.23 on 45. A volume
// that depended on how the cage lies to the axes would fail here.
TEST(CheckedRun, C70InRandomOrientationsGivesItsCavity) {
    TempDir dir;
    Cage c70 = readCage(fullerene("C70"));
    // The reference: the cage as the file has it, at a four times finer step.
    dir.write("C70.xyz", xyzText(c70.atoms));
    Ran fine = prepCli(dir, {"C70.xyz", "--guest-at", pointText(c70.centre), "--radius", "C=1.70", "--step", "0.025",
                             "--view", "z", "-o", "fine", "--run"});
    ASSERT_EQ(fine.status, 0) << fine.out << fine.err;
    double reference = printedVolume(fine.out);
    // A fixed bound on the reference itself; without it, a common error in the fine and the turned
    // runs would cancel out.
    EXPECT_NEAR(reference, 45.0, 0.3);
    // The fixed seed repeats the same orientations from run to run with the same standard library.
    std::mt19937 random(20261218);
    for (int turn = 0; turn < 6; ++turn) {
        SCOPED_TRACE("orientation " + std::to_string(turn));
        dir.write("turned.xyz", xyzText(rotated(c70, random)));
        Ran r = prepCli(dir, {"turned.xyz", "--guest-at", pointText(c70.centre), "--radius", "C=1.70", "-o", "turned", "--run"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("step: 0.1 (chosen"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("clip: sphere of radius"), std::string::npos) << r.out;
        EXPECT_NEAR(printedVolume(r.out), reference, 0.005 * reference) << r.out;
        // The last attempt is the one the result rests on, so its views are those that must be
        // enclosed.
        Json run = prepJson(dir, "turned")["run"];
        EXPECT_EQ(run["cavity"], true);
        for (const Json& view : run["attempts"].back()["views"]) EXPECT_EQ(view["status"], "enclosed") << view.dump();
    }
}

// The same cage at the same step runs twice: with the clipping sphere it gives its volume, and
// without sphere, cap or finer retry it ends in exit 3. The pair shows that the sphere makes the
// difference.
TEST(CheckedRun, C60AtTheOldDefaultStepGivesItsCavity) {
    TempDir dir;
    Cage c60 = readCage(c60Cml());
    dir.write("C60.xyz", xyzText(c60.atoms));
    std::vector<std::string> args = {"C60.xyz", "--guest-at", pointText(c60.centre), "--radius", "C=1.70", "--step", "0.2"};
    // The lambda extends a copy, so `args` stays as the common start of both commands.
    Ran clipped = prepCli(dir, [&] { auto a = args; a.insert(a.end(), {"-o", "clipped", "--run"}); return a; }());
    ASSERT_EQ(clipped.status, 0) << clipped.out << clipped.err;
    EXPECT_NEAR(printedVolume(clipped.out), 30.569, 0.005 * 30.569) << clipped.out;
    Json j = prepJson(dir, "clipped");
    EXPECT_EQ(j["run"]["step"]["how"], "given");
    EXPECT_EQ(j["run"]["box"], "around the clipping sphere");
    ASSERT_TRUE(j["run"]["clip"]["sphere"].is_object());
    EXPECT_GE(j["run"]["clip"]["sphere"]["margin"].get<double>(), prep::CLIP_MARGIN);
    // The radius is the fourth entry of clip_sphere; the setting that ovira gets and the record of
    // the proof must agree exactly.
    EXPECT_EQ(j["settings"]["clip_sphere"][3], j["run"]["clip"]["sphere"]["radius"]);
    EXPECT_EQ(j["settings"]["step"], 0.2);
    // The fields in the order of docs/prep-json.md: the record of the run
    // after the settings, before the atoms.
    auto ordered = nlohmann::ordered_json::parse(companion::readText(dir / "clipped/prep.json"));
    EXPECT_EQ(keysOf(ordered), (std::vector<std::string>{"schema_version", "program", "version", "libraries", "source",
                                                         "frame", "radii", "guests", "used", "bonds", "cropping",
                                                         "settings", "run", "atoms"}));
    EXPECT_EQ(keysOf(ordered["run"]),
              (std::vector<std::string>{"step", "clip", "box", "cap", "attempts", "cavity", "result", "convergence", "surface_convergence"}));
    EXPECT_EQ(keysOf(ordered["run"]["step"]), (std::vector<std::string>{"how", "empty_diameter", "min_step", "rule"}));
    EXPECT_EQ(keysOf(ordered["run"]["clip"]["sphere"]),
              (std::vector<std::string>{"center", "radius", "margin", "surface_points"}));
    // Without the sphere (and without a cap) the automatic range runs out of
    // the cage at 0.2; a floor at 0.2 leaves no retry: not a cavity, said so, exit 3.
    Ran open = prepCli(dir, [&] { auto a = args; a.insert(a.end(), {"--clip", "none", "--cap", "none", "--min-step", "0.2", "-o", "open", "--run"}); return a; }());
    EXPECT_EQ(open.status, 3) << open.out << open.err;
    EXPECT_NE(open.out.find("status: escaped"), std::string::npos) << open.out;
    // The line end in front matters: lines such as "step 0.1: volume" may still report what an
    // attempt measured, but no line may open with a volume as the result.
    EXPECT_EQ(open.out.find("\nvolume: "), std::string::npos) << open.out;
    EXPECT_NE(open.err.find("error: not a cavity: escaped"), std::string::npos) << open.err;
}

TEST(CheckedRun, C240WithXenonGivesItsCavityNotTheFirstBox) {
    TempDir dir;
    Cage c240 = readCage(fullerene("C240"));
    // The guest is written as one more atom line at the cage's centre, so that --guest can find it
    // by its element instead of a given point.
    char xe[96];
    std::snprintf(xe, sizeof xe, "Xe %.6f %.6f %.6f\n", c240.centre.x, c240.centre.y, c240.centre.z);
    dir.write("XeC240.xyz", xyzText(c240.atoms, xe));
    Ran r = prepCli(dir, {"XeC240.xyz", "--guest", "Xe", "--radius", "C=1.70", "-o", "run", "--run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The step follows the size of the empty space: this larger cage gets 0.2 where C70 gets 0.1.
    EXPECT_NE(r.out.find("step: 0.2 (chosen"), std::string::npos) << r.out;
    EXPECT_NEAR(printedVolume(r.out), 698.0, 0.005 * 698.0) << r.out;
    // Reads the finished folder again through the report, so that each view is held to the volume
    // and not just the printed figure.
    report::Report rep = report::reportRun(dir / "run");
    EXPECT_TRUE(rep.allCavities());
    for (const report::ViewReport& v : rep.views) EXPECT_NEAR(v.exactVolume, 698.0, 0.005 * 698.0) << v.view;
}

// Each step of the list gets a folder of its own, while the prep.json one level up holds the
// convergence record drawn from all of them.
TEST(CheckedRun, StepsGiveVolumesDifferencesAndAnExtrapolation) {
    TempDir dir;
    Ran r = prepCli(dir, {c60Cml(), "--radius", "C=1.70", "--steps", "0.2,0.1,0.05", "-o", "conv", "--run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("    step      volume  difference  status"), std::string::npos) << r.out;
    // The table's row for step 0 is the extrapolated value.
    EXPECT_NE(r.out.find("  step 0  "), std::string::npos) << r.out;
    for (const char* step : {"0.2", "0.1", "0.05"}) {
        SCOPED_TRACE(step);
        std::string folder = dir / ("conv/step-" + std::string(step));
        EXPECT_TRUE(fs::exists(folder + "/ovira.log"));
        // Exact comparison is right here: the same decimal text gives the same double on both
        // sides.
        EXPECT_EQ(prepJson(dir, "conv/step-" + std::string(step))["settings"]["step"], std::strtod(step, nullptr));
    }
    Json c = prepJson(dir, "conv")["run"]["convergence"];
    ASSERT_EQ(c["rows"].size(), 3u);
    for (const Json& row : c["rows"]) EXPECT_EQ(row["used"], true) << row.dump();
    EXPECT_TRUE(c["extrapolated"].get<bool>());
    // The extrapolation lands nearer the fine-step value than any step did,
    // and its error estimate covers the way there.
    double value = c["value"], error = c["error"];
    // A tolerance of 0.2 percent, about 0.06, is tighter than the half percent asked of a single
    // step elsewhere. The error below is an absolute volume, not a fraction.
    EXPECT_NEAR(value, 30.569, 0.002 * 30.569);
    EXPECT_GT(error, 0.0);
    EXPECT_LT(error, 0.3);
    // The surface the same way: each step's, shrinking differences, and an
    // extrapolation at the inner caps' area (52.85, a Monte Carlo estimate
    // of report/tests/surface_test.cpp).
    EXPECT_NE(r.out.find("    step     surface  difference  status"), std::string::npos) << r.out;
    Json s = prepJson(dir, "conv")["run"]["surface_convergence"];
    ASSERT_EQ(s["rows"].size(), 3u) << s.dump();
    for (const Json& row : s["rows"]) EXPECT_TRUE(row["surface_area"].is_number()) << row.dump();
    // Row 1 holds the change from 0.2 to 0.1 and row 2 that from 0.1 to 0.05. Sizes are compared
    // because the surface may approach its limit from either side.
    EXPECT_LT(std::fabs(s["rows"][2]["difference"].get<double>()), std::fabs(s["rows"][1]["difference"].get<double>())) << s.dump();
    EXPECT_NEAR(s["value"].get<double>(), 52.85, 0.002 * 52.85) << s.dump();
    // The copy is needed: looping straight over the parsed temporary would leave the loop with a
    // reference into an object already destroyed.
    const Json attempts = prepJson(dir, "conv")["run"]["attempts"];
    for (const Json& attempt : attempts) EXPECT_TRUE(attempt["surface_area"].is_number());
}

TEST(CheckedRun, AnOpenHostIsRetriedDownToTheFloorThenRefused) {
    TempDir dir;
    // The atoms left keep their places, so the guest goes at the centre of the whole cage; the
    // mean of the remaining 50 would lie off it, away from the hole.
    dir.write("open.xyz", xyzText(openC60()));
    // Without a cap (the large probe would close its hole).
    Ran r = prepCli(dir, {"open.xyz", "--guest-at", pointText(readCage(c60Cml()).centre), "--radius", "C=1.70", "--min-step",
                          "0.05", "--cap", "none", "-o", "open", "--run"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("clip: none: no sphere around the guests' centre"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("step 0.1: volume"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("step 0.05: volume"), std::string::npos) << r.out;
    // Retries halve the step: 0.1, then 0.05, which is the floor. The next, 0.025, would fall
    // below it and must not run.
    EXPECT_EQ(r.out.find("step 0.025"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: escaped"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\nvolume: "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("ovira-prep: open: error: not a cavity: escaped at every step tried, down to 0.05"), std::string::npos)
        << r.err;
    // Every run is kept: the last in the folder, the one before in its own.
    EXPECT_TRUE(fs::exists(dir / "open/ovira.log"));
    EXPECT_TRUE(fs::exists(dir / "open/step-0.1/ovira.log"));
    Json run = prepJson(dir, "open")["run"];
    EXPECT_EQ(run["cavity"], false);
    // The field stays in the record as null when no sphere was found, so a reader can tell a
    // failed search from an absent entry.
    EXPECT_TRUE(run["clip"]["sphere"].is_null());
    ASSERT_EQ(run["attempts"].size(), 2u);
    // Attempts are listed in the order they ran. An attempt that is followed by another is kept in
    // a folder named after its step, and the last one stays at the top.
    EXPECT_EQ(run["attempts"][0]["folder"], "step-0.1");
    EXPECT_EQ(run["attempts"][1]["folder"], ".");
    EXPECT_EQ(run["attempts"][1]["status"], "escaped");
}

// The sphere's surface checked independently: random points, not those the
// proof took, each inside some host atom as deep as the proof says.
TEST(SeparatingSphere, SealsClosedHostsAndIsRefusedForOpenOnes) {
    TempDir dir;
    dir.write("open.xyz", xyzText(openC60()));
    struct Case {
        std::string name;
        prep::Options options;
        bool sealed;
    };
    std::vector<Case> cases(5);
    cases[0].name = "C60", cases[0].options.structure = c60Cml(), cases[0].sealed = true;
    cases[1].name = "C240", cases[1].options.structure = fullerene("C240"), cases[1].sealed = true;
    // The two sodalite cases differ in the probe alone: with 1.4 a sealing sphere exists, with
    // none it does not.
    cases[2].name = "sodalite, water probe", cases[2].options.structure = zeolite("SOD"), cases[2].options.probe = 1.4;
    cases[2].sealed = true;
    cases[3].name = "sodalite, no probe: its six-rings are open", cases[3].options.structure = zeolite("SOD");
    cases[3].sealed = false;
    cases[4].name = "C60 with a hole", cases[4].options.structure = dir / "open.xyz";
    cases[4].options.guestAt = std::array<double, 3>{0, 0, 0};
    cases[4].sealed = false;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.options.radiusOverrides["C"] = 1.70;
        // A guest is looked for only where no point is given; the cage with a hole has its point
        // at the origin.
        if (!c.options.guestAt) c.options.guest = "auto";
        prep::PreparedRun run = prep::prepare(c.options);
        std::optional<prep::SeparatingSphere> sphere = prep::separatingSphere(run);
        // Fatal, so that a wrong answer ends the test at once; the open hosts that are rightly
        // refused leave the loop at the next line.
        ASSERT_EQ(sphere.has_value(), c.sealed);
        if (!sphere) continue;
        // The sphere must pass through the shell of atoms, so it has to be larger than the empty
        // sphere inside them.
        EXPECT_GT(sphere->radius, prep::emptyDiameterAtCentre(run) / 2);
        std::mt19937 random(7);
        std::normal_distribution<double> gauss;
        double least = 1e9;
        for (int n = 0; n < 200000; ++n) {
            // Three normal numbers scaled to unit length give directions spread evenly over the
            // sphere, with no crowding at the poles.
            gemmi::Vec3 d(gauss(random), gauss(random), gauss(random));
            gemmi::Position p(gemmi::Vec3(sphere->center) + d.normalized() * sphere->radius);
            // The depth of a point is its best cover by a host atom: the atom's radius less the
            // distance, so 1.5 from an atom of radius 1.70 gives 0.2, and a negative value lies
            // outside. Guests are left out, as they do not seal the host. `least` keeps the worst
            // point, and a single gap in the shell would pull it below the margin.
            double depth = -1e9;
            for (const prep::PreparedAtom& a : run.atoms)
                if (a.role == "host") depth = std::max(depth, a.radius - a.pos.dist(p));
            least = std::min(least, depth);
        }
        // The proven margin holds at every point, not only at those the proof took.
        EXPECT_GE(sphere->margin, prep::CLIP_MARGIN);
        // The small allowance is for rounding only, as the margin is meant to hold for the whole
        // surface.
        EXPECT_GE(least, sphere->margin - 1e-12);
    }
}

// Mistakes on the command line end in status 2, apart from the 3 of a run that finds no cavity.
TEST(CheckedRun, UsageErrorsOfTheRunOptions) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The extra arguments of each case and a part of the message it must give; the structure and
    // the output folder are added in the loop.
    const std::vector<Case> cases = {
        {{"--steps", "0.1,x", "--run"}, "'x' is not a number"},
        {{"--steps", "0.1,0.1", "--run"}, "a step is given twice"},
        {{"--steps", "0.1,0.05", "--step", "0.1", "--run"}, "give either --step or --steps, not both"},
        {{"--clip", "maybe", "--run"}, "--clip maybe: choose auto or none"},
        {{"--min-step", "0", "--run"}, "--min-step must lie from 0.001 up to 10"},
        {{"--steps", "0.2,0.1"}, "--steps, --min-step, --clip and --cap need --run"},
        {{"--html"}, "--html needs --run (for a finished folder: ovira-report RUN_DIR --html)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {c60Cml(), "-o", "run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Ran r = prepCli(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The refusal must come before anything is written. All cases share one output name, so a
        // folder left by one would fail those after it too.
        EXPECT_FALSE(fs::exists(dir / "run"));
    }
}

}  // namespace

// The run kept in memory is the folder's run: the last step's five files to
// the byte, the same attempts, and a record whose numbers are the report's.
TEST(CheckedRunInMemory, IsTheFoldersRunByteForByte) {
    TempDir dir;
    dir.write("open.xyz", xyzText(openC60()));
    struct Case {
        std::string name;
        prep::Options options;
        prep::RunChoices choices;
        std::string lastFolder;  // where the folder keeps the last step's run files
    };
    std::vector<Case> cases(4);
    // The four cases cover the ways a run can end: sealed at once, retried to the floor without a
    // cavity, sealed with a probe, and a list of steps. Only the list leaves its last step in a
    // folder of its own instead of the top one.
    cases[0].name = "C60, step chosen, sealed by a sphere", cases[0].options.structure = c60Cml();
    cases[0].lastFolder = ".";
    cases[1].name = "C60 with a hole, retried to the floor", cases[1].options.structure = dir / "open.xyz";
    cases[1].options.guestAt = std::array<double, 3>{0, 0, 0};
    cases[1].lastFolder = ".";
    cases[2].name = "sodalite with a water probe", cases[2].options.structure = zeolite("SOD");
    cases[2].options.probe = 1.4;
    cases[2].lastFolder = ".";
    cases[3].name = "C60 at a list of steps", cases[3].options.structure = c60Cml();
    cases[3].choices.steps = {0.2, 0.1};
    cases[3].lastFolder = "step-0.1";
    for (size_t k = 0; k < cases.size(); ++k) {
        Case& c = cases[k];
        SCOPED_TRACE(c.name);
        c.options.radiusOverrides["C"] = 1.70;
        if (!c.options.guestAt) c.options.guest = "auto";
        const std::string out = dir / ("run" + std::to_string(k));
        // The same options run twice, once into a folder and once into `last`, which receives the
        // final step's texts and results.
        prep::CheckedResult folder = prep::checkedRun(c.options, c.choices, out);
        prep::StepRun last;
        prep::CheckedResult memory =
            prep::checkedRunInMemory(c.options, prep::readStructure(c.options.structure), c.choices, 0, last);

        const std::string files = out + "/" + c.lastFolder + "/";
        EXPECT_EQ(last.control, companion::readText(files + "ovira.cnt"));
        EXPECT_EQ(last.structure, companion::readText(files + "ovira.dat"));
        EXPECT_EQ(last.log, companion::readText(files + "ovira.log"));
        EXPECT_EQ(last.drawing, companion::readText(files + "ovira.ps"));
        // Read from the top folder and not from `files`: with a list of steps the record of the
        // whole run is there, and step-0.1 has a prep.json of its own.
        EXPECT_EQ(last.prepJson, companion::readText(out + "/prep.json"));  // with the run's record
        ASSERT_EQ(memory.attempts.size(), folder.attempts.size());
        for (size_t a = 0; a < folder.attempts.size(); ++a) {
            EXPECT_EQ(memory.attempts[a].folder, folder.attempts[a].folder);
            EXPECT_EQ(memory.attempts[a].status, folder.attempts[a].status);
            // Both volumes are optional, so they are checked before being dereferenced. An escaped
            // attempt must have one as well.
            ASSERT_TRUE(memory.attempts[a].volume && folder.attempts[a].volume);
            // No tolerance, since both ways must do the same arithmetic on the same input.
            EXPECT_EQ(*memory.attempts[a].volume, *folder.attempts[a].volume);
        }
        EXPECT_EQ(memory.cavity, folder.cavity);
        // The engine's record keeps every plane's detail, and is the step's report.
        ASSERT_EQ(last.result.views.size(), last.report.views.size());
        for (size_t v = 0; v < last.result.views.size(); ++v) {
            const ovira::View& view = last.result.views[v];
            EXPECT_EQ(view.volume, last.report.views[v].volume);
            ASSERT_EQ(view.planes.size(), last.report.views[v].planes.size());
            // Summed over the view before checking, because a single plane may well have none of a
            // kind; what must not happen is that a whole view comes back without its detail.
            size_t circles = 0, arcs = 0, runs = 0;
            for (const ovira::Plane& p : view.planes)
                circles += p.circles.size(), arcs += p.arcs.size(), runs += p.freeRuns.size();
            EXPECT_GT(circles, 0u);
            EXPECT_GT(arcs, 0u);
            EXPECT_GT(runs, 0u);
        }
    }
}

// A refused step fails the in-memory run as it fails the folder's, naming
// the structure, before any step runs.
TEST(CheckedRunInMemory, AStepTooCoarseIsRefusedBeforeAnythingRuns) {
    // The cavity of this cage is about 30.57, and a sphere of that volume is 3.88 wide. No empty
    // sphere inside it can be wider, so a tenth is at most 0.39 and 0.5 must be refused.
    prep::Options o;
    o.structure = c60Cml();
    o.radiusOverrides["C"] = 1.70;
    o.guest = "auto";
    o.step = 0.5;
    prep::RunChoices choices;
    choices.stepGiven = true;
    prep::StepRun last;
    // Caught by hand instead of with EXPECT_THROW, because the message and the file carried by the
    // failure are checked as well.
    try {
        prep::checkedRunInMemory(o, prep::readStructure(o.structure), choices, 0, last);
        FAIL() << "a step coarser than a tenth of the empty sphere ran";
    } catch (const companion::Failure& f) {
        EXPECT_NE(std::string(f.what()).find("is coarser than 1/10 of the empty sphere"), std::string::npos) << f.what();
        EXPECT_EQ(f.file, o.structure);
    }
    // An untouched `last` shows that no step had run when the failure came.
    EXPECT_TRUE(last.log.empty() && last.result.views.empty());
}

namespace {

// The large probe's boxed run is made beside the automatic one: kept where
// the automatic range leaves the region open, dropped where it closes it;
// either way the folder holds each step's files and nothing of the run made
// aside.
TEST(CheckedRun, TheBoxedRunBesideTheAutomaticOne) {
    TempDir dir;
    dir.write("open.xyz", xyzText(openC60()));
    // The cases below keep pointers into this string, so it has to outlive them and stay
    // unchanged.
    const std::string boxed = "around the host atoms (the large probe's cap needs the range beyond them)";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* box;
        // Counts only attempts on record; a run made aside and dropped must not appear among them.
        size_t attempts;
    };
    const Case cases[] = {
        {"C60 at 0.1: the automatic range closes it", {c60Cml(), "--step", "0.1", "--min-step", "0.1"}, 0, "auto", 1},
        // Boxed at 0.2, then retried in that box at 0.1 and 0.05.
        {"C60 at 0.2: the automatic range runs out", {c60Cml(), "--step", "0.2"}, 3, boxed.c_str(), 3},
        {"C60 with a hole: capped in the box", {"open.xyz", "--guest-at", "0,0,0", "--step", "0.2"}, 0, boxed.c_str(), 1},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = "run" + std::to_string(k++);
        std::vector<std::string> args = c.args;
        // The whole cage has its guest looked for, while the one with a hole brings its point in
        // its own arguments.
        if (args.front() == c60Cml()) args.insert(args.end(), {"--guest", "auto"});
        // Clipping is switched off because a sphere would seal the whole C60 and set the box
        // itself, and the choice between the automatic range and the box would not arise.
        args.insert(args.end(), {"--radius", "C=1.70", "--clip", "none", "-o", out, "--run"});
        Ran r = prepCli(dir, args);
        ASSERT_EQ(r.status, c.status) << r.out << r.err;
        Json j = prepJson(dir, out);
        EXPECT_EQ(j["run"]["box"], c.box);
        ASSERT_EQ(j["run"]["attempts"].size(), c.attempts);
        // The folder of the last attempt is ".", which still makes a valid path, so one rule
        // serves all attempts.
        for (const Json& a : j["run"]["attempts"])
            for (const char* file : {"ovira.cnt", "ovira.dat", "prep.json", "ovira.log", "ovira.ps"})
                EXPECT_TRUE(std::filesystem::exists(dir / (out + "/" + a["folder"].get<std::string>() + "/" + file)))
                    << a["folder"] << " " << file;
        // Walks every level and looks at the start of each name, so a leftover from the run made
        // aside is found as a folder or as a file.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / out))
            EXPECT_EQ(entry.path().filename().string().rfind("aside-", 0), std::string::npos) << entry.path();
    }
}

}  // namespace
