// The caps of a capped zeolite cage (zeolite A's large cage, the zeolite
// recipe) in the pictures and the viewers: the chords of the SVG where each
// plane meets each window's disc, the capped region in ovira-prep --run
// --html's viewer (in the folder when it appears, and the page its folder
// read back gives), the page of every cavity, and text that stays text.
// The windows are taken from prep.json (the file's frame) and placed in
// the run's frame here by frame.origin, as ovira-prep writes the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>  // getenv, system
#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <poll.h>         // the watch of the folder that a run publishes
#include <sys/inotify.h>
#include <unistd.h>

#include "companion/files.h"
#include "hosts/tests/cages_support.h"  // a cage with two holes, a bowl
#include "prep/cavities_viewer.h"
#include "prep/checked_viewer.h"
#include "prep/tests/prep_test_util.h"
#include "report/pictures.h"
#include "report/report.h"
#include "report/viewer.h"

using namespace preptest;
using nlohmann::json;

namespace {

const std::vector<std::string> RECIPE = {"--radius", "O=1.32", "--radius", "Si=0.01"};

// The DATA object of a page.
json pageData(const std::string& page) {
    const std::string start = "const DATA = ";
    size_t at = page.find(start);
    size_t end = page.find(";\n(function", at);
    if (at == std::string::npos || end == std::string::npos) return json();
    return json::parse(page.substr(at + start.size(), end - at - start.size()));
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

long long freePoints(const json& planes) {
    long long n = 0;
    for (const json& p : planes)
        for (size_t k = 2; k < p["free"].size(); k += 3) n += p["free"][k].get<long long>();
    return n;
}

// ovira-prep run in `dir` while `dir` is watched (inotify): whether the
// folder `name` appeared there, and whether `file` was in it at that moment.
struct Watched {
    Ran ran;
    bool appeared = false, withFile = false;
};

Watched prepWatched(const TempDir& dir, const std::vector<std::string>& args, const std::string& name, const std::string& file) {
    Watched w;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, dir.path().c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
        ADD_FAILURE() << "cannot watch " << dir.path();
        if (fd >= 0) close(fd);
        return w;
    }
    auto look = [&] {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const inotify_event* e = reinterpret_cast<const inotify_event*>(at);
                if (!w.appeared && e->len > 0 && name == e->name) {
                    w.appeared = true;
                    w.withFile = fs::exists(dir.file(name + "/" + file));
                }
                at += sizeof(inotify_event) + e->len;
            }
    };
    std::future<Ran> running = std::async(std::launch::async, [&] { return prepCli(dir, args); });
    while (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
        look();
    }
    look();
    close(fd);
    w.ran = running.get();
    return w;
}

// One capped run of zeolite A's large cage with its viewer, made once, its
// folder watched as it appears.
class CappedCage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        std::vector<std::string> args = {zeolite("LTA"), "--guest", "auto", "--run", "--html", "-o", "lta"};
        args.insert(args.end(), RECIPE.begin(), RECIPE.end());
        Watched w = prepWatched(*dir, args, "lta", "ovira.html");
        ran = new Ran(w.ran);
        appeared = w.appeared, appearedWithViewer = w.withFile;
    }
    static void TearDownTestSuite() {
        delete ran;
        delete dir;
    }
    static std::string run() { return dir->file("lta"); }
    static json prepJson() { return json::parse(companion::readText(run() + "/prep.json")); }
    static TempDir* dir;
    static Ran* ran;
    static bool appeared, appearedWithViewer;
};
TempDir* CappedCage::dir = nullptr;
Ran* CappedCage::ran = nullptr;
bool CappedCage::appeared = false;
bool CappedCage::appearedWithViewer = false;

struct Chord {
    double x1, y1, x2, y2;
};

// Where the rim of the disc (centre c, unit normal n, radius r) crosses the
// plane w of axis `axisW`: the rim is c + r (a cos t + b sin t) for a and b
// across n; its w component meets the plane at two angles.
bool rimCrossing(const double c[3], const double n[3], double r, int axisU, int axisV, int axisW, double w, Chord* chord) {
    double e[3] = {0, 0, 0};
    e[std::fabs(n[0]) < 0.6 ? 0 : 1] = 1;
    double a[3] = {n[1] * e[2] - n[2] * e[1], n[2] * e[0] - n[0] * e[2], n[0] * e[1] - n[1] * e[0]};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double& x : a) x /= la;
    const double b[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};
    const double A = r * a[axisW], B = r * b[axisW], rho = std::hypot(A, B);
    if (rho < 1e-9 || std::fabs(w - c[axisW]) >= rho) return false;
    const double phi = std::atan2(B, A), spread = std::acos((w - c[axisW]) / rho);
    double ends[2][2];
    for (int k = 0; k < 2; ++k) {
        const double t = phi + (k ? spread : -spread);
        ends[k][0] = c[axisU] + r * (a[axisU] * std::cos(t) + b[axisU] * std::sin(t));
        ends[k][1] = c[axisV] + r * (a[axisV] * std::cos(t) + b[axisV] * std::sin(t));
    }
    *chord = {ends[0][0], ends[0][1], ends[1][0], ends[1][1]};
    return true;
}

}  // namespace

// In each view's SVG, every plane that crosses a closing window's disc
// holds that chord (its ends where the disc's rim crosses the plane, at the
// drawing's scale and place) and no other cap line stands there.
TEST_F(CappedCage, SvgHoldsEachPlanesChordOfEachCap) {
    ASSERT_EQ(ran->status, 0) << ran->err;
    Ran reported = runIn(dir->path(), OVIRA_REPORT_BINARY, {"lta"});
    ASSERT_EQ(reported.status, 0) << reported.err;
    const json prep = prepJson();
    const json& origin = prep["frame"]["origin"];
    const json& attempt = prep["run"]["attempts"].back();
    report::Report r = report::reportRun(run());
    size_t checked = 0;
    for (size_t k = 0; k < r.views.size(); ++k) {
        const report::ViewReport& view = r.views[k];
        SCOPED_TRACE("view " + std::to_string(view.view));
        const std::string svg = companion::readText(run() + "/ovira-view" + std::to_string(view.view) + ".svg");
        // The page's place and scale: a straight-line fit of the whole
        // outline circles' centres on the page to their records (in order).
        std::vector<const report::ArcRecord*> circles;
        for (const report::PlanePass& p : r.drawing.views[k].passes)
            for (const report::ArcRecord& a : p.arcs)
                if (a.end - a.start >= 360) circles.push_back(&a);
        const std::regex circle("<circle class=\"outline\" cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\"");
        std::vector<std::pair<double, double>> pageCentres;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), circle); it != std::sregex_iterator(); ++it)
            pageCentres.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
        ASSERT_EQ(pageCentres.size(), circles.size());
        ASSERT_GT(circles.size(), 10u);
        auto fit = [&](bool vertical, double* slope, double* intercept) {
            double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (size_t c = 0; c < circles.size(); ++c) {
                const double x = vertical ? circles[c]->v : circles[c]->u, y = vertical ? pageCentres[c].second : pageCentres[c].first;
                n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
            }
            *slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
            *intercept = (sy - *slope * sx) / n;
        };
        double scale = 0, x0 = 0, down = 0, y0 = 0;
        fit(false, &scale, &x0);
        fit(true, &down, &y0);
        EXPECT_NEAR(down, -scale, 1e-4 * scale);  // v up, one scale
        std::vector<Chord> lines;
        const std::regex line("<line class=\"cap\" x1=\"([-0-9.]+)\" y1=\"([-0-9.]+)\" x2=\"([-0-9.]+)\" y2=\"([-0-9.]+)\"");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator(); ++it)
            lines.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
        std::vector<Chord> expected;
        size_t crossed = 0;  // windows that some plane crosses
        for (const json& w : attempt["views"][k]["windows"]) {
            const size_t before = expected.size();
            double c[3], n[3];
            for (int a = 0; a < 3; ++a) c[a] = w["centre"][a].get<double>() - origin[a].get<double>(), n[a] = w["normal"][a];
            for (const report::PlaneReport& p : view.planes) {
                Chord chord;
                if (rimCrossing(c, n, w["cap_radius"], view.axisU, view.axisV, view.axisW, p.w, &chord))
                    expected.push_back({x0 + chord.x1 * scale, y0 - chord.y1 * scale, x0 + chord.x2 * scale, y0 - chord.y2 * scale});
            }
            crossed += expected.size() > before;
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(lines.size(), expected.size());
        const double tolerance = 0.03;  // page units, four coordinates: the SVG's two decimals
        for (const Chord& e : expected) {
            bool found = false;
            for (const Chord& l : lines)
                found = found || (std::fabs(l.x1 - e.x1) + std::fabs(l.y1 - e.y1) + std::fabs(l.x2 - e.x2) + std::fabs(l.y2 - e.y2) < tolerance) ||
                        (std::fabs(l.x1 - e.x2) + std::fabs(l.y1 - e.y2) + std::fabs(l.x2 - e.x1) + std::fabs(l.y2 - e.y1) < tolerance);
            if (!found) {
                ADD_FAILURE() << "no cap line from " << e.x1 << "," << e.y1 << " to " << e.x2 << "," << e.y2;
                break;
            }
            ++checked;
        }
        EXPECT_NE(svg.find("caps closing " + std::to_string(crossed) + " windows, cut by each plane"), std::string::npos);
    }
    EXPECT_GT(checked, 100u);
}

// A whole outline circle (zeolite A's drawing has hundreds) reaches a
// radius beyond its centre on every side: the page holds it below the title
// block and inside the margins, as it holds partial arcs.
TEST_F(CappedCage, WholeCirclesStayInsideTheDrawing) {
    ASSERT_EQ(ran->status, 0) << ran->err;
    report::Report r = report::reportRun(run());
    const double margin = 20, header = 70;  // the figure's layout
    for (size_t k = 0; k < r.views.size(); ++k) {
        SCOPED_TRACE("view " + std::to_string(r.views[k].view));
        const std::string svg = report::viewSvg(r.drawing, r, k);
        std::smatch size;
        ASSERT_TRUE(std::regex_search(svg, size, std::regex("<svg [^>]* width=\"([0-9.]+)\"")));
        const double width = std::stod(size[1]);
        const std::regex circle("<circle class=\"outline\" cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\" r=\"([0-9.]+)\"");
        size_t circles = 0;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), circle); it != std::sregex_iterator(); ++it, ++circles) {
            const double x = std::stod((*it)[1]), y = std::stod((*it)[2]), radius = std::stod((*it)[3]);
            ASSERT_GE(y - radius, header - 0.02) << (*it)[0];
            ASSERT_GE(x - radius, margin - 0.02) << (*it)[0];
            ASSERT_LE(x + radius, width - margin + 0.02) << (*it)[0];
        }
        EXPECT_GT(circles, 10u);
    }
}

// RUN_DIR appears with its viewer in it: the page is made of the run held
// in memory and written into the staged folder before that is renamed into
// place, not made afterwards by running the published folder again.
TEST_F(CappedCage, FolderAppearsWithItsViewer) {
    ASSERT_EQ(ran->status, 0) << ran->err;
    ASSERT_TRUE(appeared);
    EXPECT_TRUE(appearedWithViewer);
}

// ovira-prep --run --html shows each capped view's capped region: its
// points are the capped volume prep.json gives, fewer than the exact run's
// counted region, which ovira-report --html shows as it runs out through
// the windows. Every window is listed, each plane carries its chords.
TEST_F(CappedCage, ViewerShowsTheCappedRegionAndTheWindows) {
    ASSERT_EQ(ran->status, 0) << ran->err;
    EXPECT_NE(ran->out.find("viewer: lta/ovira.html\n"), std::string::npos) << ran->out;
    const json prep = prepJson();
    const json& attempt = prep["run"]["attempts"].back();
    const json data = pageData(companion::readText(run() + "/ovira.html"));
    ASSERT_EQ(data["views"].size(), attempt["views"].size());
    EXPECT_EQ(data["windows"].size(), attempt["windows"].size());
    EXPECT_EQ(data["windows"][0]["rim_atoms"], attempt["windows"][0]["rim_atoms"]);
    EXPECT_EQ(data["windows"][0]["drawn"], true);
    // The exact run's own viewer of the same folder, for comparison.
    TempDir other;
    for (const char* name : {"ovira.cnt", "ovira.dat", "ovira.log", "ovira.ps"})
        fs::copy_file(run() + "/" + name, other.file(name));
    ASSERT_EQ(runIn(other.path(), OVIRA_REPORT_BINARY, {".", "--html"}).status, 3);  // escaped without the record
    const json exact = pageData(companion::readText(other.file("ovira.html")));
    for (size_t k = 0; k < data["views"].size(); ++k) {
        const json& view = data["views"][k];
        SCOPED_TRACE("view " + std::to_string(view["view"].get<int>()));
        ASSERT_EQ(attempt["views"][k]["status"], "capped");
        EXPECT_EQ(view["region"], "capped");
        EXPECT_EQ(exact["views"][k]["region"], "counted");
        const double cell = std::pow(view["step"].get<double>(), 3);
        EXPECT_NEAR(static_cast<double>(freePoints(view["planes"])) * cell, attempt["views"][k]["accessible_volume"].get<double>(), 1e-6);
        EXPECT_GT(freePoints(exact["views"][k]["planes"]), 2 * freePoints(view["planes"]));
        EXPECT_EQ(view["windows"].size(), attempt["views"][k]["windows"].size());
        size_t chords = 0;
        for (const json& p : view["planes"]) chords += p["caps"].size() / 6;
        EXPECT_GT(chords, 100u);
        EXPECT_TRUE(exact["views"][k]["windows"].empty());
    }
}

// What the page says of a capped view is the capped region's: the volume
// the summary gives (not the exact run's, which ran out through the
// windows), each plane's area and volume from the region's points, and the
// page opens on the plane where the region is largest. The two range
// markers ovira-prep adds to this cage (prep.json guests.range_markers) are
// no guests: not flagged as guests, listed apart, and no lining atom's
// distance to the guest is measured to one of them.
TEST_F(CappedCage, ViewerNumbersAreTheRegionsAndMarkersAreNoGuests) {
    ASSERT_EQ(ran->status, 0) << ran->err;
    const json prep = prepJson();
    const json& attempt = prep["run"]["attempts"].back();
    const json& markers = prep["guests"]["range_markers"];
    ASSERT_EQ(markers.size(), 2u);  // this cage needs them: the first box reaches no atom
    const json data = pageData(companion::readText(run() + "/ovira.html"));
    EXPECT_EQ(data["range_markers"], markers);
    std::vector<const json*> guests;
    for (const json& a : data["atoms"])
        if (a[2] == 1) guests.push_back(&a);
    ASSERT_EQ(guests.size(), prep["guests"]["atoms"].size());
    for (const json& m : markers) EXPECT_EQ(data["atoms"][m.get<size_t>() - 1][2], 0);
    const json& guest = *guests[0];
    for (const json& atom : data["lining"]) {
        SCOPED_TRACE("lining atom " + std::to_string(atom["number"].get<int>()));
        const json& xyz = atom["xyz"];
        const double d = std::sqrt(std::pow(xyz[0].get<double>() - guest[3].get<double>(), 2) +
                                   std::pow(xyz[1].get<double>() - guest[4].get<double>(), 2) +
                                   std::pow(xyz[2].get<double>() - guest[5].get<double>(), 2));
        EXPECT_NEAR(atom["guest_distance"].get<double>(), d, 2e-4);
    }
    for (size_t k = 0; k < data["views"].size(); ++k) {
        const json& view = data["views"][k];
        SCOPED_TRACE("view " + std::to_string(view["view"].get<int>()));
        char volume[32];
        std::snprintf(volume, sizeof volume, "%.3f", attempt["views"][k]["accessible_volume"].get<double>());
        EXPECT_EQ(view["volume"], volume);
        const double step = view["step"].get<double>();
        long long most = -1;
        size_t largest = 0;
        for (size_t p = 0; p < view["planes"].size(); ++p) {
            const json& plane = view["planes"][p];
            long long points = 0;
            for (size_t i = 2; i < plane["free"].size(); i += 3) points += plane["free"][i].get<long long>();
            char area[32];
            std::snprintf(area, sizeof area, "%.3f", static_cast<double>(points) * step * step);
            ASSERT_EQ(plane["area"], area) << "plane " << p;
            if (points > most) most = points, largest = p;
        }
        EXPECT_EQ(view["largest_plane"], largest);
    }
}

// Text of the input (a title, atom labels, the structure's file name) stays
// text in the SVG and in both pages, whatever characters it holds.
TEST_F(CappedCage, TitlesAndLabelsStayText) {
    ASSERT_EQ(ran->status, 0) << ran->err;
    report::CountedPoints counted;
    report::Report r = report::reportRun(run(), &counted);
    const std::string hostile = "</script><img src=x onerror=\"alert(1)\"> & 'q' </svg>";
    r.title = hostile;
    r.drawing.views[0].title = hostile;
    r.windows.push_back({});
    r.windows.back().rimAtoms = {hostile};
    const std::string svg = report::viewSvg(r.drawing, r, 0);
    EXPECT_EQ(svg.find("<img"), std::string::npos);
    EXPECT_EQ(occurrences(svg, "</svg>"), 1u);
    EXPECT_NE(svg.find("&lt;/script&gt;&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; 'q' &lt;/svg&gt;"), std::string::npos);
    const std::string page = report::viewerPage(r, counted);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(occurrences(page, "</script>"), 1u);  // the page's own
    const json data = pageData(page);
    EXPECT_EQ(data["title"], hostile);
    EXPECT_EQ(data["windows"].back()["rim_atoms"][0], hostile);

    prep::Cavity cavity;
    cavity.id = 1, cavity.kind = "capped", cavity.diameter = 11;
    cavity.windows.push_back({});
    cavity.windows.back().rim = {hostile};
    const std::string all = prep::cavitiesPage(hostile + ".cif", {cavity}, {});
    EXPECT_EQ(all.find("<img"), std::string::npos);
    EXPECT_EQ(occurrences(all, "</script>"), 1u);
    const json allData = pageData(all);
    EXPECT_EQ(allData["structure"], hostile + ".cif");
    EXPECT_EQ(allData["cavities"][0]["windows"][0]["rim_atoms"][0], hostile);
}

// --cavities all --run --html: each cavity's folder gets its viewer, and
// ovira-cavities.html holds them all in the input file's frame, each in its
// colour of the palette in id order, its planes where its own run has them.
class CavitiesPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        where = new TempDir;
        std::vector<std::string> args = {zeolite("LTA"), "--cavities", "all", "--run", "--html", "-o", "all"};
        args.insert(args.end(), RECIPE.begin(), RECIPE.end());
        found = new Ran(prepCli(*where, args));
    }
    static void TearDownTestSuite() {
        delete found;
        delete where;
    }
    static TempDir* where;
    static Ran* found;
};
TempDir* CavitiesPage::where = nullptr;
Ran* CavitiesPage::found = nullptr;

TEST_F(CavitiesPage, EveryCavityInItsColourOnItsOwnPlanes) {
    const TempDir& dir = *where;
    ASSERT_EQ(found->status, 0) << found->err;
    const json list = json::parse(companion::readText(dir.file("all/cavities.json")));
    const json data = pageData(companion::readText(dir.file("all/ovira-cavities.html")));
    ASSERT_GE(list["cavities"].size(), 2u);
    ASSERT_EQ(data["cavities"].size(), list["cavities"].size());
    for (size_t n = 0; n < data["cavities"].size(); ++n) {
        const json& c = data["cavities"][n];
        const int id = list["cavities"][n]["id"];
        SCOPED_TRACE("cavity " + std::to_string(id));
        EXPECT_EQ(c["id"], id);
        EXPECT_EQ(c["kind"], list["cavities"][n]["kind"]);
        EXPECT_EQ(c["colour"], prep::CAVITY_COLOURS[static_cast<size_t>(id - 1)]);
        EXPECT_EQ(c["windows"].size(), list["cavities"][n]["windows"].size());
        // The list's three decimals are those ovira-prep prints (zeolite A's small cage is 6.2425 across).
        char shown[32], printed[32];
        std::snprintf(shown, sizeof shown, "%.3f", c["diameter"].get<double>());
        std::snprintf(printed, sizeof printed, "%.3f", list["cavities"][n]["largest_sphere_diameter"].get<double>());
        EXPECT_STREQ(shown, printed);
        for (size_t w = 0; w < c["windows"].size(); ++w) {
            std::snprintf(shown, sizeof shown, "%.3f", c["windows"][w]["diameter"].get<double>());
            std::snprintf(printed, sizeof printed, "%.3f", list["cavities"][n]["windows"][w]["diameter"].get<double>());
            EXPECT_STREQ(shown, printed) << "window " << w + 1;
        }
        const std::string folder = dir.file("all/cavity-" + std::to_string(id));
        const json own = pageData(companion::readText(folder + "/ovira.html"));
        const json prep = json::parse(companion::readText(folder + "/prep.json"));
        const json& origin = prep["frame"]["origin"];
        ASSERT_EQ(c["views"].size(), own["views"].size());
        for (size_t k = 0; k < own["views"].size(); ++k) {
            const json& mine = c["views"][k];
            const int axisW = own["views"][k]["axis_index"][2];
            // Each plane shown is a plane of the cavity's own run, moved by its origin.
            std::map<long long, const json*> ownPlanes;  // by w in 1e-4 Å
            for (const json& p : own["views"][k]["planes"])
                ownPlanes[std::llround((p["w"].get<double>() + origin[axisW].get<double>()) * 1e4)] = &p;
            for (const json& p : mine["planes"]) {
                auto at = ownPlanes.find(std::llround(p["w"].get<double>() * 1e4));
                ASSERT_NE(at, ownPlanes.end()) << p["w"];
                EXPECT_EQ(p["caps"].size() / 5, (*at->second)["caps"].size() / 6);
            }
            // The capped region whole: the capped volume of the view.
            if (mine["region"] == "capped") {
                const double cell = std::pow(mine["step"].get<double>(), 3);
                EXPECT_NEAR(static_cast<double>(freePoints(mine["planes"])) * cell,
                            prep["run"]["attempts"].back()["views"][k]["accessible_volume"].get<double>(), 1e-6);
            }
        }
    }
    EXPECT_GT(data["atoms"].size(), 100u);
}

namespace {

bool browserRequired() {
    const char* required = std::getenv("OVIRA_REQUIRE_BROWSER");
    return required && std::string(required) == "1";
}

// report/tests/browser/caps_check.cjs in `mode` on `runDir`: passes, or
// skips without node, puppeteer-core or Chromium (fails with
// OVIRA_REQUIRE_BROWSER=1).
void checkInBrowser(const std::string& mode, const std::string& runDir) {
    const fs::path script = fs::path(EXAMPLE_DIR) / "../../report/tests/browser/caps_check.cjs";
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        if (browserRequired()) FAIL() << "node is not installed (OVIRA_REQUIRE_BROWSER=1)";
        GTEST_SKIP() << "node is not installed";
    }
    Ran r = runIn(runDir, "/usr/bin/env",
                  {"node", script.lexically_normal().string(), mode, runDir, runDir + "/../browser-" + mode + ".png"});
    if (r.status == 77) {
        if (browserRequired()) FAIL() << "the browser test could not run (OVIRA_REQUIRE_BROWSER=1):\n" << r.err;
        GTEST_SKIP() << r.err;
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace

// In Chromium: the capped region, the windows and the chords; one window highlighted.
TEST_F(CappedCage, ViewerInTheBrowser) {
    ASSERT_EQ(ran->status, 0) << ran->err;
    checkInBrowser("viewer", run());
}

// In Chromium: every cavity at its centre in its colour, hidden and shown by its row.
TEST_F(CavitiesPage, InTheBrowser) {
    ASSERT_EQ(found->status, 0) << found->err;
    checkInBrowser("cavities", where->file("all"));
}

// A cage the atoms close needs no cap: its viewer from ovira-prep is the
// exact run's, no windows, every view its counted points.
TEST(CheckedViewer, AnEnclosedCageShowsItsCountedPoints) {
    TempDir dir;
    Ran ran = prepCli(dir, {c60Cml(), "--run", "--html", "-o", "c60"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const json data = pageData(companion::readText(dir.file("c60/ovira.html")));
    EXPECT_TRUE(data["windows"].empty());
    ASSERT_EQ(data["views"].size(), 3u);
    for (const json& view : data["views"]) {
        EXPECT_EQ(view["region"], "counted");
        EXPECT_EQ(view["status"], "enclosed");
        EXPECT_GT(freePoints(view["planes"]), 0);
    }
}

// The page ovira-prep --run --html makes of the run it kept in memory is,
// to the byte, the page of its published folder read back (the engine run
// again on it, report::reportRun, every view's exact areas) with the
// record: a molecule capped by the large probe in the box of the run made
// aside; a bowl, whose pocket the page shows as counted; C60 inside
// C240 with no cap, escaped beside other free space, whose closed region has
// a surface only the exact areas of a view that is no cavity give; a list of
// steps, the page in the last step's folder.
TEST(CheckedViewer, KeptRunsPageIsTheFolderReadBack) {
    TempDir dir;
    using cagestest::V;
    dir.write("holes.xyz", cagestest::carbonsXyz(cagestest::shellPoints(6.0, 1.9, {0, 0, 0}, [](const V& p) { return std::fabs(p[2]) < 5.6; }), "two holes"));
    dir.write("bowl.xyz", cagestest::carbonsXyz(cagestest::shellPoints(12.0, 1.9, {0, 0, 0}, [](const V& p) { return p[2] < 0; }), "bowl"));
    const Cage c240 = readCage(std::string(FULLERENE_DIR) + "/C240.cml"), c60 = readCage(c60Cml());
    std::vector<gemmi::Position> onion = c240.atoms;
    for (const gemmi::Position& p : c60.atoms) onion.push_back(p - c60.centre + c240.centre);
    dir.write("onion.xyz", xyzText(onion, "", "C60 inside C240"));
    struct Case {
        std::string name;
        prep::Options options;
        prep::RunChoices choices;
        std::string shows;  // what the page holds that makes the case
    };
    std::vector<Case> cases(4);
    cases[0].name = "two holes, capped", cases[0].options.structure = dir / "holes.xyz", cases[0].shows = "capped";
    cases[1].name = "bowl, a pocket", cases[1].options.structure = dir / "bowl.xyz", cases[1].shows = "pocket";
    cases[1].options.guestAt = std::array<double, 3>{0, 0, -6};
    for (int k : {0, 1}) cases[k].options.step = 0.2, cases[k].choices.stepGiven = true, cases[k].choices.minStep = 0.2;
    cases[2].name = "C60 inside C240, escaped", cases[2].options.structure = dir / "onion.xyz", cases[2].shows = "surface";
    cases[2].options.radiusOverrides["C"] = 1.5;
    cases[2].options.guestAt = std::array<double, 3>{c240.centre.x, c240.centre.y, c240.centre.z + 5.25};
    cases[2].options.step = 0.05, cases[2].choices.stepGiven = true, cases[2].choices.minStep = 0.05;
    cases[2].choices.capGiven = true, cases[2].choices.cap = prep::capOf("none");
    cases[3].name = "C60 at a list of steps", cases[3].options.structure = c60Cml(), cases[3].shows = "enclosed";
    cases[3].options.guest = "auto", cases[3].choices.steps = {0.2, 0.1};
    for (size_t k = 0; k < cases.size(); ++k) {
        Case& c = cases[k];
        SCOPED_TRACE(c.name);
        if (!c.options.guestAt && c.options.guest.empty()) c.options.guest = "auto";
        c.choices.viewer = true;
        const std::string out = dir / ("run" + std::to_string(k));
        const prep::CheckedResult checked = prep::checkedRun(c.options, c.choices, out);
        const prep::Attempt& last = checked.attempts.back();
        const std::string folder = (fs::path(out) / last.folder).lexically_normal().string();
        ASSERT_EQ(checked.viewerFile, (fs::path(folder) / "ovira.html").string());
        report::CountedPoints counted;
        report::Report readBack = report::reportRun(folder, &counted);
        const std::string expected = prep::checkedViewerPage(
            prep::checkedView(std::move(readBack), counted, companion::readText(out + "/prep.json"), last));
        const std::string page = companion::readText(checked.viewerFile);
        EXPECT_TRUE(page == expected) << "the pages differ from byte "
                                      << std::mismatch(page.begin(), page.begin() + std::min(page.size(), expected.size()), expected.begin()).first - page.begin();
        const json data = pageData(page);
        const json& view = data["views"][0];
        if (c.shows == "capped") {
            EXPECT_EQ(view["region"], "capped");
            EXPECT_EQ(checked.boxHow.rfind("around the host atoms", 0), 0u) << checked.boxHow;  // the run made aside
        } else if (c.shows == "pocket") {
            EXPECT_EQ(view["status"], "pocket");
            EXPECT_EQ(view["region"], "counted");
        } else if (c.shows == "surface") {
            EXPECT_EQ(view["status"], "escaped");
            EXPECT_TRUE(data["surface_area"].is_number());
        } else {
            EXPECT_EQ(view["status"], "enclosed");
            EXPECT_EQ(last.folder, "step-0.1");
        }
    }
}
