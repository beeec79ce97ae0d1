// Cucurbit[n]urils built here from standard geometry (cages_support.h),
// run through ovira-prep --guest auto --run, with the default large probe
// and closed at their windows: each is capped at its two carbonyl portals,
// with portal diameters, included spheres and volumes that follow the
// published trend and bracket the published volumes; cyclodextrins, capped
// by the large probe alone.
#include <gtest/gtest.h>

#include <map>

#include "cages_support.h"
#include "hosts_support.h"

namespace {

using namespace hoststest;

// Bondi radii of the model's elements, as ovira-prep's default table.
double bondi(char element) {
    static const std::map<char, double> radii{{'C', 1.70}, {'N', 1.55}, {'O', 1.52}, {'H', 1.20}};
    return radii.at(element);
}

// The sphere about the axis' centre that touches the nearest atom's surface.
double centralSphere(const cagestest::Cucurbituril& cb) {
    double clearance = 1e9;
    for (const auto& a : cb.atoms) clearance = std::min(clearance, cagestest::norm(a.at) - bondi(a.element));
    return 2 * clearance;
}

struct Published {
    int n;
    double portal, sphere, volume;  // Å, Å, Å^3
};
// Portal and cavity diameters and cavity volumes quoted for CB[n] (estimates
// from crystal structures with other radii and another bound at the portals).
const Published published[] = {
    {5, 2.4, 4.4, 82}, {6, 3.9, 5.8, 164}, {7, 5.4, 7.3, 279}, {8, 6.9, 8.8, 479}};

TEST(Cucurbiturils, ModelsAreOpenBarrels) {
    // A collapsed or tangled model would show here before any run: the
    // central sphere grows by about 1.4 Å a unit, no two atoms clash, every
    // model keeps the n-fold height of its portals.
    double previous = 0;
    for (const Published& p : published) {
        SCOPED_TRACE("CB" + std::to_string(p.n));
        const cagestest::Cucurbituril cb = cagestest::buildCucurbituril(p.n);
        ASSERT_EQ(cb.atoms.size(), static_cast<size_t>(18 * p.n));  // C6H6N4O2 per unit
        EXPECT_GT(cagestest::closestNonBonded(cb.atoms), 1.7);
        const double sphere = centralSphere(cb);
        EXPECT_NEAR(sphere, p.sphere, 0.8);
        EXPECT_GT(sphere - previous, 1.2);
        previous = sphere;
        for (const auto& a : cb.atoms) {
            if (a.element != 'O') continue;
            EXPECT_NEAR(std::fabs(a.at[2]), 2.97, 0.01);  // 9.0 Å from rim to rim with the radii
        }
    }
}

struct Ran {
    Prepped p;
    cagestest::Cucurbituril cb;
};

Ran runCucurbituril(const testing_support::ScratchDir& dir, int n, std::vector<std::string> extra = {}) {
    Ran r{{}, cagestest::buildCucurbituril(n)};
    dir.write("cb.xyz", cagestest::xyzText(r.cb.atoms, "cucurbit[" + std::to_string(n) + "]uril"));
    std::vector<std::string> args{"cb.xyz", "--guest", "auto", "--run"};
    args.insert(args.end(), extra.begin(), extra.end());
    r.p = prepRun(dir, args);
    return r;
}

// The two windows on the axis at the oxygens' height, rimmed by the n
// oxygens of their rim; every other window is a crevice between the bridges.
void expectPortals(const Json& last, const cagestest::Cucurbituril& cb, double publishedPortal) {
    std::vector<Json> portals;
    for (const Json& w : last["windows"])
        if (w["diameter"].get<double>() > 1.0) portals.push_back(w);
    ASSERT_EQ(portals.size(), 2u);
    double oxygenRadius = 0;
    for (const auto& a : cb.atoms)
        if (a.element == 'O') oxygenRadius = std::hypot(a.at[0], a.at[1]);
    for (const Json& w : portals) {
        EXPECT_NEAR(w["centre"][0].get<double>(), 0.0, 1e-3);
        EXPECT_NEAR(w["centre"][1].get<double>(), 0.0, 1e-3);
        EXPECT_NEAR(std::fabs(w["centre"][2].get<double>()), 2.97, 0.01);
        // The sphere of the portal touches the n oxygens: its diameter is
        // the oxygens' ring less their radii, to the model's rounding.
        EXPECT_NEAR(w["diameter"].get<double>(), 2 * (oxygenRadius - 1.52), 2e-3);
        EXPECT_NEAR(w["diameter"].get<double>(), publishedPortal, 0.45);
        int oxygens = 0;
        for (const Json& label : w["rim_atoms"]) oxygens += label.get<std::string>()[0] == 'O';
        EXPECT_EQ(oxygens, cb.n);
    }
    EXPECT_EQ(last["pore_limiting_diameter"].get<double>(), portals[0]["diameter"].get<double>());
}

TEST(Cucurbiturils, CappedAtTheirPortals) {
    // The capped volume with the large probe reaches past the portal discs
    // into the dents of the carbonyl rims, so it lies above the published
    // volume; closed at the portal discs (--cap windows) it lies below it.
    // CB[7] and CB[8] are barrels whose portals are nearly as wide as their
    // middle (a rise of 0.7-0.8 Å from portal to middle): their cavity must
    // still stay apart from the outside, not join it and lose its windows.
    struct Case {
        int n;
        double probeVolumeLow, probeVolumeHigh, windowsVolumeLow, windowsVolumeHigh;
    };
    const Case cases[] = {{5, 160, 210, 60, 82}, {6, 250, 320, 115, 164}, {7, 350, 450, 190, 279}, {8, 479, 570, 280, 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE("CB" + std::to_string(c.n));
        const Published& pub = published[c.n - 5];
        testing_support::ScratchDir dir, other;
        Ran r = runCucurbituril(dir, c.n);
        ASSERT_EQ(r.p.ran.status, 0) << r.p.ran.stderrText;
        const Json& last = r.p.prep["run"]["attempts"].back();
        ASSERT_EQ(last["status"], "capped");
        EXPECT_EQ(r.p.prep["run"]["cap"]["how"], "probe");
        expectPortals(last, r.cb, pub.portal);
        // The included sphere is sampled on the windows' grid: at most the
        // exact central sphere, and within a grid step of it.
        const double sphere = last["included_sphere"].get<double>();
        EXPECT_LE(sphere, centralSphere(r.cb) + 1e-3);
        EXPECT_GT(sphere, centralSphere(r.cb) - 0.3);
        EXPECT_NEAR(sphere, pub.sphere, 1.0);  // smaller: Bondi radii, larger than the published ones
        const double volume = last["accessible_volume"].get<double>();
        EXPECT_GT(volume, c.probeVolumeLow);
        EXPECT_LT(volume, c.probeVolumeHigh);

        Ran w = runCucurbituril(other, c.n, {"--cap", "windows"});
        ASSERT_EQ(w.p.ran.status, 0) << w.p.ran.stderrText;
        const Json& atPortals = w.p.prep["run"]["attempts"].back();
        ASSERT_EQ(atPortals["status"], "capped");
        expectPortals(atPortals, w.cb, pub.portal);
        const double closed = atPortals["accessible_volume"].get<double>();
        EXPECT_GT(closed, c.windowsVolumeLow);
        EXPECT_LT(closed, c.windowsVolumeHigh);
        EXPECT_LT(closed, pub.volume);
        EXPECT_GT(volume, pub.volume);
    }
}

TEST(Cyclodextrins, CappedByTheLargeProbe) {
    // Alpha-, beta- and gamma-cyclodextrin: truncated cones whose wide rim is
    // no bottleneck, so only the large probe closes them. The capped volume
    // grows with the ring and lies above the published volume (it takes in
    // the rims' dents; the model has no hydroxyl hydrogens), within half again.
    struct Case {
        int n;
        const char* name;
        double published;  // Å^3
    };
    const Case cases[] = {{6, "alpha", 174}, {7, "beta", 262}, {8, "gamma", 427}};
    double previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<cagestest::Atom> atoms = cagestest::buildCyclodextrin(c.n);
        ASSERT_EQ(atoms.size(), static_cast<size_t>(18 * c.n));  // C6H7O5 per unit: no hydroxyl hydrogens
        EXPECT_GT(cagestest::closestNonBonded(atoms), 1.6);
        testing_support::ScratchDir dir;
        dir.write("cd.xyz", cagestest::xyzText(atoms, std::string(c.name) + "-cyclodextrin"));
        Prepped p = prepRun(dir, {"cd.xyz", "--guest", "auto", "--run"});
        ASSERT_EQ(p.ran.status, 0) << p.ran.stderrText;
        const Json& last = p.prep["run"]["attempts"].back();
        ASSERT_EQ(last["status"], "capped");
        const double volume = last["accessible_volume"].get<double>();
        EXPECT_GT(volume, c.published);
        EXPECT_LT(volume, 1.6 * c.published);
        EXPECT_GT(volume, previous + 80);
        previous = volume;
        // The guests' basin joins the outside: no included sphere is measured, and none is printed as 0.
        EXPECT_NE(p.ran.stdoutText.find("largest included sphere: none;"), std::string::npos) << p.ran.stdoutText;
    }
}

}  // namespace
