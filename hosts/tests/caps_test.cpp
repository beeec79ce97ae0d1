// ovira-prep --run with caps on molecules made here: hosts the atoms close
// keep the exact run's result to the bit, a cage with holes is capped by
// the large probe, a bowl is a pocket, and bad caps are refused with
// nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "cages_support.h"
#include "hosts_support.h"

namespace {

using namespace hoststest;

// A shell of carbon atoms of radius r around the origin, about `spacing`
// apart, kept where keep(x, y, z).
template <class Keep>
std::string shellXyz(double r, double spacing, Keep keep, const char* title) {
    return cagestest::carbonsXyz(cagestest::shellPoints(r, spacing, {0, 0, 0}, keep), title);
}

TEST(Caps, HostsTheAtomsCloseKeepTheExactRun) {
    // C60 and C70 from the fullerene files: the default cap changes nothing, to the bit.
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"C60", {std::string(FULLERENE_DIR) + "/C60-buckminsterfullerene.cml", "--guest", "auto", "--radius", "C=1.70"}},
        {"C70", {std::string(FULLERENE_DIR) + "/C70.cml", "--guest", "auto", "--radius", "C=1.70"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir a, b;
        std::vector<std::string> capped = c.args, none = c.args;
        capped.push_back("--run");
        none.insert(none.end(), {"--run", "--cap", "none"});
        Prepped withCap = prepRun(a, capped), without = prepRun(b, none);
        ASSERT_EQ(withCap.ran.status, 0) << withCap.ran.stderrText;
        ASSERT_EQ(without.ran.status, 0) << without.ran.stderrText;
        const Json& last = withCap.prep["run"]["attempts"].back();
        EXPECT_EQ(last["status"], "enclosed");
        EXPECT_EQ(withCap.prep["run"]["cap"]["how"], "probe");
        EXPECT_EQ(a.read("run/ovira.log"), b.read("run/ovira.log"));
        EXPECT_EQ(last["accessible_volume"].get<double>(), without.prep["run"]["attempts"].back()["volume"].get<double>());
        EXPECT_TRUE(last["windows"].empty());
        EXPECT_EQ(last["cap"], "none");  // no cap took part
    }
}

TEST(Caps, ZeoliteCageClosedByItsAtomsAtALargeProbe) {
    // The sodalite cage at --probe 1.4: no window lets the probe out.
    testing_support::ScratchDir dir;
    Prepped p = prepRun(dir, {std::string(ZEOLITE_DIR) + "/SOD.cif", "--guest", "auto", "--radius", "O=1.32", "--radius",
                              "Si=0.01", "--probe", "1.4", "--view", "z", "--run"});
    ASSERT_EQ(p.ran.status, 0) << p.ran.stderrText;
    EXPECT_EQ(p.prep["run"]["attempts"].back()["status"], "enclosed");
    EXPECT_EQ(p.prep["run"]["cap"]["how"], "windows");
}

TEST(Caps, CageWithHolesIsCappedAndBowlIsAPocket) {
    struct Case {
        const char* name;
        double cutAbove;      // the shell's atoms kept below this z
        double cutBelow;      // ... and above this one
        const char* status;
        int exit;
    };
    const Case cases[] = {
        // Two holes about 4 across at the poles: the large probe (radius 5) stays out.
        {"two holes", 5.6, -5.6, "capped", 0},
        // Half a shell of radius 12: the large probe reaches the guest.
        {"bowl", 0.0, -13.0, "pocket", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir dir;
        const double r = std::string(c.name) == "bowl" ? 12.0 : 6.0;
        dir.write("host.xyz", shellXyz(r, 1.9, [&](const P& p) { return p[2] < c.cutAbove && p[2] > c.cutBelow; }, c.name));
        Prepped p = prepRun(dir, {"host.xyz", "--guest-at", std::string(c.name) == "bowl" ? "0,0,-6" : "0,0,0", "--step",
                                  "0.2", "--min-step", "0.2", "--run"});
        ASSERT_EQ(p.ran.status, c.exit) << p.ran.stderrText << p.ran.stdoutText;
        const Json& last = p.prep["run"]["attempts"].back();
        EXPECT_EQ(last["status"], c.status);
        for (const Json& v : last["views"]) EXPECT_EQ(v["status"], c.status);
        if (std::string(c.status) == "pocket") {
            // Not a cavity, but its dent under the large probe has a volume: the grooves of the bowl's wall.
            EXPECT_FALSE(p.prep["run"]["cavity"].get<bool>());
            ASSERT_TRUE(p.prep["run"]["result"]["accessible_volume"].is_number()) << p.prep["run"]["result"];
            const double dent = p.prep["run"]["result"]["accessible_volume"].get<double>();
            EXPECT_GT(dent, 0);
            EXPECT_LT(dent, last["volume"].get<double>() / 10);  // far less than the run counted
        }
        if (std::string(c.status) == "capped") {
            // The three views count the same capped region on their own grids.
            const double first = last["views"][0]["accessible_volume"].get<double>();
            for (const Json& v : last["views"]) EXPECT_NEAR(v["accessible_volume"].get<double>(), first, 0.01 * first);
            // Inside the holes' caps, less than the whole sphere to the atoms' centres.
            EXPECT_GT(first, 4.0 / 3 * M_PI * std::pow(6.0 - 1.7, 3) * 0.8);
            EXPECT_LT(first, 4.0 / 3 * M_PI * std::pow(6.0, 3));
            // A window at each hole, narrower than the large probe.
            ASSERT_GE(last["windows"].size(), 2u);
            EXPECT_LT(last["windows"][0]["diameter"].get<double>(), 10.0);
            EXPECT_LT(last["windows"][0]["centre"][2].get<double>() * last["windows"][1]["centre"][2].get<double>(), 0.0);
            // The grids share their work out over OVIRA_THREADS: one thread or three, with either cap, the same record.
            for (const char* cap : {"probe:5", "windows"}) {
                std::string records[2];
                for (int threads : {1, 3}) {
                    testing_support::RunOptions o;
                    o.args = {"host.xyz", "--guest-at", "0,0,0", "--step", "0.2", "--min-step", "0.2", "--cap", cap, "--run",
                              "-o", std::string(cap) + "-" + std::to_string(threads)};
                    o.threads = threads;
                    const testing_support::RunResult ran = testing_support::runBinary(PREP_BINARY, dir.path(), o);
                    ASSERT_EQ(ran.status, 0) << cap << ": " << ran.stderrText;
                    records[threads == 1 ? 0 : 1] = dir.read(std::string(cap) + "-" + std::to_string(threads) + "/prep.json");
                }
                EXPECT_EQ(records[0], records[1]) << cap;
            }
        }
    }
}

TEST(Caps, GuestAutoFindsTheCavityBehindTheWindows) {
    // A shell with two holes encloses no empty sphere by its atoms alone;
    // the candidate is its middle, where the large probe does not reach.
    // A bowl has none: the large probe reaches every empty sphere in it.
    testing_support::ScratchDir dir;
    dir.write("holes.xyz", shellXyz(6.0, 1.9, [](const P& p) { return std::fabs(p[2]) < 5.6; }, "two holes"));
    dir.write("bowl.xyz", shellXyz(12.0, 1.9, [](const P& p) { return p[2] < 0; }, "bowl"));
    Prepped holes = prepRun(dir, {"holes.xyz", "--step", "0.2", "--min-step", "0.2", "--run"});
    ASSERT_EQ(holes.ran.status, 0) << holes.ran.stderrText;
    EXPECT_NE(holes.ran.stderrText.find("candidates the large probe (radius 5.00) does not reach"), std::string::npos)
        << holes.ran.stderrText;
    const Json& guest = holes.prep["guests"];
    ASSERT_FALSE(holes.prep["run"]["attempts"].empty());
    EXPECT_EQ(holes.prep["run"]["attempts"].back()["status"], "capped");
    const P centre{holes.prep["frame"]["origin"][0].get<double>(), holes.prep["frame"]["origin"][1].get<double>(),
                   holes.prep["frame"]["origin"][2].get<double>()};
    EXPECT_LT(dist(centre, {0, 0, 0}), 0.5) << guest.dump();
    testing_support::ScratchDir other;
    other.write("bowl.xyz", dir.read("bowl.xyz"));
    Prepped bowl = prepRun(other, {"bowl.xyz", "--run"});
    EXPECT_EQ(bowl.ran.status, 1);
    EXPECT_NE(bowl.ran.stderrText.find("no empty space enclosed by the structure was found"), std::string::npos);
}

TEST(Caps, BadCapsAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit;
        const char* message;
    };
    const std::string sod = std::string(ZEOLITE_DIR) + "/SOD.cif";
    const std::string lta = std::string(ZEOLITE_DIR) + "/LTA.cif";
    const std::vector<Case> cases = {
        {"large probe below the probe", {sod, "--probe", "1.4", "--cap", "probe:1", "--run"}, 2, "must be larger than --probe 1.4"},
        {"not a cap", {sod, "--cap", "lid", "--run"}, 2, "choose probe:R"},
        {"cap without a run", {sod, "--cap", "windows"}, 2, "need --run"},
        {"large probe beyond the crystal's block", {sod, "--cap", "probe:15", "--run"}, 1,
         "does not fit in the block of atoms"},
        {"large probe that finds no outside",
         {lta, "--guest", "auto", "--radius", "O=1.32", "--radius", "Si=0.01", "--cap", "probe:5", "--view", "z", "--step", "0.2",
          "--min-step", "0.2", "--run"},
         1, "finds no outside around the guests' region"},
        {"a host of one atom", {"one.xyz", "--guest-at", "5,0,0", "--step", "0.2", "--min-step", "0.2", "--run"}, 1,
         "a host of 1 atom closes no cavity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir dir;
        dir.write("one.xyz", "1\none atom\nC 0 0 0\n");
        Prepped p = prepRun(dir, c.args);
        EXPECT_EQ(p.ran.status, c.exit) << p.ran.stdoutText;
        EXPECT_NE(p.ran.stderrText.find(c.message), std::string::npos) << p.ran.stderrText;
        EXPECT_FALSE(dir.exists("run")) << "a refused run leaves no folder";
    }
}

}  // namespace
