// Zeolite cages from their CIF files, closed at their rings: each cage is
// capped, its largest window is its ring's published free diameter, it
// lists its rings (not the faces of its tetrahedra), every window is a
// free sphere touching its rim, and a flood fill of the test's own bounded
// by the same caps (and, for FAU, passages too narrow to pass) confirms the
// volume. A block of sodalite cells read as a molecule gives each of its
// whole cages once.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "hosts/windows.h"  // listedWindow
#include "hosts_support.h"
#include "prep/prepare.h"  // cellSites: the sodalite cell's sites for the block

namespace {

using namespace hoststest;

// A ring's class by its window's diameter (oxygen 1.32, silicon buried):
// 12-rings above 6 Å, 8-rings 3 to 6, 6-rings 1.5 to 3, 4-rings 0.8 to 1.5;
// 0 for anything narrower (a tetrahedron's face is 0.4 Å across).
int ringOf(double diameter) {
    return diameter > 6 ? 12 : diameter > 3 ? 8 : diameter > 1.5 ? 6 : diameter > 0.8 ? 4 : 0;
}

// Which windows are listed, on hand-built walls: the face of an SiO4
// tetrahedron (silicon buried) opens on the tetrahedron's hollow, left only
// through its other faces, as narrow: a crevice; a ring of six oxygens
// opens on free space both ways.
TEST(ZeoliteCages, TheFaceOfATetrahedronIsACreviceNotAWindow) {
    const double o = 1.32;
    struct Case {
        const char* name;
        std::vector<hosts::Ball> balls;
        std::array<int, 3> rim;  // the three balls around the window
        bool listed;
    };
    std::vector<hosts::Ball> tetrahedron{{{0, 0, 0}, 0.01}};
    const double bond = 1.61 / std::sqrt(3.0);  // Si-O 1.61 Å: O-O 2.63 Å, under two radii
    for (const hosts::Point& d : {hosts::Point{1, 1, 1}, hosts::Point{1, -1, -1}, hosts::Point{-1, 1, -1}, hosts::Point{-1, -1, 1}})
        tetrahedron.push_back({{bond * d[0], bond * d[1], bond * d[2]}, o});
    std::vector<hosts::Ball> ring;
    for (int k = 0; k < 6; ++k) ring.push_back({{2.9 * std::cos(k * M_PI / 3), 2.9 * std::sin(k * M_PI / 3), 0}, o});
    const Case cases[] = {
        {"a tetrahedron's face", tetrahedron, {1, 2, 3}, false},
        {"a ring of six oxygens", ring, {0, 2, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hosts::BallIndex balls(c.balls);
        hosts::Window w;
        const hosts::Point &a = c.balls[static_cast<size_t>(c.rim[0])].centre, &b = c.balls[static_cast<size_t>(c.rim[1])].centre,
                           &e = c.balls[static_cast<size_t>(c.rim[2])].centre;
        double t = 0;
        ASSERT_TRUE(hosts::equalClearancePoint(c.balls[static_cast<size_t>(c.rim[0])], c.balls[static_cast<size_t>(c.rim[1])],
                                               c.balls[static_cast<size_t>(c.rim[2])], w.centre, t));
        ASSERT_NEAR(balls.clearance(w.centre), t, 1e-9);  // no other ball is nearer: a passage between the three
        w.diameter = 2 * t;
        const P u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{e[0] - a[0], e[1] - a[1], e[2] - a[2]};
        const P n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        w.normal = {n[0] / length, n[1] / length, n[2] / length};
        w.capRadius = dist(w.centre, a);
        EXPECT_EQ(hosts::listedWindow(balls, w), c.listed) << "window " << w.diameter << " across";
    }
}

TEST(ZeoliteCages, ClosedAtTheirRings) {
    struct Case {
        const char* framework;
        double largestWindow;      // Å, oxygen 1.32, silicon buried
        std::map<int, int> rings;  // the windows listed, by ring class: how many
        bool plainFillCloses;      // the test's fill without a floor closes
    };
    const Case cases[] = {
        {"LTA", 4.21, {{8, 6}, {6, 8}, {4, 12}}, true},  // the alpha cage
        {"SOD", 2.55, {{6, 8}, {4, 6}}, true},           // the sodalite cage
        // The supercage: its 12-rings, its 6-rings and twelve 4-rings (1.03 Å);
        // its six 4-rings onto the hexagonal prisms (0.95 Å) are not listed:
        // beyond them the space near the window is no wider than the window.
        {"FAU", 7.35, {{12, 4}, {6, 4}, {4, 12}}, false},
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
        std::map<int, int> rings;
        for (const Json& w : last["windows"]) ++rings[ringOf(w["diameter"].get<double>())];
        EXPECT_EQ(rings, c.rings);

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
        // The test's own fill, bounded by the same caps (the windows' and the
        // crevices'). In FAU it leaks along the walls, through passages finer
        // than its grid beside the 4-rings that the program closes by its
        // basins; so it is made again with passages under 0.3 Å clearance
        // taken as walls and a skin of 30 steps added back (hosts_support.h),
        // whose cost is bounded on LTA and SOD, where the plain fill closes.
        const std::vector<Cap> caps = capsOf(last, true);
        Fill floored = floodBetweenCaps(balls, start, caps, 0.13, 11.0, 0.3, 30);
        ASSERT_TRUE(floored.closed) << "the caps and the floor leave the cage open to the test's own fill";
        EXPECT_NEAR(floored.volume, volume, 0.02 * volume);
        if (!c.plainFillCloses) continue;
        Fill fill = floodBetweenCaps(balls, start, caps, 0.13, 11.0);
        ASSERT_TRUE(fill.closed) << "the caps leave the cage open to the test's own fill";
        EXPECT_NEAR(floored.volume, fill.volume, 0.02 * fill.volume);  // what the floor costs
        EXPECT_NEAR(fill.volume, volume, 0.02 * volume);
    }
}

// A block of n x n x n sodalite cells as a molecule: each cell's sites
// (wrapped into [0, 1)) at the cell's corner, turned by `turn` about the
// origin. Its cages sit at the cells' corners and centres; a cage is
// inner when all 60 atoms of its wall (24 Si at 5.01 Å, 36 O at 4.48 and
// 4.85) are in the block.
struct SodaliteBlock {
    std::string xyz;
    std::vector<P> cages;        // every cage whose wall has an atom in the block, the block's own frame
    std::vector<char> inner;     // by cage
};

using Turn = std::array<std::array<double, 3>, 3>;

P turned(const Turn& t, const P& p) {
    return {t[0][0] * p[0] + t[0][1] * p[1] + t[0][2] * p[2], t[1][0] * p[0] + t[1][1] * p[1] + t[1][2] * p[2],
            t[2][0] * p[0] + t[2][1] * p[1] + t[2][2] * p[2]};
}

P turnedBack(const Turn& t, const P& p) {
    return {t[0][0] * p[0] + t[1][0] * p[1] + t[2][0] * p[2], t[0][1] * p[0] + t[1][1] * p[1] + t[2][1] * p[2],
            t[0][2] * p[0] + t[1][2] * p[1] + t[2][2] * p[2]};
}

// The rotation of a unit quaternion (w, x, y, z).
Turn quaternionTurn(double w, double x, double y, double z) {
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    w /= n, x /= n, y /= n, z /= n;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

SodaliteBlock sodaliteBlock(int n, const Turn& turn) {
    const prep::SourceStructure s = prep::readStructure(std::string(ZEOLITE_DIR) + "/SOD.cif");
    const std::vector<prep::CellSite> sites = prep::cellSites(s);
    auto at = [&](const prep::CellSite& site, int i, int j, int k) {
        const gemmi::Position p = s.cell.orthogonalize(gemmi::Fractional(site.fract.x + i, site.fract.y + j, site.fract.z + k));
        return P{p.x, p.y, p.z};
    };
    auto inBlock = [&](int i, int j, int k) { return i >= 0 && j >= 0 && k >= 0 && i < n && j < n && k < n; };
    SodaliteBlock b;
    std::string lines;
    int atoms = 0;
    char line[128];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                for (const prep::CellSite& site : sites) {
                    const P p = turned(turn, at(site, i, j, k));
                    std::snprintf(line, sizeof line, "%s %.6f %.6f %.6f\n", s.atoms[static_cast<size_t>(site.source)].element.name(),
                                  p[0], p[1], p[2]);
                    lines += line;
                    ++atoms;
                }
    b.xyz = std::to_string(atoms) + "\nsodalite, " + std::to_string(n) + " cells a side\n" + lines;
    for (int ci = -1; ci <= n; ++ci)
        for (int cj = -1; cj <= n; ++cj)
            for (int ck = -1; ck <= n; ++ck)
                for (double h : {0.0, 0.5}) {
                    const gemmi::Position c = s.cell.orthogonalize(gemmi::Fractional(ci + h, cj + h, ck + h));
                    const P centre{c.x, c.y, c.z};
                    int wall = 0, present = 0;
                    for (const prep::CellSite& site : sites)
                        for (int i = ci - 1; i <= ci + 1; ++i)
                            for (int j = cj - 1; j <= cj + 1; ++j)
                                for (int k = ck - 1; k <= ck + 1; ++k)
                                    if (dist(at(site, i, j, k), centre) < 5.5) ++wall, present += inBlock(i, j, k);
                    EXPECT_EQ(wall, 60);
                    if (!present) continue;
                    b.cages.push_back(centre);
                    b.inner.push_back(present == wall);
                }
    return b;
}

// The block's cavities by the candidates where no line from them is
// walled in (they all leave through aligned rings): each inner cage once,
// enclosed at a water probe (its six-rings 2.2 Å across shut it), capped at
// its rings without a probe; never two cavities in one cage; the same
// under a turn of the block, whose lines from the cages then meet walls
// in other ways. (An outer cage, open where the block cuts its wall, is
// a cavity or not as the grids meet its opening: it is only checked to
// be a cage, and once.)
TEST(ZeoliteCages, EveryCageOfABlockOnce) {
    struct Case {
        const char* name;
        int cells;
        std::vector<std::string> settings;
        const char* innerKind;
        bool turn;
    };
    const std::vector<std::string> probe{"--probe", "1.4"};
    const std::vector<std::string> rings{"--radius", "O=1.32", "--radius", "Si=0.01", "--cap", "windows"};
    const Case cases[] = {
        {"3 cells, water probe", 3, probe, "enclosed", false},
        {"2 cells, water probe, turned", 2, probe, "enclosed", true},
        {"2 cells, capped at the rings", 2, rings, "capped", false},
        {"2 cells, capped at the rings, turned", 2, rings, "capped", true},
    };
    const Turn none{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Turn turn = quaternionTurn(0.31, -0.52, 0.77, 0.18);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Turn& t = c.turn ? turn : none;
        const SodaliteBlock block = sodaliteBlock(c.cells, t);
        size_t inner = 0;
        for (char i : block.inner) inner += i;
        ASSERT_GT(inner, 0u);
        testing_support::ScratchDir dir;
        dir.write("block.xyz", block.xyz);
        std::vector<std::string> args{"block.xyz", "--cavities", "all", "--view", "z", "--steps", "0.2"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.push_back("--run");
        const Prepped p = prepRun(dir, args);
        ASSERT_EQ(p.ran.status, 0) << p.ran.stderrText << p.ran.stdoutText;
        const Json list = Json::parse(dir.read("run/cavities.json"));
        std::map<size_t, std::string> found;
        for (const Json& cavity : list["cavities"]) {
            const P centre = turnedBack(t, {cavity["centre"][0].get<double>(), cavity["centre"][1].get<double>(),
                                            cavity["centre"][2].get<double>()});
            size_t nearest = 0;
            for (size_t k = 1; k < block.cages.size(); ++k)
                if (dist(block.cages[k], centre) < dist(block.cages[nearest], centre)) nearest = k;
            SCOPED_TRACE("cavity " + std::to_string(cavity["id"].get<int>()));
            EXPECT_LT(dist(block.cages[nearest], centre), 0.5);  // at a cage's centre
            EXPECT_EQ(found.count(nearest), 0u);                 // none twice
            found[nearest] = cavity["kind"].get<std::string>();
        }
        for (size_t k = 0; k < block.cages.size(); ++k) {
            if (!block.inner[k]) continue;
            SCOPED_TRACE("inner cage " + std::to_string(k));
            ASSERT_EQ(found.count(k), 1u);
            EXPECT_EQ(found[k], c.innerKind);
        }
    }
}

}  // namespace
