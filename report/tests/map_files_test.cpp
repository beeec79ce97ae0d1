// The void maps: each format read back (gemmi for CCP4, small readers of
// our own for cube and OpenDX), and the map's free points, added plane by
// plane as the engine adds them, give each view's volume exactly; on the
// reference runs, the bundled examples and a real cage.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gemmi/ccp4.hpp>

#include "companion/tool.h"
#include "report/counted_points.h"
#include "report/map_files.h"
#include "report/tests/cages.h"
#include "report/tests/map_support.h"

namespace fs = std::filesystem;
using namespace map_testing;

namespace {

constexpr double BOHR = 0.529177210903;

// A map as read back: points along x, y, z, origin, step, values x fastest.
struct ReadMap {
    int size[3] = {0, 0, 0};
    double origin[3] = {0, 0, 0};
    double step = 0;
    std::vector<double> values;
    double at(int x, int y, int z) const { return values[x + size[0] * (y + size[1] * static_cast<size_t>(z))]; }
    // From values in file order, z fastest (cube and OpenDX).
    void setFromZFastest(const std::vector<double>& zFastest) {
        values.resize(zFastest.size());
        size_t n = 0;
        for (int x = 0; x < size[0]; ++x)
            for (int y = 0; y < size[1]; ++y)
                for (int z = 0; z < size[2]; ++z) values[x + size[0] * (y + size[1] * static_cast<size_t>(z))] = zFastest.at(n++);
    }
};

// Gaussian cube, read by the format's rules: two comment lines, atom count
// and origin, three axis lines (count, vector), the atoms, then values with
// z fastest; bohr when the counts are positive.
ReadMap readCube(const std::string& text, int& atomCount) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    ReadMap map;
    in >> atomCount >> map.origin[0] >> map.origin[1] >> map.origin[2];
    double vectors[3][3];
    for (int a = 0; a < 3; ++a) in >> map.size[a] >> vectors[a][0] >> vectors[a][1] >> vectors[a][2];
    for (int a = 0; a < 3; ++a) {
        map.origin[a] *= BOHR;
        for (int b = 0; b < 3; ++b) EXPECT_EQ(vectors[a][b] == 0.0, a != b) << "axis " << a;
    }
    map.step = vectors[0][0] * BOHR;
    for (int n = 0; n < atomCount; ++n) {
        double z, charge, x, y, w;
        in >> z >> charge >> x >> y >> w;
    }
    std::vector<double> zFastest;
    for (double v; in >> v;) zFastest.push_back(v);
    EXPECT_EQ(zFastest.size(), static_cast<size_t>(map.size[0]) * map.size[1] * map.size[2]);
    map.setFromZFastest(zFastest);
    return map;
}

// OpenDX: "object 1 class gridpositions counts", origin, three deltas, the
// array's "data follows" and its values, z fastest.
ReadMap readDx(const std::string& text) {
    std::istringstream in(text);
    ReadMap map;
    std::string line;
    int deltas = 0;
    size_t items = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "object" && line.find("gridpositions") != std::string::npos) {
            std::string counts = line.substr(line.find("counts") + 6);
            std::istringstream(counts) >> map.size[0] >> map.size[1] >> map.size[2];
        } else if (word == "origin") {
            words >> map.origin[0] >> map.origin[1] >> map.origin[2];
        } else if (word == "delta") {
            double d[3];
            words >> d[0] >> d[1] >> d[2];
            for (int b = 0; b < 3; ++b) EXPECT_EQ(d[b] == 0.0, b != deltas) << line;
            map.step = d[deltas++];
        } else if (word == "object" && line.find("data follows") != std::string::npos) {
            std::string rest = line.substr(line.find("items") + 5);
            std::istringstream(rest) >> items;
            break;
        }
    }
    EXPECT_EQ(deltas, 3);
    std::vector<double> zFastest;
    for (size_t n = 0; n < items; ++n) {
        double v;
        in >> v;
        zFastest.push_back(v);
    }
    EXPECT_TRUE(in.good());
    map.setFromZFastest(zFastest);
    std::string after;
    std::getline(in, after);
    std::getline(in, after);
    EXPECT_EQ(after, "attribute \"dep\" string \"positions\"");
    return map;
}

ReadMap readCcp4(const std::string& path) {
    gemmi::Ccp4<float> ccp4;
    ccp4.read_ccp4_file(path);  // the data in file order: columns x, rows y, sections z
    EXPECT_EQ(ccp4.header_i32(17), 1);
    EXPECT_EQ(ccp4.header_i32(18), 2);
    EXPECT_EQ(ccp4.header_i32(19), 3);
    ReadMap map;
    map.size[0] = ccp4.grid.nu;
    map.size[1] = ccp4.grid.nv;
    map.size[2] = ccp4.grid.nw;
    map.step = ccp4.grid.unit_cell.a / ccp4.grid.nu;
    EXPECT_NEAR(ccp4.grid.unit_cell.b / ccp4.grid.nv, map.step, 1e-6);
    EXPECT_NEAR(ccp4.grid.unit_cell.c / ccp4.grid.nw, map.step, 1e-6);
    for (int a = 0; a < 3; ++a) {
        map.origin[a] = ccp4.header_float(50 + a);
        // The grid start in steps: the origin to the nearest step.
        EXPECT_NEAR(ccp4.header_i32(5 + a) * map.step, map.origin[a], map.step / 2 + 1e-6);
    }
    for (float v : ccp4.grid.data) map.values.push_back(v);
    return map;
}

// The map against the view: the same grid, a value of 1 exactly where a
// point was counted, and the free values of each plane (the slices across
// the view's axis w), each adding one cell to 0.0, then the planes added in
// order, give the view's volume bit for bit.
void expectMapGivesTheVolume(const ReadMap& map, const report::CountedView& view, double tolerance) {
    const report::VoidGrid grid = report::voidGrid(view);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(map.size[a], grid.size[a]);
        EXPECT_NEAR(map.origin[a], grid.origin[a], tolerance);
    }
    EXPECT_NEAR(map.step, view.step, tolerance);
    ASSERT_EQ(map.values.size(), grid.free.size());
    const double cell = view.cell();
    double volume = 0.0;
    int at[3];
    long long mapFree = 0;
    for (int k = 0; k < map.size[view.axisW]; ++k) {
        at[view.axisW] = k;
        double plane = 0.0;
        for (int i = 0; i < map.size[view.axisU]; ++i) {
            at[view.axisU] = i;
            for (int j = 0; j < map.size[view.axisV]; ++j) {
                at[view.axisV] = j;
                double value = map.at(at[0], at[1], at[2]);
                ASSERT_TRUE(value == 0.0 || value == 1.0) << value;
                if (value == 1.0) {
                    plane = plane + cell;
                    ++mapFree;
                }
            }
        }
        volume = volume + plane;
    }
    long long counted = 0;
    for (const report::CountedPlane& p : view.planes) counted += p.freePoints();
    EXPECT_EQ(mapFree, counted);
    EXPECT_EQ(volume, view.volume());
}

// Every format of every view of a run, read back and summed.
void expectEveryFormatGivesTheVolumes(const report::CountedPoints& counted) {
    cages::TempDir out;
    for (const report::CountedView& view : counted.views) {
        SCOPED_TRACE("view " + std::to_string(view.selector));
        report::VoidGrid grid = report::voidGrid(view);
        int atoms = 0;
        {
            SCOPED_TRACE("cube");
            ReadMap cube = readCube(report::cubeText(grid, counted.atoms, "t"), atoms);
            EXPECT_EQ(atoms, static_cast<int>(counted.atoms.size()));
            expectMapGivesTheVolume(cube, view, 2e-6);  // six decimals of bohr
        }
        {
            SCOPED_TRACE("dx");
            expectMapGivesTheVolume(readDx(report::dxText(grid, "t")), view, 0.0);
        }
        {
            SCOPED_TRACE("ccp4");
            std::string path = out.file("void.ccp4");
            report::writeCcp4(grid, path);
            expectMapGivesTheVolume(readCcp4(path), view, 2e-6);  // single precision
        }
    }
}

TEST(VoidMap, EveryFormatGivesTheVolumesOfTheReferenceRuns) {
    int mapped = 0;
    for (const fs::path& run : validReferenceRuns()) {
        SCOPED_TRACE(run.filename().string());
        report::CountedPoints counted = report::countPoints(run.string(), false);
        if (counted.views.empty()) continue;  // area sampling off
        long long points = 0;
        for (const report::CountedView& v : counted.views) points += static_cast<long long>(v.nu) * v.nv * v.nw;
        if (points > 4000000) continue;  // the large grids are mapped by the cage test below
        expectEveryFormatGivesTheVolumes(counted);
        ++mapped;
    }
    EXPECT_GT(mapped, 10);
}

// The bundled examples: Xe in C60 (all three views, automatic range) and
// K+ in 18-crown-6 (fixed box and clipping sphere).
TEST(VoidMap, EveryFormatGivesTheVolumesOfTheExamples) {
    for (const char* example : {"fullerene", "crown"}) {
        SCOPED_TRACE(example);
        fs::path dir = SOURCE / "examples" / example;
        if (!fs::exists(dir / "ovira.cnt")) continue;  // crown is newer than this test
        report::CountedPoints counted = report::countPoints(dir.string(), false);
        ASSERT_FALSE(counted.views.empty());
        expectEveryFormatGivesTheVolumes(counted);
    }
}

// Real cages from Avogadro's molecule library: C70 around xenon and C76
// turned at random, all three views each (whose volumes differ for C76).
TEST(VoidMap, EveryFormatGivesTheVolumesOfRealCages) {
    struct Row {
        const char* cage;
        unsigned rotation;  // 0: as the file has it
    };
    for (const Row& row : {Row{"C70", 0}, Row{"C76", 3}}) {
        SCOPED_TRACE(row.cage);
        if (!fs::exists(std::string(cages::FULLERENES) + row.cage + ".cml")) GTEST_SKIP() << "libavogadro-data is not installed";
        std::vector<cages::Atom> carbons = cages::readCml(row.cage);
        if (row.rotation) cages::rotate(carbons, row.rotation);
        cages::TempDir dir;
        cages::writeRun(dir.path(), carbons, cages::RunSettings{});
        report::CountedPoints counted = report::countPoints(dir.path(), false);
        ASSERT_EQ(counted.engineStatus, 0);
        ASSERT_EQ(counted.views.size(), 3u);
        expectEveryFormatGivesTheVolumes(counted);
    }
}

// Where the map puts its free points, from the cube file alone: none lies
// inside a host atom, all lie in the clipping sphere when there is one. An
// axis or an origin out of place would put some inside the cage's carbons.
void expectFreePointsOutsideTheAtoms(const report::CountedPoints& counted, double clipRadius) {
    for (const report::CountedView& view : counted.views) {
        SCOPED_TRACE("view " + std::to_string(view.selector));
        int atomCount = 0;
        ReadMap map = readCube(report::cubeText(report::voidGrid(view), counted.atoms, "t"), atomCount);
        long long free = 0, inside = 0, outsideClip = 0;
        for (int z = 0; z < map.size[2]; ++z)
            for (int y = 0; y < map.size[1]; ++y)
                for (int x = 0; x < map.size[0]; ++x) {
                    if (map.at(x, y, z) != 1.0) continue;
                    ++free;
                    double p[3] = {map.origin[0] + x * map.step, map.origin[1] + y * map.step, map.origin[2] + z * map.step};
                    for (const report::CountedAtom& atom : counted.atoms) {
                        if (atom.guest) continue;
                        double d2 = 0;
                        for (int a = 0; a < 3; ++a) d2 += (p[a] - atom.xyz[a]) * (p[a] - atom.xyz[a]);
                        if (d2 < atom.radius * atom.radius - 1e-5) ++inside;
                    }
                    if (clipRadius > 0 && p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > clipRadius * clipRadius + 1e-5)
                        ++outsideClip;
                }
        EXPECT_GT(free, 1000);
        EXPECT_EQ(inside, 0);
        EXPECT_EQ(outsideClip, 0);
    }
}

TEST(VoidMap, FreePointsLieOutsideEveryAtom) {
    {
        SCOPED_TRACE("Xe in C60 with its clipping sphere of radius 3 at the origin");
        expectFreePointsOutsideTheAtoms(report::countPoints((SOURCE / "examples/fullerene").string(), false), 3.0);
    }
    if (!fs::exists(std::string(cages::FULLERENES) + "C76.cml")) GTEST_SKIP() << "libavogadro-data is not installed";
    SCOPED_TRACE("C76 turned at random");
    std::vector<cages::Atom> carbons = cages::readCml("C76");
    cages::rotate(carbons, 3);
    cages::TempDir dir;
    cages::writeRun(dir.path(), carbons, cages::RunSettings{});
    expectFreePointsOutsideTheAtoms(report::countPoints(dir.path(), false), 0.0);
}

TEST(VoidMap, ElementsFromAtomNames) {
    struct Row {
        const char* name;
        const char* element;
    };
    const Row rows[] = {{"C12", "C"}, {"XE1", "Xe"}, {"Xe", "Xe"}, {"CL3", "Cl"}, {"N", "N"},
                        {"O1W", "O"}, {"K1", "K"}, {"Q7", "X"}, {"12", "X"}, {"", "X"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report::elementOfName(row.name), row.element);
    }
}

TEST(VoidMap, GridTooLargeIsRefused) {
    report::CountedPoints counted = report::countPoints((SOURCE / "examples/fullerene").string(), false);
    ASSERT_FALSE(counted.views.empty());
    EXPECT_THROW(report::voidGrid(counted.views[0], 1000), companion::Failure);
}

// A cropped map (a capped region's) keeps every free point at its place on
// the view grid and one empty point around them, so that the contour at 0.5
// closes, except where the region touches the grid's face; without free
// points it is the whole grid.
TEST(VoidMap, CroppedMapKeepsItsPointsAndAnEmptyRim) {
    struct Row {
        const char* name;
        std::vector<report::FreeRun> runs;  // on plane 2 (w), lines u, points v
        int low[3], size[3];                 // the box along x, y, z (u = y, v = z, w = x)
    };
    const Row rows[] = {
        {"inside", {{3, 2, 2}, {4, 3, 1}}, {1, 2, 1}, {3, 4, 4}},
        {"at the grid's faces", {{0, 0, 1}, {9, 5, 3}}, {1, 0, 0}, {3, 10, 8}},
        {"no free point", {}, {0, 0, 0}, {5, 10, 8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        report::CountedView view;
        view.axisU = 1, view.axisV = 2, view.axisW = 0;
        view.step = 0.25;
        view.uOrigin = -1.0, view.vOrigin = 2.0, view.wOrigin = 0.5;
        view.nu = 10, view.nv = 8, view.nw = 5;
        report::CountedPlane plane;
        plane.index = 2;
        plane.runs = row.runs;
        view.planes.push_back(plane);
        const report::VoidGrid whole = report::voidGrid(view);
        const report::VoidGrid cropped = report::voidGrid(view, 1000, true);
        const report::GridBox box = report::gridBox(view, true);
        const double origins[3] = {view.wOrigin, view.uOrigin, view.vOrigin};
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(box.low[a], row.low[a]) << "axis " << a;
            EXPECT_EQ(cropped.size[a], row.size[a]) << "axis " << a;
            EXPECT_EQ(cropped.origin[a], origins[a] + row.low[a] * view.step) << "axis " << a;
        }
        long long ones = 0;
        for (int x = 0; x < whole.size[0]; ++x)
            for (int y = 0; y < whole.size[1]; ++y)
                for (int z = 0; z < whole.size[2]; ++z) {
                    const bool free = whole.free[static_cast<size_t>(whole.index(x, y, z))] != 0;
                    ones += free;
                    const int at[3] = {x - row.low[0], y - row.low[1], z - row.low[2]};
                    bool inBox = true;
                    for (int a = 0; a < 3; ++a) inBox = inBox && at[a] >= 0 && at[a] < cropped.size[a];
                    if (free) {
                        ASSERT_TRUE(inBox) << x << " " << y << " " << z;
                        EXPECT_EQ(cropped.free[static_cast<size_t>(cropped.index(at[0], at[1], at[2]))], 1);
                    }
                }
        long long croppedOnes = 0;
        for (std::uint8_t v : cropped.free) croppedOnes += v;
        EXPECT_EQ(croppedOnes, ones);
    }
}

}  // namespace
