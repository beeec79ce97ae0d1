// The counted points from the engine's result record: each plane's free
// runs sorted along the grid, each view placed on its grid.
#include "report/counted_points.h"

#include <algorithm>  // max, sort
#include <cmath>      // lround
#include <cstring>    // strnlen
#include <filesystem>
#include <system_error>

#include "companion/files.h"
#include "companion/tool.h"

namespace fs = std::filesystem;

namespace report {

long long CountedPlane::freePoints() const {
    long long n = 0;
    for (const FreeRun& r : runs) n += r.count;
    return n;
}

double CountedView::volume() const {
    double total = 0.0;
    for (const CountedPlane& p : planes) total = total + p.area;
    return total;
}

namespace {

int steps(double from, double to, double step) { return static_cast<int>(std::lround((to - from) / step)); }

// The plane as the report keeps it, its runs and circles moved out of the
// record. Sampling finds the runs line by line along v; a walk that reports
// single points gives them in the same order.
CountedPlane countedPlane(ovira::Plane& p, bool keepCircles) {
    CountedPlane c;
    c.w = p.w;
    c.uMin = p.uMin, c.uMax = p.uMax, c.vMin = p.vMin, c.vMax = p.vMax;
    c.clipU = p.clipU, c.clipV = p.clipV, c.clipR2 = p.clipR2;
    c.lines = p.lines, c.points = p.points;
    c.area = p.area;
    c.engineVolumeBefore = p.volumeBefore;
    c.runs = std::move(p.freeRuns);
    auto byGrid = [](const FreeRun& a, const FreeRun& b) {
        return a.line != b.line ? a.line < b.line : a.firstPoint < b.firstPoint;
    };
    if (!std::is_sorted(c.runs.begin(), c.runs.end(), byGrid)) std::sort(c.runs.begin(), c.runs.end(), byGrid);
    for (const ovira::PlaneCircle& circle : p.circles) {
        c.outlined = c.outlined || circle.outlined;
        if (keepCircles) c.circles.push_back({circle.u, circle.v, circle.radius, circle.atom, circle.guest, circle.outlined});
    }
    return c;
}

CountedView openView(const ovira::View& v) {
    CountedView view;
    view.axisU = v.axisU, view.axisV = v.axisV, view.axisW = v.axisW;
    view.selector = v.selector;
    view.step = v.step;
    return view;
}

// Places the planes of a finished view on its grid: the origin is the
// lowest corner any plane was sampled with (the faces only move outward),
// w from the box's last w min (it moves only before plane 0 is sampled).
void placeOnGrid(CountedView& view, const ovira::View& v) {
    if (!v.ended) return;  // a fatal error stopped the run in this view: its box is not known
    view.wOrigin = v.box[4];
    // The sweep's last plane, as the engine counts it from the box.
    view.lastPlane = static_cast<int>((v.box[5] - v.box[4]) / v.step);
    if (view.planes.empty()) return;
    view.uOrigin = view.planes.front().uMin;
    view.vOrigin = view.planes.front().vMin;
    for (const CountedPlane& p : view.planes) {
        view.uOrigin = std::min(view.uOrigin, p.uMin);
        view.vOrigin = std::min(view.vOrigin, p.vMin);
    }
    for (CountedPlane& p : view.planes) {
        p.index = steps(view.wOrigin, p.w, view.step);
        p.lineOffset = steps(view.uOrigin, p.uMin, view.step);
        p.pointOffset = steps(view.vOrigin, p.vMin, view.step);
        view.nu = std::max(view.nu, p.lineOffset + p.lines);
        view.nv = std::max(view.nv, p.pointOffset + p.points);
        view.nw = std::max(view.nw, p.index + 1);
    }
}

void addAtomsAndStatus(CountedPoints& points, const ovira::Result& result) {
    points.engineStatus = result.status;
    points.engineError = result.status == 0 ? "" : "#Error:" + result.error;
    for (const ovira::Atom& a : result.atoms) {
        CountedAtom atom;
        atom.name = a.name;
        std::copy(a.xyz, a.xyz + 3, atom.xyz);
        atom.radius = a.radius;
        atom.type = a.type;
        atom.guest = a.guest;
        points.atoms.push_back(atom);
    }
    if (!result.inputs.areaSampling) points.views.clear();  // no point was counted
}

}  // namespace

CountedPoints takeCountedPoints(ovira::Result& result, bool circles) {
    CountedPoints points;
    for (ovira::View& v : result.views) {
        CountedView view = openView(v);
        for (ovira::Plane& p : v.planes) view.planes.push_back(countedPlane(p, circles));
        std::vector<ovira::Plane>().swap(v.planes);
        placeOnGrid(view, v);
        points.views.push_back(std::move(view));
    }
    addAtomsAndStatus(points, result);
    return points;
}

CountedPoints countPoints(const std::string& runDir, bool circles) {
    std::string texts[2];
    const char* inputs[2] = {"ovira.cnt", "ovira.dat"};
    for (int k = 0; k < 2; ++k) {
        fs::path from = fs::path(runDir) / inputs[k];
        std::error_code ec;
        if (!fs::is_regular_file(from, ec))
            throw companion::Failure(std::string("the run folder has no ") + inputs[k] +
                                         ": the counted points come from running the engine on the run's inputs; "
                                         "put the run's inputs back, or run ovira again",
                                     from.string());
        texts[k] = companion::readText(from.string());
    }
    ovira::RunOptions options;
    options.log = options.drawing = ovira::Output::nowhere();
    options.threads = ovira::threadsFromEnvironment();
    options.planeDetail = true;
    options.planeArcs = false;
    ovira::Result result = ovira::run(ovira::Input::ofText(texts[0]), ovira::Input::ofText(texts[1]), options);
    return takeCountedPoints(result, circles);
}

}  // namespace report
