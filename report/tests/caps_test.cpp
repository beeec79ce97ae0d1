// The caps of a checked run's windows as the pictures and the viewer draw
// them: where a disc meets a plane of a view, and how a window of prep.json
// (the input file's frame) reaches the run's computing frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/pictures.h"
#include "report/run_record.h"

using nlohmann::json;

namespace {

struct Vec {
    double x, y, z;
};
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double& at(Vec& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

report::WindowReport disc(Vec centre, Vec normal, double radius) {
    report::WindowReport w;
    const double n = std::sqrt(dot(normal, normal));
    w.runCentre[0] = centre.x, w.runCentre[1] = centre.y, w.runCentre[2] = centre.z;
    w.runNormal[0] = normal.x / n, w.runNormal[1] = normal.y / n, w.runNormal[2] = normal.z / n;
    w.capRadius = radius;
    w.inRunFrame = true;
    return w;
}

}  // namespace

// Each end of a chord lies on the disc's rim: in the disc's plane, one
// radius from its centre; and the chord has the length the plane's distance
// from the centre leaves.
TEST(CapSection, ChordsEndOnTheRim) {
    struct Case {
        std::string name;
        Vec centre, normal;
        double radius;
        int u, v, w;  // the view's model axes
        double plane;
        report::CapSection::Kind kind;
        double length;  // of the chord; negative: not checked
    };
    const double r = 2.0;
    const std::vector<Case> cases = {
        {"normal along u: the chord runs along v", {1, 2, 3}, {1, 0, 0}, r, 0, 1, 2, 3.5, report::CapSection::Chord,
         2 * std::sqrt(r * r - 0.25)},
        {"through the centre of a tilted disc: a diameter", {1, 2, 3}, {1, 1, 1}, r, 0, 1, 2, 3.0, report::CapSection::Chord, 2 * r},
        {"tilted disc, plane off its centre", {-4, 0.5, 7}, {0.3, -0.8, 0.5}, r, 2, 0, 1, 0.9, report::CapSection::Chord, -1},
        {"view along x: u and v are y and z", {0, 0, 0}, {0.2, 0.1, 1}, r, 1, 2, 0, -0.3, report::CapSection::Chord, -1},
        {"steep disc near its edge", {0, 0, 0}, {0, 0.99, 0.14}, r, 0, 1, 2, 1.95, report::CapSection::Chord, -1},
        {"plane beyond the disc", {1, 2, 3}, {1, 0, 0}, r, 0, 1, 2, 5.5, report::CapSection::None, -1},
        {"tilted disc: the plane passes its lowest point", {0, 0, 0}, {0, 1, 1}, r, 0, 1, 2, -r / std::sqrt(2.0) - 1e-6,
         report::CapSection::None, -1},
        {"disc parallel to the planes, another plane", {0, 0, 3}, {0, 0, 1}, r, 0, 1, 2, 3.1, report::CapSection::None, -1},
        {"disc in the plane: its rim", {1, -1, 3}, {0, 0, -1}, r, 0, 1, 2, 3.0, report::CapSection::Rim, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const report::WindowReport w = disc(c.centre, c.normal, c.radius);
        const report::CapSection s = report::capSection(w, c.u, c.v, c.w, c.plane);
        ASSERT_EQ(s.kind, c.kind);
        if (s.kind == report::CapSection::Rim) {
            EXPECT_DOUBLE_EQ(s.u1, at(const_cast<Vec&>(c.centre), c.u));
            EXPECT_DOUBLE_EQ(s.v1, at(const_cast<Vec&>(c.centre), c.v));
            EXPECT_DOUBLE_EQ(s.r, c.radius);
        }
        if (s.kind != report::CapSection::Chord) continue;
        const Vec n{w.runNormal[0], w.runNormal[1], w.runNormal[2]};
        for (const auto& [u, v] : {std::pair{s.u1, s.v1}, std::pair{s.u2, s.v2}}) {
            Vec p{0, 0, 0};
            at(p, c.u) = u, at(p, c.v) = v, at(p, c.w) = c.plane;
            const Vec d = sub(p, c.centre);
            EXPECT_NEAR(dot(d, n), 0, 1e-12);
            EXPECT_NEAR(std::sqrt(dot(d, d)), c.radius, 1e-12);
        }
        if (c.length >= 0) {
            EXPECT_NEAR(std::hypot(s.u2 - s.u1, s.v2 - s.v1), c.length, 1e-12);
        }
    }
}

// A cap is drawn only where the report knows it in the run's frame.
TEST(CapSection, NothingWithoutTheRunsFrame) {
    report::WindowReport w = disc({0, 0, 0}, {1, 0, 0}, 2);
    w.inRunFrame = false;
    EXPECT_EQ(report::capSection(w, 0, 1, 2, 0).kind, report::CapSection::None);
    w.inRunFrame = true, w.capRadius = 0;
    EXPECT_EQ(report::capSection(w, 0, 1, 2, 0).kind, report::CapSection::None);
}

namespace {

// A capped run whose atoms stand at q = M (p - origin) in the run, at p in
// prep.json; one window at `centre` with `normal` in the file's frame.
struct FramedRun {
    report::Report report;
    json prep;
};

FramedRun framedRun(const double m[3][3], Vec origin, const std::vector<Vec>& atoms, Vec centre, Vec normal) {
    FramedRun run;
    report::Report& r = run.report;
    r.step = 0.2;
    r.outputsCompared = r.logMatches = r.drawingMatches = true;
    report::ViewReport v;
    v.view = 3;
    v.status = report::Status::Escaped;
    v.volume = 100.5;
    r.views.push_back(v);
    json list = json::array();
    for (size_t k = 0; k < atoms.size(); ++k) {
        const Vec d = sub(atoms[k], origin);
        report::AtomReport a;
        a.number = static_cast<int>(k) + 1;
        for (int row = 0; row < 3; ++row) a.xyz[row] = m[row][0] * d.x + m[row][1] * d.y + m[row][2] * d.z;
        // ovira.dat holds five decimals; prep.json the file's own numbers.
        for (double& x : a.xyz) x = std::round(x * 1e5) / 1e5;
        (k % 2 ? r.covering : r.outlined).push_back(a);
        list.push_back({{"number", k + 1}, {"position", {atoms[k].x, atoms[k].y, atoms[k].z}}});
    }
    const json window = {{"diameter", 3.0},          {"centre", {centre.x, centre.y, centre.z}}, {"rim_atoms", {"O1"}},
                         {"normal", {normal.x, normal.y, normal.z}}, {"cap_radius", 2.5}, {"cap_area", 19.6}};
    const json views = {{{"view", 3}, {"status", "capped"}, {"volume", 100.5}, {"accessible_volume", 50.0}, {"windows", {window}}}};
    run.prep = {{"schema_version", 1},
                {"run", {{"attempts", {{{"step", 0.2}, {"cap", "windows"}, {"views", views}, {"windows", {window}}}}}}},
                {"atoms", list}};
    return run;
}

}  // namespace

TEST(RunRecord, CapsReachTheRunsFrameShiftedAndRotated) {
    const std::vector<Vec> cage = {{3, 1, 0.5}, {-2, 4, 1}, {0.5, -3, 2}, {1, 1, -4}, {-1.5, -2, -1}, {2.2, -0.7, 3.3}};
    const double c = std::cos(0.7), s = std::sin(0.7);
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double turn[3][3] = {{c, -s, 0}, {s * 0.6, c * 0.6, -0.8}, {s * 0.8, c * 0.8, 0.6}};  // a rotation
    const double mirror[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    const double stretch[3][3] = {{1.2, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<Vec> flat = {{3, 1, 0}, {-2, 4, 0}, {0.5, -3, 0}, {1, 1, 0}, {-1.5, -2, 0}};
    struct Case {
        std::string name;
        const double (*m)[3];
        Vec origin;
        std::vector<Vec> atoms;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"ORIGIN only, as ovira-prep writes it", identity, {10.25, -3.5, 7.75}, cage, true},
        {"ORIGIN and a rotation (VMT lines)", turn, {1.5, 2.5, -0.5}, cage, true},
        {"a mirror keeps discs", mirror, {0, 0, 0}, cage, true},
        {"a stretch is no frame: no caps", stretch, {0, 0, 0}, cage, false},
        {"atoms in one plane cannot tell a rotation", turn, {1, 1, 1}, flat, false},
    };
    const Vec centre{1.0, 2.0, 0.5}, normal{0, 0.6, 0.8};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FramedRun run = framedRun(k.m, k.origin, k.atoms, centre, normal);
        ASSERT_TRUE(report::applyRunRecord(run.report, run.prep.dump()));
        ASSERT_EQ(run.report.windows.size(), 1u);
        const report::WindowReport& w = run.report.windows[0];
        EXPECT_EQ(w.capRadius, 2.5);
        EXPECT_DOUBLE_EQ(w.normal[1], 0.6);
        EXPECT_EQ(w.inRunFrame, k.drawn);
        EXPECT_EQ(run.report.warnings.size(), k.drawn ? 0u : 1u);
        if (!k.drawn) continue;
        const Vec d = sub(centre, k.origin);
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(w.runCentre[row], k.m[row][0] * d.x + k.m[row][1] * d.y + k.m[row][2] * d.z, 1e-4);
            EXPECT_NEAR(w.runNormal[row], k.m[row][0] * normal.x + k.m[row][1] * normal.y + k.m[row][2] * normal.z, 1e-4);
        }
    }
}
