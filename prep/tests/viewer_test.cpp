// The caps of a capped zeolite cage (zeolite A's large cage, the zeolite
// recipe) in the pictures and the viewers: the chords of the SVG where each
// plane meets each window's disc, the capped region in ovira-prep --run
// --html's viewer, the page of every cavity, and text that stays text.
// The windows are taken from prep.json (the file's frame) and placed in
// the run's frame here by frame.origin, as ovira-prep writes the run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "prep/cavities_viewer.h"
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

long long freePoints(const json& planes) {
    long long n = 0;
    for (const json& p : planes)
        for (size_t k = 2; k < p["free"].size(); k += 3) n += p["free"][k].get<long long>();
    return n;
}

// One capped run of zeolite A's large cage with its viewer, made once.
class CappedCage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        std::vector<std::string> args = {zeolite("LTA"), "--guest", "auto", "--run", "--html", "-o", "lta"};
        args.insert(args.end(), RECIPE.begin(), RECIPE.end());
        ran = new Ran(prepCli(*dir, args));
    }
    static void TearDownTestSuite() {
        delete ran;
        delete dir;
    }
    static std::string run() { return dir->file("lta"); }
    static json prepJson() { return json::parse(companion::readText(run() + "/prep.json")); }
    static TempDir* dir;
    static Ran* ran;
};
TempDir* CappedCage::dir = nullptr;
Ran* CappedCage::ran = nullptr;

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
