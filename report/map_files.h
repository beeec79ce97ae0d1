// The 3-D map of one view's counted region and its three file formats. The
// map is the view's own grid (report/counted_points.h) laid out along the
// model axes x, y, z of the computing frame: value 1 at every grid point
// area sampling counted as free, 0 elsewhere, so the contour at 0.5 encloses
// exactly the counted points. A capped cavity's map is the same grid with
// only its capped region's points (a view of hosts::regionView).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/counted_points.h"

namespace report {

struct VoidGrid {
    int size[3] = {0, 0, 0};          // points along x, y, z
    double origin[3] = {0, 0, 0};     // model position of point (0, 0, 0)
    double step = 0.0;                // the same along every axis
    int axisW = 2;                    // the view's plane normal (its planes are the slices along it)
    std::vector<std::uint8_t> free;   // x fastest: index x + size[0] (y + size[1] z)
    bool capped = false;              // the points are a capped region (its files' comment says so)
    long long index(int x, int y, int z) const {
        return x + static_cast<long long>(size[0]) * (y + static_cast<long long>(size[1]) * z);
    }
};

// The part of the view grid a map covers: the whole view grid, or with
// `crop` the box of its free points and one point more on every side (kept
// inside the view grid), so that the contour still closes around them.
// `low` is the box's first point on the view grid, along x, y, z.
struct GridBox {
    int low[3] = {0, 0, 0};
    int size[3] = {0, 0, 0};
    double origin[3] = {0, 0, 0};  // model position of the box's point (0, 0, 0)
};
GridBox gridBox(const CountedView& view, bool crop);

// Throws companion::Failure when the map would exceed `maxPoints`. With
// crop, the map is the box of gridBox (a capped region fills a small part
// of the range the exact run swept).
constexpr long long MAP_POINT_LIMIT = 100LL * 1000 * 1000;  // a map beyond it is refused (a cube of 464 a side)
VoidGrid voidGrid(const CountedView& view, long long maxPoints = MAP_POINT_LIMIT, bool crop = false);

// Gaussian cube (lengths in bohr, as the format defines), with the atoms.
std::string cubeText(const VoidGrid& grid, const std::vector<CountedAtom>& atoms,
                     const std::string& title);
// OpenDX scalar field on a regular grid (lengths in the structure's units).
std::string dxText(const VoidGrid& grid, const std::string& title);
// CCP4/MRC map (mode 2, float) written by gemmi to `path`, atomically.
void writeCcp4(const VoidGrid& grid, const std::string& path);

// The element of an ovira atom name ("C12" -> C, "Xe1" -> Xe, "CL3" -> Cl):
// the longest leading letters that name an element; "X" when none does.
std::string elementOfName(const std::string& name);
int atomicNumber(const std::string& element);  // 0 for "X"

}  // namespace report
