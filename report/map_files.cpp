#include "report/map_files.h"

#include <unistd.h>  // getpid, unlink

#include <algorithm>
#include <cctype>
#include <climits>  // INT_MAX, INT_MIN
#include <cmath>  // lround
#include <cstdio>
#include <stdexcept>

#include <gemmi/ccp4.hpp>  // Ccp4<float>: the CCP4/MRC map writer
#include <gemmi/elem.hpp>  // find_element: element symbols and numbers

#include "companion/tool.h"

namespace report {

namespace {

constexpr double BOHR = 0.529177210903;  // angstrom per bohr (CODATA 2018)

// Lengths of the DX header: as many digits as the double needs to come back.
std::string number(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// First line of a cube or a comment: the title on one line.
std::string oneLine(const std::string& text) {
    std::string line;
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    return line;
}

// The second comment line of a cube or DX file: what the values mean.
std::string meaning(const VoidGrid& grid) {
    return grid.capped ? "ovira capped cavity: 1 at each counted free grid point that its cap closes in, 0 elsewhere; contour 0.5"
                       : "ovira counted void: 1 at each grid point counted as free, 0 elsewhere; contour 0.5";
}

}  // namespace

// Calls at(x, y, z) for every free point of the view, on the view grid along x, y, z.
template <class At>
void eachFreePoint(const CountedView& view, At&& at) {
    // Point (line, point) of a plane is (u, v) on the view grid; u, v, w are
    // model axes axisU, axisV, axisW.
    int p[3];
    for (const CountedPlane& plane : view.planes) {
        p[view.axisW] = plane.index;
        for (const FreeRun& run : plane.runs) {
            p[view.axisU] = plane.lineOffset + run.line;
            for (int k = 0; k < run.count; ++k) {
                p[view.axisV] = plane.pointOffset + run.firstPoint + k;
                at(p);
            }
        }
    }
}

GridBox gridBox(const CountedView& view, bool crop) {
    GridBox box;
    const int axes[3] = {view.axisU, view.axisV, view.axisW};
    const int counts[3] = {view.nu, view.nv, view.nw};
    const double origins[3] = {view.uOrigin, view.vOrigin, view.wOrigin};
    int whole[3];
    for (int k = 0; k < 3; ++k) {
        whole[axes[k]] = counts[k];
        box.origin[axes[k]] = origins[k];
        box.size[axes[k]] = counts[k];
    }
    if (!crop) return box;
    int low[3] = {INT_MAX, INT_MAX, INT_MAX}, high[3] = {INT_MIN, INT_MIN, INT_MIN};
    eachFreePoint(view, [&](const int* p) {
        for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], p[a]), high[a] = std::max(high[a], p[a]);
    });
    if (low[0] > high[0]) return box;  // no free point: the whole grid, all zero
    for (int a = 0; a < 3; ++a) {
        const int first = std::max(0, low[a] - 1), last = std::min(whole[a] - 1, high[a] + 1);
        box.low[a] = first;
        box.size[a] = last - first + 1;
        // The same product as a point of the view grid is placed by (origin + i step).
        box.origin[a] = box.origin[a] + static_cast<double>(first) * view.step;
    }
    return box;
}

VoidGrid voidGrid(const CountedView& view, long long maxPoints, bool crop) {
    VoidGrid grid;
    const GridBox box = gridBox(view, crop);
    for (int a = 0; a < 3; ++a) {
        grid.size[a] = box.size[a];
        grid.origin[a] = box.origin[a];
    }
    grid.step = view.step;
    grid.axisW = view.axisW;
    long long points = static_cast<long long>(grid.size[0]) * grid.size[1] * grid.size[2];
    if (points <= 0) throw companion::Failure("the view counted no grid points: there is nothing to map");
    if (points > maxPoints)
        throw companion::Failure("the map would hold " + std::to_string(points) +
                                 " grid points, more than the limit of " + std::to_string(maxPoints) +
                                 "; map a run with a coarser step");
    grid.free.assign(static_cast<size_t>(points), 0);
    eachFreePoint(view, [&](const int* p) {
        grid.free[static_cast<size_t>(grid.index(p[0] - box.low[0], p[1] - box.low[1], p[2] - box.low[2]))] = 1;
    });
    return grid;
}

std::string elementOfName(const std::string& name) {
    std::string letters;
    for (char c : name) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        letters += c;
    }
    for (size_t length = std::min<size_t>(2, letters.size()); length > 0; --length) {
        std::string symbol = letters.substr(0, length);
        gemmi::Element element(gemmi::find_element(symbol.c_str()));
        if (element.elem != gemmi::El::X) return element.name();
    }
    return "X";
}

int atomicNumber(const std::string& element) {
    return gemmi::Element(gemmi::find_element(element.c_str())).atomic_number();
}

// Gaussian cube: two comment lines; atom count and origin; per axis the
// point count and step vector; one line per atom (Z, charge, x, y, z); the
// values with the last axis fastest, six a line and a new line after each
// row along it. Lengths in bohr (positive counts say so).
std::string cubeText(const VoidGrid& grid, const std::vector<CountedAtom>& atoms,
                     const std::string& title) {
    std::string out;
    out += oneLine(title) + "\n";
    out += meaning(grid) + "\n";
    char line[160];
    std::snprintf(line, sizeof line, "%5d%12.6f%12.6f%12.6f\n", static_cast<int>(atoms.size()),
                  grid.origin[0] / BOHR, grid.origin[1] / BOHR, grid.origin[2] / BOHR);
    out += line;
    for (int a = 0; a < 3; ++a) {
        double vector[3] = {0, 0, 0};
        vector[a] = grid.step / BOHR;
        std::snprintf(line, sizeof line, "%5d%12.6f%12.6f%12.6f\n", grid.size[a], vector[0], vector[1], vector[2]);
        out += line;
    }
    for (const CountedAtom& atom : atoms) {
        std::snprintf(line, sizeof line, "%5d%12.6f%12.6f%12.6f%12.6f\n", atomicNumber(elementOfName(atom.name)),
                      0.0, atom.xyz[0] / BOHR, atom.xyz[1] / BOHR, atom.xyz[2] / BOHR);
        out += line;
    }
    out.reserve(out.size() + grid.free.size() * 4);
    for (int x = 0; x < grid.size[0]; ++x)
        for (int y = 0; y < grid.size[1]; ++y) {
            for (int z = 0; z < grid.size[2]; ++z) {
                out += grid.free[static_cast<size_t>(grid.index(x, y, z))] ? " 1" : " 0";
                if (z % 6 == 5 && z + 1 < grid.size[2]) out += '\n';
            }
            out += '\n';
        }
    return out;
}

// OpenDX: positions (counts, origin, one delta per axis), connections, the
// values with the last axis fastest, three a line, and the field that ties
// them together.
std::string dxText(const VoidGrid& grid, const std::string& title) {
    std::string out;
    char line[200];
    out += "# " + oneLine(title) + "\n";
    out += "# " + meaning(grid) + "\n";
    std::snprintf(line, sizeof line, "object 1 class gridpositions counts %d %d %d\n", grid.size[0],
                  grid.size[1], grid.size[2]);
    out += line;
    out += "origin " + number(grid.origin[0]) + " " + number(grid.origin[1]) + " " + number(grid.origin[2]) + "\n";
    out += "delta " + number(grid.step) + " 0 0\n";
    out += "delta 0 " + number(grid.step) + " 0\n";
    out += "delta 0 0 " + number(grid.step) + "\n";
    std::snprintf(line, sizeof line, "object 2 class gridconnections counts %d %d %d\n", grid.size[0],
                  grid.size[1], grid.size[2]);
    out += line;
    std::snprintf(line, sizeof line, "object 3 class array type double rank 0 items %zu data follows\n",
                  grid.free.size());
    out += line;
    out.reserve(out.size() + grid.free.size() * 2);
    long long written = 0;
    for (int x = 0; x < grid.size[0]; ++x)
        for (int y = 0; y < grid.size[1]; ++y)
            for (int z = 0; z < grid.size[2]; ++z) {
                out += grid.free[static_cast<size_t>(grid.index(x, y, z))] ? '1' : '0';
                out += (++written % 3 == 0) ? '\n' : ' ';
            }
    if (written % 3 != 0) out.back() = '\n';
    out += "attribute \"dep\" string \"positions\"\n";
    out += "object \"ovira counted void\" class field\n";
    out += "component \"positions\" value 1\n";
    out += "component \"connections\" value 2\n";
    out += "component \"data\" value 3\n";
    return out;
}

// The map covers the grid only (it is no crystal): the cell is the grid's
// extent, space group P1. Readers place such a map by one of two header
// fields: the MRC origin (words 50 to 52), which holds it exactly, or the
// start of the grid in steps (words 5 to 7, NXSTART...), which holds it to
// the nearest step (exactly when the origin is a whole number of steps, as
// for guests on such a point).
void writeCcp4(const VoidGrid& grid, const std::string& path) {
    gemmi::Ccp4<float> map;
    map.grid.set_unit_cell(grid.size[0] * grid.step, grid.size[1] * grid.step, grid.size[2] * grid.step,
                           90.0, 90.0, 90.0);
    map.grid.set_size_without_checking(grid.size[0], grid.size[1], grid.size[2]);
    for (size_t n = 0; n < grid.free.size(); ++n) map.grid.data[n] = grid.free[n] ? 1.0f : 0.0f;
    map.update_ccp4_header(2, true);
    int start[3];
    for (int a = 0; a < 3; ++a) {
        start[a] = static_cast<int>(std::lround(grid.origin[a] / grid.step));
        map.set_header_float(50 + a, static_cast<float>(grid.origin[a]));
    }
    map.set_header_3i32(5, start[0], start[1], start[2]);
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    try {
        map.write_ccp4_map(temporary);
    } catch (const std::exception& e) {
        unlink(temporary.c_str());
        throw companion::Failure(std::string("cannot write the map: ") + e.what(), path);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        throw companion::Failure("cannot write the map (rename failed)", path);
    }
}

}  // namespace report
