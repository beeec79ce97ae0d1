// The atoms of a cell sorted into bins of the fractional cell, for the
// question every measurement asks: which images of which atoms lie near a
// point? Reads the atoms' fractional coordinates; never changes them.
#pragma once

#include <gemmi/unitcell.hpp>  // UnitCell, Position, Fractional

#include <algorithm>
#include <cmath>
#include <vector>

namespace pores {

class AtomBins {
public:
    // `fract` in [0, 1); bins at least `width` Angstrom across each way.
    AtomBins(const gemmi::UnitCell& cell, const std::vector<gemmi::Fractional>& fract, double width) : cell_(cell) {
        const double height[3] = {1.0 / cell.ar, 1.0 / cell.br, 1.0 / cell.cr};
        for (int a = 0; a < 3; ++a) count_[a] = std::max(1, std::min(200, static_cast<int>(height[a] / width)));
        start_.assign(static_cast<size_t>(count_[0]) * count_[1] * count_[2] + 1, 0);
        std::vector<int> bin(fract.size());
        for (size_t n = 0; n < fract.size(); ++n) {
            bin[n] = binOf(fract[n]);
            ++start_[static_cast<size_t>(bin[n]) + 1];
        }
        for (size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
        members_.resize(fract.size());
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        for (size_t n = 0; n < fract.size(); ++n) members_[static_cast<size_t>(fill[static_cast<size_t>(bin[n])]++)] = static_cast<int>(n);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) orth_[a][b] = cell.orth.mat[a][b];
    }

    // Calls visit(atom, shift) for every image (atom index, whole-cell
    // shift) of every atom whose bin comes within `reach` of x: a superset
    // of the images whose centre lies within `reach`.
    template <class Visit>
    void forEachNear(const gemmi::Position& x, double reach, Visit visit) const {
        gemmi::Fractional f = cell_.fractionalize(x);
        const double centre[3] = {f.x, f.y, f.z};
        const double spread[3] = {reach * cell_.ar, reach * cell_.br, reach * cell_.cr};
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = static_cast<int>(std::floor((centre[a] - spread[a]) * count_[a]));
            hi[a] = static_cast<int>(std::floor((centre[a] + spread[a]) * count_[a]));
        }
        for (int i = lo[0]; i <= hi[0]; ++i) {
            int si = floorDiv(i, count_[0]), bi = i - si * count_[0];
            for (int j = lo[1]; j <= hi[1]; ++j) {
                int sj = floorDiv(j, count_[1]), bj = j - sj * count_[1];
                for (int k = lo[2]; k <= hi[2]; ++k) {
                    int sk = floorDiv(k, count_[2]), bk = k - sk * count_[2];
                    size_t b = (static_cast<size_t>(bi) * count_[1] + bj) * count_[2] + bk;
                    for (int m = start_[b]; m < start_[b + 1]; ++m) visit(members_[static_cast<size_t>(m)], si, sj, sk);
                }
            }
        }
    }

    // The Cartesian translation of a whole-cell shift.
    gemmi::Vec3 shiftVector(int i, int j, int k) const {
        return gemmi::Vec3(orth_[0][0] * i + orth_[0][1] * j + orth_[0][2] * k,
                           orth_[1][0] * i + orth_[1][1] * j + orth_[1][2] * k,
                           orth_[2][0] * i + orth_[2][1] * j + orth_[2][2] * k);
    }

private:
    static int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    int binOf(const gemmi::Fractional& f) const {
        int i = std::min(count_[0] - 1, std::max(0, static_cast<int>(f.x * count_[0])));
        int j = std::min(count_[1] - 1, std::max(0, static_cast<int>(f.y * count_[1])));
        int k = std::min(count_[2] - 1, std::max(0, static_cast<int>(f.z * count_[2])));
        return (i * count_[1] + j) * count_[2] + k;
    }

    gemmi::UnitCell cell_;
    int count_[3];
    double orth_[3][3];
    std::vector<int> start_, members_;
};

}  // namespace pores
