// The status rules on small grids made by hand: a closed region around a
// guest and free cells apart from it, where one cell can decide. The
// region is filled with 26 neighbours, and so is what is judged apart
// from it; a number that decides never reads 0.000.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <string>
#include <vector>

#include "report/view_status.h"

using namespace report;

namespace {

constexpr int GRID = 20;        // points along u, v and w; faces at 0 and 19
constexpr double STEP = 0.025;  // a cell of 1.5625e-5

using Cell = std::array<int, 3>;  // k (plane), i (line), j (point)

// The view: a cube of free points 5..14 around a point guest at (10, 10, 10),
// and the given cells apart from it, each a run of one point.
CountedView viewWith(const std::vector<Cell>& extra) {
    CountedView view;
    view.step = STEP;
    view.nu = view.nv = view.nw = GRID;
    view.lastPlane = GRID - 1;
    for (int k = 0; k < GRID; ++k) {
        CountedPlane plane;
        plane.index = k;
        plane.w = k * STEP;
        plane.lines = plane.points = GRID;
        plane.uMax = plane.vMax = (GRID - 1) * STEP;
        plane.outlined = true;
        for (int i = 0; i < GRID; ++i) {
            std::vector<FreeRun> line;
            if (k >= 5 && k <= 14 && i >= 5 && i <= 14) line.push_back({i, 5, 10});
            for (const Cell& c : extra)
                if (c[0] == k && c[1] == i) line.push_back({i, c[2], 1});
            std::sort(line.begin(), line.end(), [](const FreeRun& a, const FreeRun& b) { return a.firstPoint < b.firstPoint; });
            plane.runs.insert(plane.runs.end(), line.begin(), line.end());
        }
        view.planes.push_back(plane);
    }
    return view;
}

std::vector<CountedAtom> pointGuest() {
    CountedAtom guest;
    guest.name = "X";
    guest.xyz[0] = guest.xyz[1] = guest.xyz[2] = 10 * STEP;
    guest.guest = true;
    return {guest};
}

TEST(ViewStatus, FreeCellsApartFromTheRegionDecideOnlyWhenTheyMatter) {
    std::vector<Cell> pocket;  // 27 cells closed in the host: more than 0.5% of the 1000 of the region
    for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) pocket.push_back({k, i, j});
    struct Row {
        const char* name;
        std::vector<Cell> extra;
        Status status;
        const char* reason;  // a part of the reason
    };
    const Row rows[] = {
        {"nothing apart", {}, Status::Enclosed, "the guests' free region is closed inside the range"},
        {"one stray cell closed in the host", {{2, 2, 2}}, Status::Enclosed,
         "1 grid cell, 1.6e-05 of free space apart from it, closed in the host, is counted too; one grid cell decides"},
        {"a cell touching the region across a corner belongs to it", {{4, 4, 4}}, Status::Enclosed,
         "the guests' free region is closed inside the range"},
        {"one stray cell on a face of the range", {{0, 2, 2}}, Status::Escaped,
         "reaches the faces of the range: 1 grid cell, 1.6e-05 of it"},
        {"a pocket too large to leave in the volume", pocket, Status::Escaped,
         "closed in the host, is counted too: 27 grid cells, 0.00042, more than 0.500% of the region"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewJudgement j = judgeView(viewWith(row.extra), pointGuest(), false, false);
        EXPECT_STREQ(statusName(j.status), statusName(row.status)) << j.reason;
        EXPECT_NE(j.reason.find(row.reason), std::string::npos) << j.reason;
        EXPECT_FALSE(std::regex_search(j.reason, std::regex("(^|[^0-9.])0\\.000([^0-9]|$)"))) << j.reason;
        EXPECT_TRUE(j.region.complete);
        EXPECT_EQ(j.region.guestPoints, 1000 + (row.extra.size() == 1 && row.extra[0] == Cell{4, 4, 4} ? 1 : 0));
    }
    // In a fixed box the same stray cell on a face is space of the box counted too.
    ViewJudgement fixed = judgeView(viewWith({{0, 2, 2}}), pointGuest(), true, false);
    EXPECT_EQ(fixed.status, Status::FixedBox) << fixed.reason;
}

TEST(ViewStatus, AnOpenRegionStopsTheFillAtTheFace) {
    // A channel from the region to the w face: the fill stops there, its size unknown.
    std::vector<Cell> channel;
    for (int k = 0; k < 5; ++k) channel.push_back({k, 10, 10});
    ViewJudgement j = judgeView(viewWith(channel), pointGuest(), true, false);
    EXPECT_EQ(j.status, Status::OpenHost) << j.reason;
    EXPECT_TRUE(j.region.touchesFaces);
    EXPECT_FALSE(j.region.complete);
}

TEST(ViewStatus, VolumesNeverPrintAsZeroWhenTheyAreNot) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {{0.0, "0.000"}, {30.5484, "30.548"}, {0.0005, "0.001"}, {0.00049, "0.00049"},
                        {1.5625e-5, "1.6e-05"}, {-2e-6, "-2e-06"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(volumeText(row.value), row.text);
    }
}

}  // namespace
