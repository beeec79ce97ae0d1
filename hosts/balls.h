// Host atoms as balls, indexed by cells so that the clearance of a point
// (its distance to the nearest ball's surface) costs the atoms around it.
// Pure geometry: knows no file, no run.
#pragma once

#include <array>
#include <cmath>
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
