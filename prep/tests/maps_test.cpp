// ovira-prep --run --map end to end: a capped cage's maps hold its capped
// region (their points × step³ are its capped volume to the bit), the PQR
// holds its windows and the scripts load what exists; ovira-report --map on
// the same folder adds the windows and warns that its map is the counted
// region; --cavities all --map: each cavity's map and the two scripts that
// show them all; the views whose capped points the maps and the viewer
// take; and the options --map refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>  // strtol
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gemmi/ccp4.hpp>
#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "companion/tool.h"  // Failure
#include "prep/cavities_viewer.h"  // CAVITY_COLOURS
#include "prep/run_maps.h"
#include "hosts/tests/cages_support.h"
#include "prep/tests/prep_test_util.h"
#include "report/tests/map_support.h"  // arguments

using namespace preptest;
using Json = nlohmann::json;

namespace {

using map_testing::arguments;

// A map read back: its points along x, y, z and how many of its values are 1
// (every value must be 0 or 1).
struct ReadMap {
    long long size[3] = {0, 0, 0};
    double origin[3] = {0, 0, 0};  // cube and OpenDX: the position of point (0, 0, 0)
    long long ones = 0;
    long long values = 0;
};

void countValue(ReadMap& map, double value) {
    EXPECT_TRUE(value == 0.0 || value == 1.0) << value;
    ++map.values;
    if (value == 1.0) ++map.ones;
}

// Cube: two comment lines, atom count and origin, three axis lines, the
// atoms, the values. OpenDX: "gridpositions counts", then the values after
// "data follows". CCP4 through gemmi.
ReadMap readMap(const std::string& path, const std::string& format) {
    ReadMap map;
    if (format == "ccp4") {
        gemmi::Ccp4<float> ccp4;
        ccp4.read_ccp4_file(path);
        map.size[0] = ccp4.grid.nu, map.size[1] = ccp4.grid.nv, map.size[2] = ccp4.grid.nw;
        for (float v : ccp4.grid.data) countValue(map, v);
        return map;
    }
    std::istringstream in(companion::readText(path));
    std::string line;
    if (format == "cube") {
        std::getline(in, line), std::getline(in, line);
        int atoms = 0;
        double skip;
        in >> atoms >> map.origin[0] >> map.origin[1] >> map.origin[2];
        for (double& o : map.origin) o *= 0.529177210903;  // bohr
        for (long long& n : map.size) in >> n >> skip >> skip >> skip;
        for (int a = 0; a < atoms * 5; ++a) in >> skip;
    } else {
        while (std::getline(in, line) && line.find("data follows") == std::string::npos) {
            if (line.find("gridpositions counts") != std::string::npos)
                std::istringstream(line.substr(line.find("counts") + 6)) >> map.size[0] >> map.size[1] >> map.size[2];
            if (line.rfind("origin ", 0) == 0) std::istringstream(line.substr(7)) >> map.origin[0] >> map.origin[1] >> map.origin[2];
        }
    }
    const long long total = map.size[0] * map.size[1] * map.size[2];
    for (long long n = 0; n < total; ++n) {
        double v = -1;
        in >> v;
        countValue(map, v);
    }
    EXPECT_FALSE(in.fail()) << path;
    return map;
}

// The windows (HETATM WIN) of a PQR: centre and radius.
struct PqrWindow {
    double xyz[3];
    double radius;
};
std::vector<PqrWindow> pqrWindows(const std::string& text) {
    std::vector<PqrWindow> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("HETATM", 0) != 0) continue;
        std::istringstream fields(line.substr(6));
        int serial, number;
        std::string name, residue, chain;
        double charge;
        PqrWindow w;
        fields >> serial >> name >> residue >> chain >> number >> w.xyz[0] >> w.xyz[1] >> w.xyz[2] >> charge >> w.radius;
        EXPECT_FALSE(fields.fail()) << line;
        EXPECT_EQ(residue, "WIN");
        EXPECT_EQ(chain, "W");
        EXPECT_EQ(number, static_cast<int>(found.size()) + 1);
        found.push_back(w);
    }
    return found;
}

// The record's windows are in the file's frame; the PQR holds them in ovira's (less the origin).
void expectWindowsOfTheRecord(const std::string& pqr, const Json& windows, const Json& origin) {
    const std::vector<PqrWindow> found = pqrWindows(pqr);
    ASSERT_EQ(found.size(), windows.size());
    for (size_t k = 0; k < found.size(); ++k) {
        SCOPED_TRACE("window " + std::to_string(k + 1));
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(found[k].xyz[a], windows[k]["centre"][a].get<double>() - origin[a].get<double>(), 5e-4);
        EXPECT_NEAR(found[k].radius, windows[k]["diameter"].get<double>() / 2, 5e-5);
    }
}


// Runs PyMOL (Debian's, with the system python) on `script` in `dir` and
// then `python`; what it printed, or "" with a failure.
std::string pymol(const std::string& dir, const std::string& script, const std::string& python) {
    const std::string out = dir + "/pymol.out";
    const std::string command = "cd '" + dir + "' && PATH=/usr/bin:/bin:$PATH pymol -cq " + script + " -d '" + python +
                                "' >'" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string said = companion::readText(out);
    EXPECT_EQ(status, 0) << said;
    for (const char* fault : {"Error", "error", "Traceback", "INJECTED\n"}) EXPECT_EQ(said.find(fault), std::string::npos) << fault << " in\n" << said;
    return said;
}

bool havePymol() { return std::system("command -v pymol >/dev/null 2>&1") == 0; }

// The radius column of the first atom line of residue `resn` in a PQR text.
double pqrRadiusOfFirst(const std::string& pqr, const std::string& resn) {
    std::istringstream lines(pqr);
    for (std::string line; std::getline(lines, line);)
        if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.substr(17, 3) == resn)
            return std::stod(line.substr(line.find_last_of(' ') + 1));
    return -1;
}

// The numbers after `tag` on the line PyMOL printed that starts with it.
std::vector<double> printed(const std::string& said, const std::string& tag) {
    std::istringstream lines(said);
    std::vector<double> values;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(tag + " ", 0) != 0) continue;
        std::string clean;
        for (char c : line.substr(tag.size())) clean += (c == '[' || c == ']' || c == ',') ? ' ' : c;
        std::istringstream words(clean);
        for (double v; words >> v;) values.push_back(v);
    }
    return values;
}

// The cucurbit[6]uril made here, an open barrel whose two portals the large probe caps.
std::string cucurbituril(const TempDir& dir) {
    dir.write("cb6.xyz", cagestest::xyzText(cagestest::buildCucurbituril(6).atoms, "cucurbit[6]uril"));
    return dir / "cb6.xyz";
}

}  // namespace

// Each view's map is the capped region, not the exact run's counted points
// that run on through the windows: its points × step³ are the view's capped
// volume bit for bit, and fewer than the counted ones. The PQR holds the
// record's windows and the scripts load the structure and the maps that
// exist. ovira-report --map on the same folder then maps the counted
// region, with the same windows, and says so.
TEST(RunMaps, CappedCavityMapIsItsCappedRegion) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* format;
    };
    TempDir dir;
    const Row rows[] = {
        {"the sodalite cage at its windows", {zeolite("SOD"), "--guest", "auto", "--radius", "O=1.32", "--radius", "Si=0.01"}, "cube"},
        {"the alpha cage of zeolite A at its eight-rings", {zeolite("LTA"), "--guest", "auto", "--radius", "O=1.32", "--radius", "Si=0.01"}, "dx"},
        {"cucurbit[6]uril, capped by the large probe", {cucurbituril(dir), "--guest", "auto"}, "ccp4"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = "run" + std::to_string(++n), format = row.format;
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--run", "--map", format, "-o", out});
        Ran r = prepCli(dir, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const Json prep = Json::parse(companion::readText(dir / (out + "/prep.json")));
        const Json& last = prep["run"]["attempts"].back();
        ASSERT_EQ(last["status"], "capped");
        ASSERT_FALSE(last["windows"].empty());
        const double step = last["step"].get<double>();
        const Json& views = last["views"];
        ASSERT_EQ(views.size(), 3u);
        std::vector<std::string> maps;
        for (const Json& v : views) {
            const std::string name = "ovira-void-view" + std::to_string(v["view"].get<int>()) + "." + format;
            SCOPED_TRACE(name);
            maps.push_back(name);
            ASSERT_EQ(v["status"], "capped");
            const ReadMap map = readMap(dir / (out + "/" + name), format);
            EXPECT_EQ(map.values, map.size[0] * map.size[1] * map.size[2]);
            EXPECT_EQ(static_cast<double>(map.ones) * (step * step * step), v["accessible_volume"].get<double>());
            EXPECT_LT(static_cast<double>(map.ones) * (step * step * step), v["volume"].get<double>());
        }
        const std::string pqr = companion::readText(dir / (out + "/ovira-atoms.pqr"));
        expectWindowsOfTheRecord(pqr, last["windows"], prep["frame"]["origin"]);
        std::vector<std::string> loaded{"ovira-atoms.pqr"};
        loaded.insert(loaded.end(), maps.begin(), maps.end());
        const std::string pml = companion::readText(dir / (out + "/ovira-view.pml"));
        const std::string cxc = companion::readText(dir / (out + "/ovira-view.cxc"));
        EXPECT_EQ(arguments(pml, "load"), loaded);
        EXPECT_EQ(arguments(cxc, "open"), loaded);
        // One label for each diameter (as labels print it), on its first
        // window: a label on each of a framework's windows hides the void.
        std::map<std::string, int> sizes;
        std::vector<int> firsts;
        for (size_t k = 0; k < last["windows"].size(); ++k) {
            char d[32];
            std::snprintf(d, sizeof d, "%.3f", last["windows"][k]["diameter"].get<double>());
            if (sizes[d]++ == 0) firsts.push_back(static_cast<int>(k) + 1);
        }
        auto labelLines = [](const std::string& script) {
            std::vector<std::string> found;
            std::istringstream lines(script);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("label ", 0) == 0) found.push_back(line);
            return found;
        };
        const std::vector<std::string> pmlLabels = labelLines(pml), cxcLabels = labelLines(cxc);
        ASSERT_EQ(pmlLabels.size(), firsts.size());
        ASSERT_EQ(cxcLabels.size(), firsts.size());
        for (size_t k = 0; k < firsts.size(); ++k) {
            EXPECT_NE(pmlLabels[k].find("resi " + std::to_string(firsts[k]) + ", \"window " + std::to_string(firsts[k]) + ": "),
                      std::string::npos) << pmlLabels[k];
            EXPECT_NE(cxcLabels[k].find("/W:" + std::to_string(firsts[k]) + " "), std::string::npos) << cxcLabels[k];
        }
        EXPECT_NE(pml.find("color red, resn WIN"), std::string::npos);
        // Both viewers end a command at a semicolon, in a comment too.
        EXPECT_EQ(pml.find(';'), std::string::npos);
        EXPECT_EQ(cxc.find(';'), std::string::npos);
        EXPECT_NE(cxc.find("color :WIN red"), std::string::npos);
        if (havePymol()) {
            const std::string said = pymol(dir / out, "ovira-view.pml",
                                           "print(\"counts\", cmd.count_atoms(\"resn WIN\"), cmd.count_atoms(\"resn GST\"))\n"
                                           "print(\"windows\", [a.vdw for a in cmd.get_model(\"resn WIN\").atom])\n"
                                           "print(\"lining\", [a.vdw for a in cmd.get_model(\"resn LIN\").atom][:1])");
            EXPECT_EQ(printed(said, "counts"), (std::vector<double>{static_cast<double>(last["windows"].size()), 1.0}));
            // The spheres PyMOL draws are the windows' and the run's own radii, not its element radii.
            const std::vector<double> windowRadii = printed(said, "windows");
            ASSERT_EQ(windowRadii.size(), last["windows"].size()) << said;
            for (size_t k = 0; k < windowRadii.size(); ++k)
                EXPECT_NEAR(windowRadii[k], last["windows"][k]["diameter"].get<double>() / 2, 1e-4) << "window " << k + 1;
            const std::vector<double> lining = printed(said, "lining");
            ASSERT_EQ(lining.size(), 1u) << said;
            EXPECT_NEAR(lining[0], pqrRadiusOfFirst(pqr, "LIN"), 1e-4);
        }

        // ovira-report maps the exact run's counted region: the log's volume, more than the capped one.
        Ran again = runIn(dir.path(), OVIRA_REPORT_BINARY, {out, "--map", format});
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_NE(again.err.find("warning: the map is the counted region"), std::string::npos) << again.err;
        EXPECT_NE(again.err.find("ovira-prep --run --map"), std::string::npos) << again.err;
        const ReadMap counted = readMap(dir / (out + "/" + maps.front()), format);
        EXPECT_NEAR(static_cast<double>(counted.ones) * (step * step * step), views[0]["volume"].get<double>(),
                    1e-9 * views[0]["volume"].get<double>());
        expectWindowsOfTheRecord(companion::readText(dir / (out + "/ovira-atoms.pqr")), last["windows"], prep["frame"]["origin"]);
    }
}

// Every cavity of two fullerenes side by side, and of sodalite's cell with
// its cages capped at their windows: each cavity's folder has its maps,
// whose last view sums to the cavity's volume (to the bit when capped); the
// two scripts in RUN_DIR open the structure once and every cavity's map,
// each in its own colour, with every cavity's windows. The structure's
// name, with quotes and semicolons, stays in comment lines.
TEST(RunMaps, EveryCavityHasItsMapAndTheScriptsShowThemAll) {
    struct Row {
        const char* name;
        std::string structure;
        std::vector<std::string> options;
        const char* format;
        const char* kind;
    };
    TempDir dir;
    Cage cage = readCage(c60Cml());
    std::vector<gemmi::Position> two;
    for (double shift : {-5.5, 5.5})
        for (const gemmi::Position& a : cage.atoms)
            two.emplace_back(a.x - cage.centre.x + shift, a.y - cage.centre.y, a.z - cage.centre.z);
    const std::string named = "two \"C60\"; print('INJECTED').xyz";
    dir.write(named, xyzText(two, "", "two; print('INJECTED')"));
    const Row rows[] = {
        {"two fullerenes", named, {"--radius", "C=1.70"}, "cube", "enclosed"},
        {"sodalite, capped cages", zeolite("SOD"), {"--radius", "O=1.32", "--radius", "Si=0.01"}, "dx", "capped"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = "all" + std::to_string(++n), format = row.format;
        std::vector<std::string> args{row.structure, "--cavities", "all", "--run", "--map", format, "-o", out};
        args.insert(args.end(), row.options.begin(), row.options.end());
        Ran r = prepCli(dir, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const Json cavities = Json::parse(companion::readText(dir / (out + "/cavities.json")))["cavities"];
        ASSERT_EQ(cavities.size(), 2u);
        const std::string pml = companion::readText(dir / (out + "/ovira-cavities.pml"));
        const std::string cxc = companion::readText(dir / (out + "/ovira-cavities.cxc"));
        std::vector<std::string> loaded{"ovira-cavities-atoms.pqr"};
        size_t windows = 0;
        std::vector<std::string> volumeLines;  // ChimeraX's, one a map
        std::istringstream cxcVolumes(cxc);
        for (std::string line; std::getline(cxcVolumes, line);)
            if (line.rfind("volume #", 0) == 0) volumeLines.push_back(line);
        ASSERT_EQ(volumeLines.size(), cavities.size());
        for (const Json& cavity : cavities) {
            const std::string id = std::to_string(cavity["id"].get<int>());
            SCOPED_TRACE("cavity " + id);
            EXPECT_EQ(cavity["kind"], row.kind);
            const Json prep = Json::parse(companion::readText(dir / (out + "/cavity-" + id + "/prep.json")));
            const Json& last = prep["run"]["attempts"].back();
            const Json& view = last["views"].back();  // the log's view
            const std::string map = "cavity-" + id + "/ovira-void-view" + std::to_string(view["view"].get<int>()) + "." + format;
            loaded.push_back(map);
            const double step = last["step"].get<double>();
            const ReadMap read = readMap(dir / (out + "/" + map), format);
            const double volume = static_cast<double>(read.ones) * (step * step * step);
            // The map moved from its run's frame into the file's: ChimeraX places
            // its first point there, PyMOL moves it by the run's origin.
            const Json& origin = prep["frame"]["origin"];
            const std::string& placed = volumeLines[loaded.size() - 2];
            std::string at = placed.substr(placed.find(" origin ") + 8);
            for (char& c : at) c = c == ',' ? ' ' : c;
            std::istringstream place(at);
            std::string moved = "translate [";
            for (int a = 0; a < 3; ++a) {
                double x = 0;
                place >> x;
                EXPECT_NEAR(x, read.origin[a] + origin[a].get<double>(), 1e-5) << placed;
                char text[40];
                std::snprintf(text, sizeof text, "%.17g", origin[a].get<double>());
                moved += std::string(a ? ", " : "") + text;
            }
            EXPECT_NE(pml.find(moved + "], object=cavity" + id + ", camera=0"), std::string::npos) << moved;
            if (std::string(row.kind) == "capped")
                EXPECT_EQ(volume, cavity["accessible_volume"].get<double>());
            else  // the engine adds its volume plane by plane
                EXPECT_NEAR(volume, cavity["accessible_volume"].get<double>(), 1e-9 * volume);
            // Its colour in both scripts is the one the page of every cavity gives it.
            const std::string colour = prep::CAVITY_COLOURS[static_cast<size_t>(cavity["id"].get<int>() - 1) % prep::CAVITY_COLOURS.size()];
            EXPECT_NE(placed.find(" color " + colour + " "), std::string::npos) << placed;
            const long rgb = std::strtol(colour.c_str() + 1, nullptr, 16);
            char pymolColour[120];
            std::snprintf(pymolColour, sizeof pymolColour, "set_color cavity%s_colour, [%.4f, %.4f, %.4f]\ncolor cavity%s_colour, cavity%s\n",
                          id.c_str(), ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, id.c_str(), id.c_str());
            EXPECT_NE(pml.find(pymolColour), std::string::npos) << pymolColour;
            EXPECT_TRUE(fs::exists(dir / (out + "/cavity-" + id + "/ovira-view.pml")));
            windows += cavity["windows"].size();
        }
        EXPECT_EQ(arguments(pml, "load"), loaded);
        EXPECT_EQ(arguments(cxc, "open"), loaded);
        for (const std::string& file : loaded) EXPECT_TRUE(fs::exists(dir / (out + "/" + file))) << file;
        EXPECT_EQ(pqrWindows(companion::readText(dir / (out + "/ovira-cavities-atoms.pqr"))).size(), windows);
        EXPECT_EQ(std::string(row.kind) == "capped", windows > 0);
        // One colour a cavity (each the page's, above), no two alike.
        std::vector<std::string> chimeraxColours;
        std::istringstream cxcLines(cxc);
        for (std::string line; std::getline(cxcLines, line);)
            if (line.rfind("volume #", 0) == 0) chimeraxColours.push_back(line.substr(line.find(" color ") + 7, line.find(" transparency") - line.find(" color ") - 7));
        ASSERT_EQ(chimeraxColours.size(), 2u);
        EXPECT_NE(chimeraxColours[0], chimeraxColours[1]);
        // No text of the user's outside a comment line, and no semicolon anywhere.
        for (const std::string* script : {&pml, &cxc}) {
            std::istringstream lines(*script);
            for (std::string line; std::getline(lines, line);) {
                EXPECT_EQ(line.find(';'), std::string::npos) << line;
                if (line.find("INJECTED") != std::string::npos) {
                    EXPECT_EQ(line[0], '#') << line;
                }
            }
        }
        if (havePymol()) {
            // Each cavity's surface lies around its centre in the structure file's frame.
            std::string python = "print(\"windows\", cmd.count_atoms(\"resn WIN\"))";
            for (const Json& cavity : cavities) {
                const std::string id = std::to_string(cavity["id"].get<int>());
                python += ";print(\"extent" + id + "\", cmd.get_extent(\"cavity" + id + "\"))";
            }
            const std::string said = pymol(dir / out, "ovira-cavities.pml", python);
            EXPECT_EQ(printed(said, "windows"), std::vector<double>{static_cast<double>(windows)});
            for (const Json& cavity : cavities) {
                const std::string id = std::to_string(cavity["id"].get<int>());
                const std::vector<double> extent = printed(said, "extent" + id);
                ASSERT_EQ(extent.size(), 6u) << said;
                for (int a = 0; a < 3; ++a)
                    EXPECT_NEAR(0.5 * (extent[a] + extent[3 + a]), cavity["centre"][a].get<double>(), 1.0) << "axis " << a;
            }
        }
    }
}

// --map maps one checked run: without --run, with an unknown format or with
// a list of steps it is a usage error, and nothing is written.
// The one builder of a view's capped points, for the maps and the viewer:
// a capped view holds its region, a pocket too where the maps ask for it
// (CappedViews::WithPockets) and its counted points for the viewer, any
// other view its counted points; a region off its view's grid is refused,
// naming the run.
TEST(RunMaps, CappedPointsHoldTheRegionsAskedFor) {
    report::CountedPoints counted;  // three views of one plane of 4 × 4 free points
    for (int selector : {3, 2, 1}) {
        report::CountedView view;
        view.selector = selector;
        view.step = 0.5;
        report::CountedPlane plane;
        plane.lines = plane.points = 4;
        for (int line = 0; line < 4; ++line) plane.runs.push_back({line, 0, 4});
        view.planes.push_back(plane);
        counted.views.push_back(view);
    }
    prep::Attempt attempt;
    attempt.views.resize(3);
    const report::Status statuses[3] = {report::Status::Capped, report::Status::Pocket, report::Status::Escaped};
    const std::vector<hosts::RegionRun> regions[3] = {{{0, 1, 1, 2}}, {{0, 2, 0, 3}}, {{0, 0, 0, 1}}};
    for (size_t k = 0; k < 3; ++k) {
        attempt.views[k].view = counted.views[k].selector;
        attempt.views[k].status = statuses[k];
        attempt.views[k].cappedRegion = regions[k];
    }
    struct Row {
        const char* name;
        prep::CappedViews which;
        std::vector<bool> capped;
        std::vector<long long> points;
    };
    const Row rows[] = {
        {"the viewer's", prep::CappedViews::CappedOnly, {true, false, false}, {2, 16, 16}},
        {"the maps'", prep::CappedViews::WithPockets, {true, true, false}, {2, 3, 16}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<bool> capped;
        const report::CountedPoints out = prep::cappedPoints(counted, attempt, row.which, "run", &capped);
        EXPECT_EQ(capped, row.capped);
        ASSERT_EQ(out.views.size(), 3u);
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(out.views[k].planes[0].freePoints(), row.points[k]) << "view " << k;
    }
    attempt.views[0].cappedRegion = {{0, 5, 0, 2}};  // line 5 of a plane of 4
    try {
        prep::cappedPoints(counted, attempt, prep::CappedViews::CappedOnly, "run");
        ADD_FAILURE() << "a region off the grid was taken";
    } catch (const companion::Failure& f) {
        EXPECT_EQ(f.file, "run");
        EXPECT_NE(std::string(f.what()).find("the capped region of view 3 does not lie on the planes"), std::string::npos) << f.what();
    }
}

TEST(RunMaps, RefusedOptions) {
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    const Row rows[] = {
        {{"--map", "cube"}, "--map needs --run"},
        {{"--run", "--map", "png"}, "--map png: choose cube, ccp4 or dx"},
        {{"--run", "--map", "cube", "--steps", "0.2,0.1"}, "leave out --steps"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        TempDir dir;
        std::vector<std::string> args{c60Cml(), "-o", "out"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        Ran r = prepCli(dir, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}
