// The windows of a cavity: the bottlenecks of the free region between the
// guests' cavity and the rest (the next cage, or the outside). Found on the
// clearance of the host atoms (distance to the nearest van der Waals
// surface) sampled on a grid of its own: the free points are flooded from
// the highest clearance down, each maximum starts a basin, and two basins
// that meet stay apart only when both rise at least PERSISTENCE above the
// pass between them (a crevice between atoms joins its neighbour). The
// passes from the guests' basin to the others are its windows; each is
// refined off the grid to the point where three atoms' surfaces are equally
// near, in the plane of their centres (the narrowest point of a passage
// between three atoms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/balls.h"

namespace hosts {

// A basin stays apart from the one it meets when its top rises above the
// pass by at least PERSISTENCE Å and PERSISTENCE_PART of its own height;
// from the outside, by PERSISTENCE Å alone.
constexpr double PERSISTENCE = 0.5;
constexpr double PERSISTENCE_PART = 0.3;
constexpr double WINDOW_GRID = 0.2;   // Å between the clearance samples (coarser for large boxes)
constexpr double RIM_TOLERANCE = 0.6; // an atom is on a window's rim when its surface lies this near the largest sphere's
constexpr long long WINDOW_GRID_POINTS = 8'000'000;  // the grid is made coarser beyond this

// A window: the largest sphere that passes (its centre and diameter, van
// der Waals radii), the atoms around it, and the flat cap that closes it:
// the disc through the centre, across `normal`, out to the rim atoms'
// centres.
struct Window {
    Point centre{0, 0, 0};
    double diameter = 0;
    Point normal{0, 0, 1};
    double capRadius = 0;
    double capArea = 0;         // the free part of the disc (radii with the probe), Å²
    std::vector<int> rim;       // indices into the balls, nearest first
    bool toOutside = false;     // it opens on the box's faces (the outside), not on another basin
    bool crevice = false;       // a crevice of the wall: its cap closes, but it is not listed (listedWindow)
};

// The basins on the window grid: which side of the windows a point lies.
struct BasinGrid {
    Point low{0, 0, 0};
    double spacing = 0;
    long long n[3] = {0, 0, 0};
    std::vector<std::uint8_t> side;  // 0 blocked, 1 the guests' basin, 2 another
    // The side of the nearest grid point, else of the nearest free one
    // around it (0 when none is free).
    int sideAt(const Point& p) const;
};

// Below this clearance a point is a crevice of the wall: the passages
// there are narrower than the window grid resolves, so the basins say on
// which side it lies, not the caps.
constexpr double CREVICE_CLEARANCE = 0.5;
// A passage narrower than this across is a crevice of the wall (where two
// atoms barely miss each other, say), not a window: it is not listed and
// gets no cap; the basins close it.
constexpr double WINDOW_FLOOR = 0.3;

// listedWindow's flood beyond a window: its grid (Å), how far it goes
// (Å), and how much wider than the window a point must be (Å: less than
// the spread of one tetrahedron's faces, 0.39 to 0.40 Å across).
constexpr double CREVICE_STEP = 0.05;
constexpr double CREVICE_REACH = 4.0;
constexpr double CREVICE_MARGIN = 0.02;

// A listing of windows (WindowSearch::windows, CapOutcome::windows): the
// listed windows largest first, then the crevices of the wall largest
// first. Every cap in it closes the region, and an index into it (a view's
// closing windows) names either kind: the first listedCount() are the
// listed windows, the rest crevices.
size_t listedCount(const std::vector<Window>& windows);
// How many of `indices` name listed windows (not crevices, not out of range).
size_t listedAmong(const std::vector<Window>& windows, const std::vector<int>& indices);

struct WindowSearch {
    bool seeded = false;        // some guest stands at a free sample
    bool joinsOutside = false;  // the guests' basin is the outside's: no window closes it
    double peakClearance = 0;   // the highest clearance of the guests' basin (half its largest included sphere)
    Point peak{0, 0, 0};
    std::vector<Window> windows;  // the listed ones, then the crevices (listedCount)
    double spacing = 0;         // the grid's
    std::shared_ptr<BasinGrid> basins;
};

// balls: the host atoms with their van der Waals radii; probe: added to
// them for what is free (the accessible region); guests: points of the
// cavity. The grid spans the balls' box and `margin` beyond.
WindowSearch findWindows(const BallIndex& balls, double probe, const std::vector<Point>& guests, double margin = 1.0);

// The narrowest point between balls a, b, c in the plane of their centres:
// the point whose distance to the three surfaces is equal (t). False when
// there is none (collinear centres, no solution near the circumcentre).
bool equalClearancePoint(const Ball& a, const Ball& b, const Ball& c, Point& at, double& t);

// Whether a window is listed: unless on one side of it the points wider
// than the window (clearance above half its diameter + CREVICE_MARGIN)
// within RIM_TOLERANCE of its sphere, flooded over such points without
// going back through the window, reach no point of clearance
// CREVICE_CLEARANCE within CREVICE_REACH. Such a window opens on a hollow
// of the wall, left only through passages about as narrow as itself (the
// inside of an SiO4 tetrahedron, through its face, with silicon buried),
// not on a cage or the outside. Its cap still closes the region.
bool listedWindow(const BallIndex& balls, const Window& w);

// Crossing the segment p -> q goes through the window's cap disc.
bool crossesCap(const Window& w, const Point& p, const Point& q);

}  // namespace hosts
