// Cells of a fixed edge over the balls' box; a query walks shells of cells
// outward and stops when no farther cell can hold a nearer surface.
#include "hosts/balls.h"

#include <algorithm>
#include <limits>

#include "hosts/parallel.h"

namespace hosts {

// Files each ball under the one cell that holds its centre, so a query must widen its search by
// the largest radius to miss no surface. The constructor counts the balls of each cell and packs
// their indices into one array, cell after cell; the queries only read these tables. One query
// walks outward for the nearest surface, another gathers the balls within a reach, and the lattice
// pass uses both to share one gathered list among neighbouring points. With no balls the tables
// stay empty, so both point queries return before they touch a cell.
BallIndex::BallIndex(std::vector<Ball> balls, double cell) : balls_(std::move(balls)), cell_(cell) {
    if (balls_.empty()) return;
    low_ = high_ = balls_.front().centre;
    for (const Ball& b : balls_) {
        largest_ = std::max(largest_, b.radius);
        for (int a = 0; a < 3; ++a) {
            low_[a] = std::min(low_[a], b.centre[a] - b.radius);
            high_[a] = std::max(high_[a], b.centre[a] + b.radius);
        }
    }
    corner_ = low_;
    // The added cell takes a centre that lies right on the upper edge: a box 10 long with cells of
    // 2.5 gets 5, and offset 10 falls in cell 4.
    for (int a = 0; a < 3; ++a) cells_[a] = static_cast<long long>((high_[a] - low_[a]) / cell_) + 1;
    std::vector<int> count(static_cast<size_t>(cells_[0] * cells_[1] * cells_[2]) + 1, 0);
    auto key = [&](const std::array<long long, 3>& c) { return static_cast<size_t>((c[0] * cells_[1] + c[1]) * cells_[2] + c[2]); };
    for (const Ball& b : balls_) ++count[key(cellOf(b.centre))];
    // Running totals: counts 2, 0, 3 give starts 0, 2, 2, 5, so an empty cell has equal ends and
    // the last cell still has an end to read.
    start_.assign(count.size() + 1, 0);
    for (size_t c = 0; c < count.size(); ++c) start_[c + 1] = start_[c] + count[c];
    members_.assign(balls_.size(), 0);
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (size_t i = 0; i < balls_.size(); ++i) members_[static_cast<size_t>(fill[key(cellOf(balls_[i].centre))]++)] = static_cast<int>(i);
}

// Floor keeps points below the corner out of cell 0: half a cell below gives -1, where a plain
// cast gives 0. Nothing is clamped, so callers must skip cells outside the grid.
std::array<long long, 3> BallIndex::cellOf(const Point& p) const {
    std::array<long long, 3> c{};
    for (int a = 0; a < 3; ++a) c[a] = static_cast<long long>(std::floor((p[a] - corner_[a]) / cell_));
    return c;
}

double BallIndex::clearance(const Point& p, double limit) const {
    double best = std::numeric_limits<double>::infinity();
    if (balls_.empty()) return best;
    const std::array<long long, 3> at = cellOf(p);
    // The farthest any cell lies from p in cells, then shells up to it.
    long long most = 0;
    for (int a = 0; a < 3; ++a) most = std::max({most, std::llabs(at[a]), std::llabs(at[a] - (cells_[a] - 1))});
    // With cells of 2.5 and a largest radius of 1.7, a best of 0.7 ends the walk after k = 1,
    // since centres still unseen are at least 2.5 away. A walk ended by the limit may return
    // infinity.
    for (long long k = 0; k <= most; ++k) {
        for (long long i = at[0] - k; i <= at[0] + k; ++i) {
            if (i < 0 || i >= cells_[0]) continue;
            for (long long j = at[1] - k; j <= at[1] + k; ++j) {
                if (j < 0 || j >= cells_[1]) continue;
                const bool rim = i == at[0] - k || i == at[0] + k || j == at[1] - k || j == at[1] + k;
                // Only the shell's surface is visited, as smaller k covered its inside. A rim
                // column is walked whole; an inner one has just its two ends, for k = 2 the cells
                // at[2] - 2 and at[2] + 2.
                for (long long l = at[2] - k; l <= at[2] + k; l += rim ? 1 : std::max(1LL, 2 * k)) {
                    if (l < 0 || l >= cells_[2]) continue;
                    const size_t c = static_cast<size_t>((i * cells_[1] + j) * cells_[2] + l);
                    for (int m = start_[c]; m < start_[c + 1]; ++m) {
                        const Ball& b = balls_[static_cast<size_t>(members_[static_cast<size_t>(m)])];
                        best = std::min(best, distance(p, b.centre) - b.radius);
                    }
                }
            }
        }
        // Cells of shell k + 1 and beyond hold centres at least k cells away.
        if (best <= k * cell_ - largest_ || limit <= k * cell_ - largest_) break;
    }
    return best;
}

std::vector<int> BallIndex::near(const Point& p, double reach) const {
    std::vector<int> found;
    if (balls_.empty()) return found;
    const std::array<long long, 3> at = cellOf(p);
    // A surface within reach has its centre within reach plus the largest radius: reach 1 and
    // radius 1.7 give 2.7, so 2 cells of 2.5 each way.
    const long long span = static_cast<long long>(std::ceil((reach + largest_) / cell_));
    for (long long i = std::max(0LL, at[0] - span); i <= std::min(cells_[0] - 1, at[0] + span); ++i)
        for (long long j = std::max(0LL, at[1] - span); j <= std::min(cells_[1] - 1, at[1] + span); ++j)
            for (long long l = std::max(0LL, at[2] - span); l <= std::min(cells_[2] - 1, at[2] + span); ++l) {
                const size_t c = static_cast<size_t>((i * cells_[1] + j) * cells_[2] + l);
                for (int m = start_[c]; m < start_[c + 1]; ++m) {
                    const Ball& b = balls_[static_cast<size_t>(members_[static_cast<size_t>(m)])];
                    if (distance(p, b.centre) - b.radius <= reach) found.push_back(members_[static_cast<size_t>(m)]);
                }
            }
    std::sort(found.begin(), found.end());
    return found;
}

void BallIndex::latticeClearances(const Point& low, double spacing, const long long n[3], double limit,
                                  const std::function<void(long long, double)>& each) const {
    constexpr long long BLOCK = 4;  // points a block's edge
    long long blocks[3];
    for (int a = 0; a < 3; ++a) blocks[a] = (n[a] + BLOCK - 1) / BLOCK;
    auto at = [&](long long i, long long j, long long k) {
        return Point{low[0] + static_cast<double>(i) * spacing, low[1] + static_cast<double>(j) * spacing,
                     low[2] + static_cast<double>(k) * spacing};
    };
    parallelRanges(blocks[0] * blocks[1] * blocks[2], [&](long long first, long long end) {
        std::vector<const Ball*> nearest;
        for (long long b = first; b < end; ++b) {
            // Undoes the block numbering, last axis fastest: with 2 x 3 x 4 blocks, b = 17 is
            // block (1, 1, 1).
            const long long bk = b % blocks[2], bj = (b / blocks[2]) % blocks[1], bi = b / (blocks[1] * blocks[2]);
            const long long from[3] = {bi * BLOCK, bj * BLOCK, bk * BLOCK};
            long long to[3];
            Point middle{0, 0, 0};
            double half2 = 0;
            for (int a = 0; a < 3; ++a) {
                to[a] = std::min(n[a], from[a] + BLOCK);
                // Half the span between the block's end points: 1.5 spacings for 4 points, 0 for a
                // clipped block with one.
                const double half = 0.5 * static_cast<double>(to[a] - 1 - from[a]) * spacing;
                middle[a] = low[a] + static_cast<double>(from[a]) * spacing + half;
                half2 += half * half;
            }
            // Every point lies within `half` of the middle (and a rounding more). A
            // point's nearest surface is at most middle's + half away; its ball's
            // surface then lies within middle's + 2 half of the middle.
            const double half = std::sqrt(half2) + 1e-9 * (1 + spacing);
            const double mid = clearance(middle);
            const bool far = !(mid - half < limit);  // every point's clearance is at least the limit
            nearest.clear();
            if (!far)
                for (int m : near(middle, mid + 2 * half + 1e-9 * (1 + std::fabs(mid)))) nearest.push_back(&balls_[static_cast<size_t>(m)]);
            for (long long i = from[0]; i < to[0]; ++i)
                for (long long j = from[1]; j < to[1]; ++j)
                    for (long long k = from[2]; k < to[2]; ++k) {
                        const Point p = at(i, j, k);
                        double best = std::numeric_limits<double>::infinity();
                        // The same distance and subtraction as in clearance, over a gathered list
                        // that includes the point's nearest ball, so the least value is the same
                        // double.
                        for (const Ball* ball : nearest) best = std::min(best, distance(p, ball->centre) - ball->radius);
                        // At or beyond the limit the search's own value is kept (it stops short of the least).
                        if (!(best < limit)) best = clearance(p, limit);
                        each((i * n[1] + j) * n[2] + k, best);
                    }
        }
    });
}

}  // namespace hosts
