// An independent model of a zeolite framework for the tests: the CIF's
// sites expanded with its own symmetry operators over 3×3×3 cells, the
// largest empty sphere by a grid and a pattern search, and a cage volume by
// a flood fill on a grid. Shares no code with ovira-prep or ovira-report.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gemmi/cif.hpp>       // the test's own reading of the CIF files
#include <gemmi/small.hpp>     // cell and sites
#include <gemmi/smcif.hpp>     // make_small_structure_from_block
#include <gemmi/symmetry.hpp>  // parse_triplet
#include <gtest/gtest.h>

namespace batchtest {

struct Sphere {
    std::array<double, 3> c;
    double r;
};

class Framework {
public:
    // Expands the CIF's sites with its own symmetry operators into one cell
    // (sites closer than 0.01 Å merged), radii by element.
    Framework(const std::string& path, const std::map<std::string, double>& radii) {
        gemmi::cif::Document doc = gemmi::cif::read_file(path);
        gemmi::cif::Block& block = doc.sole_block();
        gemmi::SmallStructure small = gemmi::make_small_structure_from_block(block);
        cell_ = small.cell;
        std::vector<gemmi::Op> ops;
        for (const char* tag : {"_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"})
            for (const std::string& v : block.find_values(tag)) ops.push_back(gemmi::parse_triplet(gemmi::cif::as_string(v)));
        EXPECT_FALSE(ops.empty()) << path;
        std::vector<std::pair<std::array<double, 3>, double>> inCell;
        for (const auto& site : small.sites) {
            double r = radii.at(site.element.name());
            for (const gemmi::Op& op : ops) {
                std::array<double, 3> f = op.apply_to_xyz({site.fract.x, site.fract.y, site.fract.z});
                for (double& x : f) x -= std::floor(x);
                bool seen = false;
                for (const auto& [g, rg] : inCell) {
                    double d2 = 0;
                    std::array<double, 3> df;
                    for (int k = 0; k < 3; ++k) df[k] = f[k] - g[k] - std::round(f[k] - g[k]);
                    gemmi::Position p = cell_.orthogonalize(gemmi::Fractional(df[0], df[1], df[2]));
                    d2 = p.x * p.x + p.y * p.y + p.z * p.z;
                    if (d2 < 1e-4) seen = true;
                }
                if (!seen) inCell.push_back({f, r});
            }
        }
        sitesInCell = inCell.size();
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k)
                    for (const auto& [f, r] : inCell) {
                        gemmi::Position p = cell_.orthogonalize(gemmi::Fractional(f[0] + i, f[1] + j, f[2] + k));
                        spheres_.push_back({{p.x, p.y, p.z}, r});
                    }
        for (const Sphere& s : spheres_)
            bins_[binOf(s.c)].push_back(&s - spheres_.data());
    }

    // Distance from p to the nearest sphere surface (negative inside one),
    // for points within the central cell and `reach` of it.
    double clearance(const std::array<double, 3>& p) const {
        double best = 1e9;
        auto b = binOf(p);
        for (int i = -3; i <= 3; ++i)
            for (int j = -3; j <= 3; ++j)
                for (int k = -3; k <= 3; ++k) {
                    auto found = bins_.find({b[0] + i, b[1] + j, b[2] + k});
                    if (found == bins_.end()) continue;
                    for (size_t n : found->second) {
                        const Sphere& s = spheres_[n];
                        double dx = p[0] - s.c[0], dy = p[1] - s.c[1], dz = p[2] - s.c[2];
                        best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz) - s.r);
                    }
                }
        return best;  // exact while it is below 3 bins (7.5 Å) minus the largest radius
    }

    // The largest empty sphere: a grid over the cell, then a pattern search
    // from the best points. Returns its diameter.
    double largestEmptyDiameter() const {
        const int n = static_cast<int>(std::ceil(std::max({cell_.a, cell_.b, cell_.c}) / 0.4));
        std::vector<std::pair<double, std::array<double, 3>>> best;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    gemmi::Position p = cell_.orthogonalize(gemmi::Fractional(double(i) / n, double(j) / n, double(k) / n));
                    std::array<double, 3> q = {p.x, p.y, p.z};
                    best.push_back({clearance(q), q});
                }
        std::partial_sort(best.begin(), best.begin() + 40, best.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        double top = 0;
        for (int m = 0; m < 40; ++m) {
            auto [value, p] = best[static_cast<size_t>(m)];
            for (double h = 0.2; h > 1e-6; h *= 0.5) {
                bool moved = true;
                while (moved) {
                    moved = false;
                    for (int axis = 0; axis < 3; ++axis)
                        for (double sign : {-1.0, 1.0}) {
                            std::array<double, 3> q = p;
                            q[axis] += sign * h;
                            double v = clearance(q);
                            if (v > value + 1e-12) value = v, p = q, moved = true;
                        }
                    // diagonal moves too: the maximum often sits on a ridge
                    for (int a = 0; a < 8 && !moved; ++a) {
                        std::array<double, 3> q = {p[0] + (a & 1 ? h : -h), p[1] + (a & 2 ? h : -h),
                                                   p[2] + (a & 4 ? h : -h)};
                        double v = clearance(q);
                        if (v > value + 1e-12) value = v, p = q, moved = true;
                    }
                }
            }
            top = std::max(top, value);
        }
        return 2 * top;
    }

    // Volume of the free grid points (spacing h, one point at `centre`)
    // connected to `centre` and inside the sphere `clip` (x, y, z, r), if
    // given; -1 when the region reaches `limit` Å from the centre along an
    // axis (it is not a closed cage).
    double cageVolume(const std::array<double, 3>& centre, double h, const std::vector<double>& clip,
                      double limit) const {
        const int half = static_cast<int>(std::ceil(limit / h));
        const int side = 2 * half + 1;
        std::vector<char> seen(static_cast<size_t>(side) * side * side, 0);
        auto index = [&](int i, int j, int k) {
            return (static_cast<size_t>(i + half) * side + static_cast<size_t>(j + half)) * side +
                   static_cast<size_t>(k + half);
        };
        auto free = [&](int i, int j, int k) {
            std::array<double, 3> p = {centre[0] + i * h, centre[1] + j * h, centre[2] + k * h};
            if (!clip.empty()) {
                double dx = p[0] - clip[0], dy = p[1] - clip[1], dz = p[2] - clip[2];
                if (dx * dx + dy * dy + dz * dz >= clip[3] * clip[3]) return false;
            }
            return clearance(p) > 0;
        };
        std::vector<std::array<int, 3>> todo = {{0, 0, 0}};
        seen[index(0, 0, 0)] = 1;
        size_t count = 1;
        while (!todo.empty()) {
            std::array<int, 3> g = todo.back();
            todo.pop_back();
            for (int axis = 0; axis < 3; ++axis)
                for (int sign : {-1, 1}) {
                    std::array<int, 3> n = g;
                    n[axis] += sign;
                    if (std::abs(n[axis]) > half) return -1;
                    char& mark = seen[index(n[0], n[1], n[2])];
                    if (mark || !free(n[0], n[1], n[2])) continue;
                    mark = 1;
                    ++count;
                    todo.push_back(n);
                }
        }
        return static_cast<double>(count) * h * h * h;
    }

    size_t sitesInCell = 0;

private:
    std::array<int, 3> binOf(const std::array<double, 3>& p) const {
        return {static_cast<int>(std::floor(p[0] / 2.5)), static_cast<int>(std::floor(p[1] / 2.5)),
                static_cast<int>(std::floor(p[2] / 2.5))};
    }
    gemmi::UnitCell cell_;
    std::vector<Sphere> spheres_;
    std::map<std::array<int, 3>, std::vector<size_t>> bins_;
};

// Bondi (1964): the default table of ovira-prep, written here on its own.
const std::map<std::string, double> bondi = {{"Si", 2.10}, {"O", 1.52}};


}  // namespace batchtest
