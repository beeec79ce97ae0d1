// The clearance of a point: its distance to the nearest atom surface,
// min over all atom images of |x - a| - r (negative inside an atom). Exact
// at any point, and sampled on a grid over the cell whose blocks keep the
// atoms that can be nearest anywhere inside them, so that the exact value
// at any point costs a few dozen distances. Reads the framework only.
#pragma once

#include <gemmi/math.hpp>  // Vec3

#include <cmath>
#include <cstdint>
#include <vector>

#include "pores/bins.h"
#include "pores/framework.h"

namespace pores {

struct Image {
    gemmi::Vec3 centre;
    double radius = 0.0;
    int atom = -1;
    double surface = 0.0;  // |x - centre| - radius from the asking point
};

class Clearance {
public:
    explicit Clearance(const Framework& f);
    const Framework& framework() const { return f_; }
    double maxRadius() const { return maxRadius_; }

    double at(const gemmi::Vec3& x) const;

    // Every atom image whose surface lies within `reach` of x, nearest
    // surface first.
    std::vector<Image> near(const gemmi::Vec3& x, double reach) const;

    // The least clearance along the segment from p to q: min over atoms of
    // (distance from the segment to the centre) - radius. `atP`, when
    // given, must be the clearance at p.
    double alongSegment(const gemmi::Vec3& p, const gemmi::Vec3& q, double atP = NAN) const;

private:
    const Framework& f_;
    AtomBins bins_;
    double maxRadius_ = 0.0;
};

// The grid: n[0] x n[1] x n[2] points at fractional (i/n0, j/n1, k/n2),
// each n a multiple of 4, spacing at most the asked one (wider when the
// cell would need more than maxPoints).
class ClearanceGrid {
public:
    ClearanceGrid(const Clearance& clearance, double spacing, size_t maxPoints, int threads);

    int n[3];  // each a multiple of TILE
    size_t size() const { return values_.size(); }
    // Points are stored tile by tile (TILE^3 points each), so that a
    // point's neighbours lie near it in memory.
    static constexpr int TILE = 4;
    size_t index(int i, int j, int k) const {
        return axisPart_[0][static_cast<size_t>(i)] + axisPart_[1][static_cast<size_t>(j)] + axisPart_[2][static_cast<size_t>(k)];
    }
    void coordinates(size_t index, int& i, int& j, int& k) const {
        const size_t tile = index / (TILE * TILE * TILE);
        const int local = static_cast<int>(index % (TILE * TILE * TILE));
        const size_t t2 = static_cast<size_t>(n[2] / TILE), t1 = static_cast<size_t>(n[1] / TILE);
        k = static_cast<int>(tile % t2) * TILE + local % TILE;
        j = static_cast<int>(tile / t2 % t1) * TILE + local / TILE % TILE;
        i = static_cast<int>(tile / (t2 * t1)) * TILE + local / (TILE * TILE);
    }
    float value(size_t index) const { return values_[index]; }
    const std::vector<float>& values() const { return values_; }
    gemmi::Vec3 point(int i, int j, int k) const { return step[0] * i + step[1] * j + step[2] * k; }
    gemmi::Vec3 point(size_t index) const {
        int i, j, k;
        coordinates(index, i, j, k);
        return point(i, j, k);
    }

    gemmi::Vec3 step[3];   // Cartesian step along a, b, c
    double edge = 0;       // the longest step
    double diagonal = 0;   // the longest diagonal of a grid cell
    double voxelVolume = 0;

    // The exact clearance at any point (the blocks' atoms); the nearest
    // atom image too when asked.
    double at(const gemmi::Vec3& x, Image* nearest = nullptr) const;

    // The atom images whose surface lies within `slack` of the nearest one
    // at x (slack at most half a block's diagonal, about 0.7 A at the
    // default spacing), in x's own frame, nearest first.
    void nearest(const gemmi::Vec3& x, double slack, std::vector<Image>& out) const;

    // Clearance::alongSegment, its start found on the blocks.
    double alongSegment(const gemmi::Vec3& p, const gemmi::Vec3& q) const { return c_.alongSegment(p, q, at(p)); }

    // The grid cell holding x: the indices of its lowest corner, not wrapped.
    void cellOf(const gemmi::Vec3& x, int base[3]) const;

    const Clearance& clearance() const { return c_; }

private:
    struct Entry {
        int32_t atom;
        int8_t shift[3];
    };
    // A block's atom image as the exact clearance reads it: its centre
    // (the atom's position plus its whole-cell shift, added once here as
    // each reading would add it) and radius, side by side in memory.
    struct BlockAtom {
        gemmi::Vec3 centre;
        double radius;
        int32_t atom;
    };
    static constexpr int BLOCK = TILE;  // grid points per block edge
    int blocks_[3];
    std::vector<size_t> axisPart_[3];  // index(i, j, k) = part[0][i] + part[1][j] + part[2][k]
    const Clearance& c_;
    gemmi::UnitCell cell_;
    std::vector<float> values_;
    std::vector<uint32_t> blockStart_;
    std::vector<BlockAtom> entries_;  // block by block, from blockStart_
    size_t blockOf(const gemmi::Fractional& f) const;
    gemmi::Vec3 shiftVector(const int8_t shift[3]) const;
    std::vector<gemmi::Vec3> shifts_;  // whole-cell shifts -2..2 each way
    double blockHalf_ = 0;             // the least half-diagonal of a block
};

}  // namespace pores
