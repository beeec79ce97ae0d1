// Zeolite cages from their CIF files, closed at their rings: each cage is
// capped, its largest window is its ring's published free diameter, every
// window is a free sphere touching its rim, and a flood fill of the test's
// own bounded by the same caps confirms the volume.
#include <gtest/gtest.h>

#include "hosts_support.h"

namespace {

using namespace hoststest;

TEST(ZeoliteCages, ClosedAtTheirRings) {
    struct Case {
        const char* framework;
        double largestWindow;  // Å, oxygen 1.32, silicon buried
        size_t largestRings;   // windows of that size around the cage
        // The test's own fill (six neighbours, no basins) confirms the volume.
        // Not for FAU: it leaks through a passage between three oxygens next
        // to the supercage's 4-rings, narrower than a point's grid neighbours
        // and closed in the program only by its basins.
        bool ownFill;
    };
    const Case cases[] = {
        {"LTA", 4.21, 6, true},  // the alpha cage's six 8-rings
        {"SOD", 2.53, 8, true},  // the sodalite cage's eight 6-rings
        {"FAU", 7.35, 4, false},  // the supercage's four 12-rings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framework);
        testing_support::ScratchDir dir;
        Prepped p = prepRun(dir, {std::string(ZEOLITE_DIR) + "/" + c.framework + ".cif", "--guest", "auto", "--radius", "O=1.32",
                                  "--radius", "Si=0.01", "--view", "z", "--run"});
        ASSERT_EQ(p.ran.status, 0) << p.ran.stderrText << p.ran.stdoutText;
        EXPECT_NE(p.ran.stdoutText.find("(capped, step"), std::string::npos) << p.ran.stdoutText;
        const Json& run = p.prep["run"];
        EXPECT_EQ(run["cap"]["how"], "windows");  // the default for a periodic structure
        const Json& last = run["attempts"].back();
        ASSERT_EQ(last["status"], "capped");
        ASSERT_FALSE(last["windows"].empty());
        const double largest = last["windows"][0]["diameter"].get<double>();
        EXPECT_NEAR(largest, c.largestWindow, 0.03);
        EXPECT_EQ(last["pore_limiting_diameter"].get<double>(), largest);
        size_t ofThatSize = 0;
        for (const Json& w : last["windows"]) ofThatSize += std::fabs(w["diameter"].get<double>() - largest) < 0.005;
        EXPECT_EQ(ofThatSize, c.largestRings);

        // Each window's sphere is free and touches the nearest host atom's surface.
        const auto balls = hostBalls(p.prep);
        for (const Json& w : last["windows"]) {
            P centre{w["centre"][0].get<double>(), w["centre"][1].get<double>(), w["centre"][2].get<double>()};
            double clearance = 1e9;
            for (const auto& b : balls) clearance = std::min(clearance, dist(centre, {b[0], b[1], b[2]}) - b[3]);
            EXPECT_NEAR(2 * clearance, w["diameter"].get<double>(), 1e-4);  // ovira.dat holds its coordinates rounded
            EXPECT_GE(w["rim_atoms"].size(), 3u);
        }

        const double volume = last["views"][0]["accessible_volume"].get<double>();
        // Without a probe the probe balls are the region's own points.
        EXPECT_EQ(last["views"][0]["occupiable_volume"], last["views"][0]["accessible_volume"]);
        const P start{p.prep["frame"]["origin"][0].get<double>(), p.prep["frame"]["origin"][1].get<double>(),
                      p.prep["frame"]["origin"][2].get<double>()};
        if (!c.ownFill) continue;
        Fill fill = floodBetweenCaps(balls, start, capsOf(last), 0.13, 11.0);
        ASSERT_TRUE(fill.closed) << "the caps leave the cage open to the test's own fill";
        EXPECT_NEAR(fill.volume, volume, 0.02 * volume);
    }
}

}  // namespace
