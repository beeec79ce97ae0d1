// Preparation: guests of every kind, the frame, periodic images and their
// cropping to ovira's table, radius types, used atoms and bonds.
#include <gtest/gtest.h>

#include <algorithm>

#include "companion/tool.h"
#include "prep/prepare.h"
#include "prep/write.h"
#include "prep_test_util.h"

namespace {

using namespace preptest;

prep::Options optionsFor(const std::string& file) {
    prep::Options o;
    o.structure = file;
    return o;
}

std::string failureOf(const prep::Options& o) {
    try {
        prep::prepare(o);
    } catch (const companion::Failure& f) {
        return f.what();
    }
    return "no error";
}

TEST(Guests, EverySelectionFindsTheXenon) {
    const char* selections[] = {"XE", "Xe", "xe", "61", "Kr,61"};
    for (const char* sel : selections) {
        SCOPED_TRACE(sel);
        prep::Options o = optionsFor(fixture("xe_c60.pdb"));
        o.guest = sel;
        prep::PreparedRun run = prep::prepare(o);
        ASSERT_EQ(run.guests.size(), 1u);
        const prep::PreparedAtom& g = run.atoms[static_cast<size_t>(run.guests[0])];
        EXPECT_EQ(g.element, "Xe");
        EXPECT_EQ(run.guests[0], 60);  // after the 60 hosts
        EXPECT_EQ(run.atoms.size(), 61u);
        EXPECT_EQ(run.guestHow, "selection");
    }
    prep::Options byLabel = optionsFor(fixture("xe_c60.pdb"));
    byLabel.guest = "C1,C2";  // labels, not the element
    EXPECT_EQ(prep::prepare(byLabel).guests.size(), 2u);
    prep::Options byResidue = optionsFor(fixture("xe_c60.pdb"));
    byResidue.guest = "FUL";
    prep::PreparedRun cage = prep::prepare(byResidue);
    EXPECT_EQ(cage.guests.size(), 60u);
    EXPECT_EQ(cage.atoms[0].element, "Xe");  // the one host left
}

TEST(Guests, SelectionErrors) {
    prep::Options none = optionsFor(fixture("xe_c60.pdb"));
    none.guest = "Kr";
    EXPECT_EQ(failureOf(none), "--guest Kr matches no atom (by index in the file, element, label or residue name)");
    std::string many = "201\nhydrogen row\n";
    for (int i = 0; i < 201; ++i) many += "H " + std::to_string(i * 3) + " 0 0\n";
    TempDir dir;
    dir.write("row.xyz", many);
    prep::Options tooMany = optionsFor(dir / "row.xyz");
    tooMany.guest = "H";
    EXPECT_EQ(failureOf(tooMany), "--guest H selects 201 atoms; ovira takes at most 200 guests: select fewer");
    prep::Options badAuto = optionsFor(c60Cml());
    badAuto.guest = "auto:0";
    EXPECT_EQ(failureOf(badAuto), "--guest auto:0: write auto or auto:N with N from 1 to 200");
}

TEST(Guests, AutoFindsTheCentreOfTheFullerene) {
    prep::Options o = optionsFor(c60Cml());
    o.radiusOverrides["C"] = 1.70;
    prep::PreparedRun run = prep::prepare(o);
    ASSERT_EQ(run.spheres.size(), 1u);
    gemmi::Vec3 sum;
    for (const auto& a : run.source.atoms) sum += a.pos;
    gemmi::Position centre(sum / 60.0);
    EXPECT_LT(run.spheres[0].center.dist(centre), 0.05);
    EXPECT_NEAR(run.spheres[0].diameter, 3.70, 0.02);
    EXPECT_EQ(run.guestHow, "auto");
    // A dummy guest at the sphere's centre, radius type 0; the frame is there.
    const prep::PreparedAtom& g = run.atoms.back();
    EXPECT_EQ(g.source, -1);
    EXPECT_EQ(g.type, 0);
    EXPECT_LT(run.origin.dist(centre), 0.05);
    // Only one enclosed sphere in a fullerene: asked for two, says so.
    o.guest = "auto:2";
    prep::PreparedRun two = prep::prepare(o);
    EXPECT_EQ(two.spheres.size(), 1u);
    ASSERT_FALSE(two.notes.empty());
    EXPECT_EQ(two.notes[0], "asked for 2 separate empty spheres, found 1");
}

TEST(Guests, AutoTwoFindsBothSodaliteCagesOfTheCell) {
    prep::Options o = optionsFor(zeolite("SOD"));
    o.guest = "auto:2";
    prep::PreparedRun run = prep::prepare(o);
    ASSERT_EQ(run.spheres.size(), 2u);
    EXPECT_NEAR(run.spheres[0].diameter, run.spheres[1].diameter, 1e-3);
    EXPECT_NEAR(run.spheres[0].center.dist(run.spheres[1].center), 8.965 * std::sqrt(3.0) / 2, 0.01);
}

TEST(Frame, TheGuestsSitAtTheOrigin) {
    prep::Options o = optionsFor(fixture("c60_far.xyz"));
    o.guestAt = std::array<double, 3>{40.0, -25.0, 12.5};
    prep::PreparedRun run = prep::prepare(o);
    EXPECT_EQ(run.origin.dist(gemmi::Position(40, -25, 12.5)), 0.0);
    std::string dat = prep::structureFileText(run);
    EXPECT_EQ(dat.substr(0, dat.find('\n')), "ORIGIN   0  40.00000 -25.00000  12.50000");
    // Guests spread wider than ovira's automatic range can start from.
    prep::Options wide = optionsFor(fixture("xe_c60.pdb"));
    TempDir dir;
    dir.write("pair.xyz", "3\npair\nXe 0 0 0\nXe 30 0 0\nC 15 0 0\n");
    wide.structure = dir / "pair.xyz";
    wide.guest = "Xe";
    EXPECT_EQ(failureOf(wide).rfind("the guests spread more than 13.5 from their centre", 0), 0u);
}

TEST(Frame, RangeMarkersWidenTheFirstBoxOnlyWhenNoAtomReachesIt) {
    prep::Options c60 = optionsFor(c60Cml());
    c60.guestAt = std::array<double, 3>{0, 0, 0};
    EXPECT_TRUE(prep::prepare(c60).markers.empty());
    prep::Options sod = optionsFor(zeolite("SOD"));
    prep::PreparedRun run = prep::prepare(sod);
    ASSERT_EQ(run.markers.size(), 2u);
    // The widened box (markers +- 1.5) reaches a host sphere, the first box did not.
    const gemmi::Position& hi = run.atoms[static_cast<size_t>(run.markers[1])].pos;
    double half = hi.x - run.origin.x + 1.5;
    bool reaches = false, reachedBefore = false;
    for (const auto& a : run.atoms) {
        if (a.role == "guest") continue;
        auto gap = [&](double h) {
            gemmi::Vec3 d = a.pos - run.origin;
            double dx = std::max(0.0, std::fabs(d.x) - h), dy = std::max(0.0, std::fabs(d.y) - h),
                   dz = std::max(0.0, std::fabs(d.z) - h);
            return std::sqrt(dx * dx + dy * dy + dz * dz) - a.radius;
        };
        reaches = reaches || gap(half) < 0;
        reachedBefore = reachedBefore || gap(1.5) < 0;
    }
    EXPECT_TRUE(reaches);
    EXPECT_FALSE(reachedBefore);
    std::string cnt = prep::controlFileText(run);
    EXPECT_NE(cnt.find("\n    361    362    363\n"), std::string::npos) << cnt;
}

TEST(Periodic, ImagesWithinTheRadiusOfTheGuests) {
    prep::Options o = optionsFor(zeolite("SOD"));
    o.guestAt = std::array<double, 3>{0, 0, 0};
    o.within = 6.0;
    prep::PreparedRun run = prep::prepare(o);
    size_t hosts = 0;
    for (const auto& a : run.atoms)
        if (a.role != "guest") {
            ++hosts;
            EXPECT_LE(a.pos.dist(gemmi::Position(0, 0, 0)), 6.0);
            // The position is the operator applied to the site, plus the translation.
            const auto& s = run.source;
            size_t k = 0;
            while (s.operators[k].triplet() != a.symop) ++k;
            gemmi::Fractional f0 = s.cell.fractionalize(s.atoms[static_cast<size_t>(a.source)].pos);
            auto xyz = s.operators[k].apply_to_xyz({f0.x, f0.y, f0.z});
            gemmi::Position p = s.cell.orthogonalize(
                gemmi::Fractional(xyz[0] + a.shift[0], xyz[1] + a.shift[1], xyz[2] + a.shift[2]));
            EXPECT_LT(p.dist(a.pos), 1e-9);
        }
    EXPECT_EQ(hosts, static_cast<size_t>(run.candidates));
    EXPECT_EQ(run.leftOut, 0);
    EXPECT_FALSE(run.nearestLeftOut);
}

TEST(Periodic, CroppingKeepsTheNearestAndReportsTheRest) {
    prep::Options o = optionsFor(zeolite("FAU"));
    o.within = 30.0;
    prep::PreparedRun run = prep::prepare(o);
    EXPECT_EQ(run.atoms.size(), 2999u);
    EXPECT_GT(run.candidates, 2999);
    EXPECT_EQ(run.leftOut, run.candidates - 2996);  // 2999 less one guest and two range markers
    ASSERT_TRUE(run.nearestLeftOut);
    double farthestKept = 0;
    for (const auto& a : run.atoms)
        if (a.role != "guest") farthestKept = std::max(farthestKept, a.guestDistance);
    EXPECT_LE(farthestKept, *run.nearestLeftOut);
    const std::string said = std::to_string(run.leftOut) + " atoms left out: ovira holds 2999; the nearest left out is ";
    EXPECT_TRUE(std::any_of(run.notes.begin(), run.notes.end(), [&](const std::string& n) { return n.rfind(said, 0) == 0; }));
}

TEST(RadiusTypes, DistinctRadiiInOrderAndTheTenTypeLimit) {
    prep::Options o = optionsFor(fixture("xe_c60.pdb"));
    o.guest = "Xe";
    o.probe = 0.5;
    prep::PreparedRun run = prep::prepare(o);
    ASSERT_EQ(run.types.size(), 2u);
    EXPECT_DOUBLE_EQ(run.types[0].radius, 2.2);   // carbon 1.70 + probe
    EXPECT_DOUBLE_EQ(run.types[1].radius, 2.16);  // the guest, without probe
    EXPECT_EQ(run.atoms[0].type, 1);
    EXPECT_EQ(run.atoms[60].type, 2);

    TempDir dir;
    dir.write("eleven.xyz", "11\neleven radii\nH 0 0 0\nHe 3 0 0\nLi 6 0 0\nC 9 0 0\nN 12 0 0\nO 0 3 0\nF 0 6 0\n"
                            "Ne 0 9 0\nNa 0 12 0\nMg 0 0 3\nSi 0 0 6\n");
    prep::Options eleven = optionsFor(dir / "eleven.xyz");
    eleven.guestAt = std::array<double, 3>{1.5, 1.5, 1.5};
    EXPECT_EQ(failureOf(eleven),
              "11 distinct radii, ovira has ten radius types: 1.200 (H), 1.400 (He), 1.820 (Li), 1.700 (C), 1.550 (N), "
              "1.520 (O), 1.470 (F), 1.540 (Ne), 2.270 (Na), 1.730 (Mg), 2.100 (Si); merge some with --radius EL=R "
              "(the same value for several elements)");
    eleven.radiusOverrides["Ne"] = 1.55;  // now with nitrogen's
    prep::PreparedRun merged = prep::prepare(eleven);
    ASSERT_EQ(merged.types.size(), 10u);
    EXPECT_EQ(merged.types[4].elements, (std::vector<std::string>{"N", "Ne"}));
}

TEST(RadiusTypes, AMetalTakesAlvarezsRadiusAndANoteSaysSo) {
    TempDir dir;
    dir.write("iron.xyz", "3\niron\nFe 0 0 0\nCo 0 3 0\nC 3 0 0\n");
    prep::Options o = optionsFor(dir / "iron.xyz");
    o.guestAt = std::array<double, 3>{1.5, 0, 0};
    prep::PreparedRun run = prep::prepare(o);
    EXPECT_EQ(run.atoms[0].radius, 2.44);
    EXPECT_EQ(run.atoms[1].radius, 2.40);
    EXPECT_EQ(run.atoms[2].radius, 1.70);
    EXPECT_EQ(run.radiiFellBack, (std::vector<std::string>{"Co", "Fe"}));
    bool noted = false;
    for (const std::string& n : run.notes)
        noted = noted || n == "radii from S. Alvarez, Dalton Trans. 42 (2013) 8617 (the bondi table has none for them): "
                              "Co 2.40, Fe 2.44";
    EXPECT_TRUE(noted);
    // prep.json names the fallback and the elements that took it.
    auto j = prep::prepJson(run);
    EXPECT_EQ(j["radii"]["fallback"]["elements"].get<std::vector<std::string>>(), (std::vector<std::string>{"Co", "Fe"}));
    EXPECT_EQ(j["radii"]["fallback"]["source"].get<std::string>(), "S. Alvarez, Dalton Trans. 42 (2013) 8617");
    // An override is the user's radius: no note.
    o.radiusOverrides = {{"Fe", 2.0}, {"Co", 2.0}};
    EXPECT_TRUE(prep::prepare(o).radiiFellBack.empty());
}

TEST(RadiusTypes, AnElementWithoutRadiusSaysHowToGiveOneUnlessItIsAGuest) {
    TempDir dir;
    dir.write("pm.xyz", "3\npromethium\nPm 0 0 0\nC 3 0 0\nC -3 0 0\n");
    prep::Options o = optionsFor(dir / "pm.xyz");
    o.guestAt = std::array<double, 3>{1.5, 0, 0};
    EXPECT_EQ(failureOf(o),
              "no radius for element Pm in the bondi table or its completion (no published van der Waals radius); "
              "give one with --radius Pm=R");
    o.guestAt.reset();
    o.guest = "auto";
    EXPECT_EQ(failureOf(o).substr(0, 28), "no radius for element Pm in ");
    // A guest blocks nothing: it needs no radius, and stands as a dummy does.
    o.guest = "element:Pm";
    prep::PreparedRun run = prep::prepare(o);
    ASSERT_EQ(run.guests.size(), 1u);
    const prep::PreparedAtom& guest = run.atoms[static_cast<size_t>(run.guests[0])];
    EXPECT_EQ(guest.element, "Pm");
    EXPECT_EQ(guest.type, 0);
    EXPECT_EQ(guest.radius, 0.0);
    o.radiusOverrides["Pm"] = 1.9;
    EXPECT_EQ(prep::prepare(o).atoms[static_cast<size_t>(run.guests[0])].radius, 1.9);
}

TEST(UsedAndBonds, SelectionsAndConnectivity) {
    prep::Options o = optionsFor(c60Cml());
    o.used = "a1,a2";
    prep::PreparedRun run = prep::prepare(o);
    EXPECT_EQ(run.used, (std::vector<int>{0, 1}));
    EXPECT_EQ(run.atoms[0].role, "used");
    EXPECT_EQ(run.bondsHow, "file");
    EXPECT_EQ(run.bonds.size(), 90u);
    prep::Options xyz = optionsFor(fixture("c60_far.xyz"));
    prep::PreparedRun covalent = prep::prepare(xyz);
    EXPECT_EQ(covalent.bondsHow, "covalent");
    EXPECT_EQ(covalent.bonds.size(), 90u);
    xyz.bonds = false;
    EXPECT_TRUE(prep::prepare(xyz).bonds.empty());
    o.used = "Kr";
    EXPECT_EQ(failureOf(o), "--used Kr matches no host atom");
}

TEST(Writers, FixedColumnsOvirasReadersTake) {
    EXPECT_EQ(prep::fitReal(1.7, 7, 3), "  1.700");
    // Always a blank before the number, so that it cannot run into the last.
    EXPECT_EQ(prep::fitReal(-123.4567, 7, 3), " -123.5");
    EXPECT_EQ(prep::fitReal(123.45678, 10, 5), " 123.45678");
    EXPECT_EQ(prep::fitReal(-123.45678, 10, 5), " -123.4568");
    EXPECT_EQ(prep::fitReal(-1234.5, 10, 5), " -1234.500");
    EXPECT_THROW(prep::fitReal(-12345678901.0, 10, 5), companion::Failure);
}

}  // namespace

namespace {

TEST(Writers, RunSettingsGoWhereOviraReadsThem) {
    prep::Options o;
    o.structure = preptest::fixture("c60_far.xyz");
    o.guestAt = std::array<double, 3>{40.0, -25.0, 12.5};
    o.clipSphere = std::array<double, 4>{40.0, -25.0, 12.5, 3.0};
    o.box = std::array<double, 6>{36.0, 44.0, -29.0, -21.0, 8.5, 16.5};
    o.view = "y";
    o.step = 0.05;
    prep::PreparedRun run = prep::prepare(o);
    std::string dat = prep::structureFileText(run);
    // The sphere after the origin, in the file's frame: ovira shifts it like an atom.
    EXPECT_EQ(dat.substr(0, 92),
              "ORIGIN   0  40.00000 -25.00000  12.50000\n"
              "SPHERE   0  40.00000 -25.00000  12.50000   3.00000\n");
    std::string cnt = prep::controlFileText(run);
    // view 2 (planes along y), fixed range, area sampling, drawing, 90 bonds, 1 guest
    EXPECT_NE(cnt.find("\n      2      1      1      1      0      0      0     90      1\n"), std::string::npos) << cnt;
    // The box relative to the origin, and the step.
    EXPECT_NE(cnt.find("\n -4.000  4.000 -4.000  4.000 -4.000  4.000 0.0500\n"), std::string::npos) << cnt;
    EXPECT_TRUE(run.markers.empty());  // a fixed box needs none
}

}  // namespace

namespace {

TEST(Periodic, AGuestSiteIsAGuestOnceAndNeverAWall) {
    // Sodium in the sodalite cages: every cage of the cell holds one.
    std::string cif = companion::readText(preptest::zeolite("SOD")) + "    Na1   Na    0.0000    0.0000    0.0000\n";
    preptest::TempDir dir;
    dir.write("nasod.cif", cif);
    prep::Options o;
    o.structure = dir / "nasod.cif";
    o.guest = "Na";
    prep::PreparedRun run = prep::prepare(o);
    ASSERT_EQ(run.guests.size(), 1u);
    EXPECT_EQ(run.atoms[static_cast<size_t>(run.guests[0])].element, "Na");
    for (const auto& a : run.atoms)
        if (a.role != "guest") {
            EXPECT_NE(a.element, "Na");
        }
    EXPECT_EQ(run.sitesInCell, 38);  // Si12 O24 Na2
}

}  // namespace

namespace {

// Selections on a protein with a ligand named by a number (VX-478 in HIV-1
// protease, residue 478): a bare value is read as one kind, and a note says
// when another kind would have chosen other atoms.
TEST(Guests, ASelectionOfSeveralKindsSaysWhichItTook) {
    prep::SourceStructure s = prep::readStructure(preptest::fixture("1hpv.pdb"));
    size_t nitrogens = 0;
    for (const prep::SourceAtom& a : s.atoms) nitrogens += a.element == gemmi::El::N;
    struct Row { const char* selection; size_t atoms; int firstIndex; std::string note; };
    const Row rows[] = {
        {"478", 1, 478,
         "--guest 478: taken as an atom index (1 atom); it is also a residue name (35 atoms): write resname:478 for that"},
        {"resname:478", 35, 1517, ""},
        {"index:478", 1, 478, ""},
        {"HOH", 80, 1552, ""},
        {"N", nitrogens, 1,
         "--guest N: taken as an element (" + std::to_string(nitrogens) +
             " atoms); it is also an atom label (198 atoms): write label:N for that"},
        {"label:N", 198, 1, ""},
        {" resname:478 , index:1", 36, 1, ""},
        {"element:Xe", 0, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selection);
        prep::Selection sel = prep::selectAtoms(s, row.selection, "--guest");
        EXPECT_EQ(static_cast<size_t>(std::count(sel.chosen.begin(), sel.chosen.end(), 1)), row.atoms);
        auto first = std::find(sel.chosen.begin(), sel.chosen.end(), 1);
        if (row.atoms > 0) {
            EXPECT_EQ(s.atoms[static_cast<size_t>(first - sel.chosen.begin())].fileIndex, row.firstIndex);
        }
        EXPECT_EQ(sel.notes, row.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.note});
    }
    for (const char* bad : {"index:abc", "resname:", "index:"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(prep::selectAtoms(s, bad, "--guest"), companion::Failure);
    }
    // The note reaches the run's notes, said on standard error.
    prep::Options o = optionsFor(preptest::fixture("1hpv.pdb"));
    o.guest = "478";
    prep::PreparedRun run = prep::prepare(o);
    EXPECT_EQ(run.atoms[static_cast<size_t>(run.guests[0])].source, 477);
    EXPECT_EQ(run.notes.front(), rows[0].note);
}

}  // namespace
