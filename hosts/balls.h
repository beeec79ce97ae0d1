// Host atoms as balls, indexed by cells so that the clearance of a point
// (its distance to the nearest ball's surface) costs the atoms around it.
// Pure geometry: knows no file, no run.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace hosts {

using Point = std::array<double, 3>;

struct Ball {
    Point centre{0, 0, 0};
    double radius = 0;
};

inline double distance(const Point& a, const Point& b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class BallIndex {
public:
    explicit BallIndex(std::vector<Ball> balls, double cell = 2.5);
    const std::vector<Ball>& balls() const { return balls_; }
    // min over balls of (distance to the centre − radius): negative inside a
    // ball; +infinity with no balls.
    double clearance(const Point& p) const { return clearance(p, std::numeric_limits<double>::infinity()); }
    // The same where it is below `limit`; else some value at least `limit`
    // (the search stops there).
    double clearance(const Point& p, double limit) const;
    // The balls whose surface lies within `reach` of p (distance − radius <= reach).
    std::vector<int> near(const Point& p, double reach) const;
    // Calls each(index, clearance(point, limit)) for every point low + (i, j, k) spacing
    // of an n[0] x n[1] x n[2] lattice (index (i n[1] + j) n[2] + k), the very same
    // double, from the grid threads at once (each index once). The balls that can be
    // nearest to some point of a small block of points are found once for the block.
    void latticeClearances(const Point& low, double spacing, const long long n[3], double limit,
                           const std::function<void(long long, double)>& each) const;
    Point low() const { return low_; }
    Point high() const { return high_; }  // the balls' box, surfaces included

private:
    std::array<long long, 3> cellOf(const Point& p) const;
    std::vector<Ball> balls_;
    double cell_;
    double largest_ = 0;
    Point low_{0, 0, 0}, high_{0, 0, 0}, corner_{0, 0, 0};
    std::array<long long, 3> cells_{0, 0, 0};
    std::vector<int> start_, members_;  // members of cell c: members_[start_[c] .. start_[c + 1])
};

}  // namespace hosts
