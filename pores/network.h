// The free network of a framework: where a probe can travel, for every
// probe radius at once. Each grid point climbs to its highest neighbour
// until a grid maximum: the points that reach one form its basin. The
// nodes are the maxima of the clearance itself that the basins' tops (and
// the sides of bottlenecks) climb to; the edges are passages of known
// width between them: exact bottleneck spheres, walks along the ridge of
// two atoms, and the grid's adjacencies (a lower bound). Taking the edges
// from the widest down in one periodic union-find gives, at every radius,
// the connected parts of the free region and the translations each wraps
// along. Reads the grid; owns the basins, nodes and edges.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "pores/clearance.h"
#include "pores/refine.h"
#include "pores/spheres.h"

namespace pores {

using Wrap = std::array<int, 3>;

// The whole-cell translations a connected part of the free region wraps
// along, kept as up to three independent vectors.
struct WrapLattice {
    int rank = 0;
    std::array<Wrap, 3> basis{};
    bool adds(const Wrap& w) const;  // w is independent of the basis
    void add(const Wrap& w);         // only when adds(w)
    unsigned axes() const;           // bit a: some translation moves along axis a
};

struct Passage {
    bool passes = false;
    double clearance = 0.0;  // the probe radius that just passes
    gemmi::Vec3 centre;      // its bottleneck
    bool exact = false;      // a sphere touching three atoms (else the grid's lower bound)
    int64_t top = -1;        // the highest grid point of the region it travels through
};

// The free region at one probe radius: the part of every basin.
struct Parts {
    double level = 0.0;
    std::vector<int32_t> ofBasin;  // part of each basin; -1 when the basin lies below the level
    std::vector<int> rank;         // per part: independent directions it wraps along
    std::vector<unsigned> axes;    // per part: the axes it travels along
    int maxRank = 0;
    unsigned allAxes = 0;
};

class Network {
public:
    // Points of clearance below lowest - a grid-cell diagonal take no part;
    // no passage narrower than `lowest` is looked for.
    Network(const ClearanceGrid& grid, double lowest, int threads);

    // The widest probe that travels along axis a (0, 1, 2 for a, b, c).
    const Passage& along(int axis) const { return along_[static_cast<size_t>(axis)]; }

    Parts partsAt(double level) const;

    // The highest maximum climbed to: the largest included sphere.
    EmptySphere highest() const;

    int32_t basinOf(size_t point) const { return basin_[point]; }
    size_t basins() const { return basinTop_.size(); }
    size_t bottlenecks() const { return bottlenecks_; }

private:
    struct Edge {
        double weight;        // the widest probe radius it lets through
        int32_t from, to;     // basins (grid edges, at first) or nodes
        Wrap wrap;            // `to`'s copy from `from`'s copy, in cells
        bool exact;           // a bottleneck sphere
        gemmi::Vec3 centre;
    };
    struct Corner {
        int32_t point;
        Wrap cell;
        float value;
    };
    using MaxKey = std::array<long long, 3>;

    void climb();
    void nameBasins();
    void gridEdges(std::vector<Edge>& out) const;
    void bottleneckEdges(const std::vector<Edge>& grid, std::vector<Edge>& out, int threads);
    std::vector<Bottleneck> searchBottlenecks(const std::vector<gemmi::Vec3>& at, double reach, int threads,
                                              std::set<std::array<long long, 4>>& seen) const;
    void faceEdges(std::vector<Edge>& out) const;
    double arcBetween(const gemmi::Vec3& p, double valueP, const gemmi::Vec3& q, const Image& a, const Image& b) const;
    double faceWalk(const gemmi::Vec3& p, const gemmi::Vec3& q, const Image& a, const Image& b) const;
    MaxKey keyOf(const gemmi::Vec3& p, Wrap& shift) const;
    int32_t nodeAt(const gemmi::Vec3& p, double value, bool exact, Wrap& cell);
    gemmi::Vec3 copyAt(int32_t point, const Wrap& cell) const;
    int cornersAbove(const gemmi::Vec3& x, double above, Corner out[8]) const;
    bool climbHolds(const Corner& from, double clearance) const;
    struct Landing {
        int32_t node = -1;
        Wrap cell{};  // the node's copy seen from the bottleneck's frame
    };
    void landStraight(const Bottleneck& b, double sign, std::vector<Landing>& out) const;
    bool landByClimbing(const Bottleneck& b, double sign, std::vector<Landing>& out);
    // Kruskal down to `level`; calls onLoop(edge, lattice, top grid point)
    // whenever a part's wrap lattice gains an axis.
    template <class OnLoop>
    void join(double level, std::vector<int32_t>& parent, std::vector<Wrap>& offset, std::vector<WrapLattice>& lattice,
              OnLoop onLoop) const;

    const ClearanceGrid& grid_;
    double lowest_;
    int threads_;
    // Per grid point (-1: it takes no part).
    std::vector<int32_t> basin_;
    std::vector<std::array<int8_t, 3>> lift_;     // cell of its basin's top seen from the point
    std::vector<int32_t> up_;                     // the neighbour it climbs to (itself at a top)
    std::vector<std::array<int8_t, 3>> upShift_;
    // Per basin.
    std::vector<int32_t> basinTop_;               // its top grid point
    std::vector<int32_t> basinNode_;              // the maximum its top climbs to
    std::vector<Wrap> basinCell_;                 // that node's copy seen from the top's copy
    // Per node: a maximum of the clearance.
    std::vector<double> nodeValue_;
    std::vector<int32_t> nodeTop_;                // a grid point at it
    std::vector<gemmi::Vec3> nodePlace_;          // the maximum, in the cell (NaN: not climbed to)
    std::vector<char> nodeExact_;                 // the maximum is a sphere touching four atoms
    std::map<MaxKey, int32_t> maxima_;            // nodes by their place in the cell (to 1e-5 A)
    std::vector<Edge> climbEdges_;                // basins whose climb crossed a dip, to where it ended
    std::vector<Edge> edges_;                     // between nodes, widest first
    std::array<Passage, 3> along_;
    size_t bottlenecks_ = 0;
};

}  // namespace pores
