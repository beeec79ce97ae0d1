// The result record of ovira::run turned into a dict of numbers and numpy
// arrays (the layout Python's ovira/_results.py wraps). Plane detail comes
// as one table per view with the plane's index in a column, not as
// thousands of small arrays.
#include "results.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace binding {

namespace {

template <typename T>
py::array_t<T> array(const std::vector<T>& values) {
    py::array_t<T> a(static_cast<py::ssize_t>(values.size()));
    T* out = a.mutable_data();
    for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
    return a;
}

// One column per field of a record list, filled by `get`.
template <typename Record, typename T, typename Get>
py::array_t<T> column(const std::vector<Record>& records, Get get) {
    std::vector<T> values;
    values.reserve(records.size());
    for (const Record& r : records) values.push_back(static_cast<T>(get(r)));
    return array(values);
}

py::dict planesOf(const ovira::View& view) {
    using P = ovira::Plane;
    const std::vector<P>& p = view.planes;
    py::dict d;
    // The record's area is the plane's volume contribution (free points
    // times step cubed, added one point at a time); the count it stands for
    // is a whole number, and the area in the plane is that count times step².
    const double step = view.step, cell = step * step * step;
    auto freePoints = [cell](const P& x) { return cell > 0 ? std::llround(x.area / cell) : 0LL; };
    d["w"] = column<P, double>(p, [](const P& x) { return x.w; });
    d["volume"] = column<P, double>(p, [](const P& x) { return x.area; });
    d["free_points"] = column<P, int64_t>(p, freePoints);
    d["area"] = column<P, double>(p, [&](const P& x) { return static_cast<double>(freePoints(x)) * step * step; });
    d["volume_before"] = column<P, double>(p, [](const P& x) { return x.volumeBefore; });
    d["u_min"] = column<P, double>(p, [](const P& x) { return x.uMin; });
    d["u_max"] = column<P, double>(p, [](const P& x) { return x.uMax; });
    d["v_min"] = column<P, double>(p, [](const P& x) { return x.vMin; });
    d["v_max"] = column<P, double>(p, [](const P& x) { return x.vMax; });
    d["clip_u"] = column<P, double>(p, [](const P& x) { return x.clipU; });
    d["clip_v"] = column<P, double>(p, [](const P& x) { return x.clipV; });
    d["clip_r2"] = column<P, double>(p, [](const P& x) { return x.clipR2; });
    d["lines"] = column<P, int32_t>(p, [](const P& x) { return x.lines; });
    d["points"] = column<P, int32_t>(p, [](const P& x) { return x.points; });
    return d;
}

// The circles, arcs and free runs of every plane of a view, each list as
// columns with the plane's index (into the view's planes) first.
py::dict detailOf(const ovira::View& view) {
    std::vector<int32_t> cPlane, cAtom, aPlane, aAtom, aStart, aEnd, rPlane, rLine, rFirst, rCount;
    std::vector<double> cU, cV, cR, aU, aV, aR;
    std::vector<uint8_t> cGuest, cOutlined;
    for (size_t k = 0; k < view.planes.size(); ++k) {
        const ovira::Plane& p = view.planes[k];
        for (const ovira::PlaneCircle& c : p.circles) {
            cPlane.push_back(static_cast<int32_t>(k));
            cAtom.push_back(c.atom);
            cU.push_back(c.u), cV.push_back(c.v), cR.push_back(c.radius);
            cGuest.push_back(c.guest), cOutlined.push_back(c.outlined);
        }
        for (const ovira::OutlineArc& a : p.arcs) {
            aPlane.push_back(static_cast<int32_t>(k));
            aAtom.push_back(a.atom);
            aU.push_back(a.u), aV.push_back(a.v), aR.push_back(a.radius);
            aStart.push_back(a.startDeg), aEnd.push_back(a.endDeg);
        }
        for (const ovira::FreeRun& r : p.freeRuns) {
            rPlane.push_back(static_cast<int32_t>(k));
            rLine.push_back(r.line), rFirst.push_back(r.firstPoint), rCount.push_back(r.count);
        }
    }
    py::dict circles, arcs, runs;
    circles["plane"] = array(cPlane), circles["atom"] = array(cAtom);
    circles["u"] = array(cU), circles["v"] = array(cV), circles["radius"] = array(cR);
    circles["guest"] = array(cGuest), circles["outlined"] = array(cOutlined);
    arcs["plane"] = array(aPlane), arcs["atom"] = array(aAtom);
    arcs["u"] = array(aU), arcs["v"] = array(aV), arcs["radius"] = array(aR);
    arcs["start_deg"] = array(aStart), arcs["end_deg"] = array(aEnd);
    runs["plane"] = array(rPlane), runs["line"] = array(rLine);
    runs["first_point"] = array(rFirst), runs["count"] = array(rCount);
    py::dict d;
    d["circles"] = circles;
    d["arcs"] = arcs;
    d["free_runs"] = runs;
    return d;
}

py::dict viewOf(const ovira::View& v, bool detail) {
    py::dict d;
    d["view"] = v.selector;
    d["axes"] = py::make_tuple(v.axisU, v.axisV, v.axisW);
    d["step"] = v.step;
    d["volume"] = v.volume;
    d["box"] = py::make_tuple(v.box[0], v.box[1], v.box[2], v.box[3], v.box[4], v.box[5]);
    d["planes"] = planesOf(v);
    if (detail) d["detail"] = detailOf(v);
    return d;
}

py::dict atomsOf(const std::vector<ovira::Atom>& atoms) {
    using A = ovira::Atom;
    py::list names;
    py::array_t<double> xyz({static_cast<py::ssize_t>(atoms.size()), py::ssize_t{3}});
    double* out = xyz.mutable_data();
    for (size_t i = 0; i < atoms.size(); ++i) {
        names.append(py::bytes(atoms[i].name).attr("decode")("latin-1"));
        for (int k = 0; k < 3; ++k) out[3 * i + static_cast<size_t>(k)] = atoms[i].xyz[k];
    }
    py::dict d;
    d["name"] = names;
    d["xyz"] = xyz;
    d["radius"] = column<A, double>(atoms, [](const A& a) { return a.radius; });
    d["type"] = column<A, int32_t>(atoms, [](const A& a) { return a.type; });
    d["guest"] = column<A, uint8_t>(atoms, [](const A& a) { return a.guest; });
    d["state"] = column<A, int32_t>(atoms, [](const A& a) { return a.state; });
    return d;
}

std::vector<int32_t> ints(const std::vector<int>& values) { return {values.begin(), values.end()}; }

}  // namespace

py::dict resultToPython(const ovira::Result& r, bool detail) {
    py::dict d;
    d["status"] = r.status;
    d["error"] = py::bytes(r.error).attr("decode")("latin-1");
    d["log"] = py::bytes(r.log);
    d["drawing"] = py::bytes(r.drawing);
    d["volume"] = r.volume;
    d["range"] = py::make_tuple(r.range[0], r.range[1], r.range[2], r.range[3], r.range[4], r.range[5]);
    d["step"] = r.gridStep;
    d["inputs_read"] = r.inputs.read;
    d["title"] = py::bytes(r.inputs.title).attr("decode")("latin-1");
    d["atoms"] = atomsOf(r.atoms);
    d["lining_atoms"] = array(ints(r.liningAtoms));
    d["covered_atoms"] = array(ints(r.coveredAtoms));
    py::list views;
    for (const ovira::View& v : r.views) views.append(viewOf(v, detail));
    d["views"] = views;
    return d;
}

// The counted points of a view on one grid in its own axes (u, v, w):
// point (i, j, k) at u0 + i step, v0 + j step, w0 + k step, 1 where the
// engine counted it free. A plane's grid starts at its range box corner,
// which range growth moves by whole steps, so every plane falls on the
// view's grid: its offsets are whole numbers of steps, rounded because
// the corner is a sum of steps.
py::tuple countedGrid(py::array_t<double> uMin, py::array_t<double> vMin, py::array_t<double> w,
                      py::array_t<int32_t> lines, py::array_t<int32_t> points, py::array_t<int32_t> runPlane,
                      py::array_t<int32_t> runLine, py::array_t<int32_t> runFirst, py::array_t<int32_t> runCount,
                      double step) {
    const py::ssize_t planes = uMin.size();
    if (vMin.size() != planes || w.size() != planes || lines.size() != planes || points.size() != planes ||
        runLine.size() != runPlane.size() || runFirst.size() != runPlane.size() || runCount.size() != runPlane.size())
        throw std::invalid_argument("the plane and run columns differ in length");
    auto pu = uMin.unchecked<1>(), pv = vMin.unchecked<1>(), pw = w.unchecked<1>();
    auto pl = lines.unchecked<1>(), pp = points.unchecked<1>();
    double u0 = 0, v0 = 0, w0 = 0;
    long nu = 0, nv = 0, nw = 0;
    std::vector<long> lineOffset, pointOffset, index;
    if (planes > 0 && step > 0) {
        u0 = pu(0), v0 = pv(0), w0 = pw(0);
        for (py::ssize_t k = 0; k < planes; ++k) u0 = std::fmin(u0, pu(k)), v0 = std::fmin(v0, pv(k)), w0 = std::fmin(w0, pw(k));
        for (py::ssize_t k = 0; k < planes; ++k) {
            lineOffset.push_back(std::lround((pu(k) - u0) / step));
            pointOffset.push_back(std::lround((pv(k) - v0) / step));
            index.push_back(std::lround((pw(k) - w0) / step));
            nu = std::max(nu, lineOffset.back() + pl(k));
            nv = std::max(nv, pointOffset.back() + pp(k));
            nw = std::max(nw, index.back() + 1);
        }
    }
    py::array_t<uint8_t> grid({nu, nv, nw});
    uint8_t* out = grid.mutable_data();
    std::fill(out, out + nu * nv * nw, uint8_t{0});
    auto rp = runPlane.unchecked<1>(), rl = runLine.unchecked<1>(), rf = runFirst.unchecked<1>(), rc = runCount.unchecked<1>();
    for (py::ssize_t n = 0; n < runPlane.size(); ++n) {
        long k = rp(n);
        if (k < 0 || k >= planes) throw std::invalid_argument("a free run names no plane");
        long i = lineOffset[static_cast<size_t>(k)] + rl(n);
        long first = pointOffset[static_cast<size_t>(k)] + rf(n);
        if (i < 0 || i >= nu || first < 0 || first + rc(n) > nv || rc(n) < 0)
            throw std::invalid_argument("a free run lies outside its plane");
        for (long j = first; j < first + rc(n); ++j) out[(i * nv + j) * nw + index[static_cast<size_t>(k)]] = 1;
    }
    return py::make_tuple(grid, py::make_tuple(u0, v0, w0));
}

}  // namespace binding
