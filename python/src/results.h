// The engine's result record as Python objects: numbers as numbers, per
// view and plane numpy arrays, the log and the drawing as bytes. Called
// with the GIL held; reads the record and never changes it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

#include "ovira/run.h"

namespace binding {

// A dict with status, error, log, drawing, volume, range, step, atoms,
// lining and covered atoms, and views. With `detail` (the run was made
// with RunOptions::planeDetail) each view also has its circles, arcs,
// free runs (docs/python.md).
pybind11::dict resultToPython(const ovira::Result& result, bool detail);

// The counted points of one view as a 3-D uint8 array in the view's axes
// (u, v, w) and the position of point (0, 0, 0), from the columns of its
// planes (u_min, v_min, w, lines, points) and free runs (plane, line,
// first_point, count) as resultToPython gives them.
pybind11::tuple countedGrid(pybind11::array_t<double> uMin, pybind11::array_t<double> vMin,
                            pybind11::array_t<double> w, pybind11::array_t<int32_t> lines,
                            pybind11::array_t<int32_t> points, pybind11::array_t<int32_t> runPlane,
                            pybind11::array_t<int32_t> runLine, pybind11::array_t<int32_t> runFirst,
                            pybind11::array_t<int32_t> runCount, double step);

}  // namespace binding
