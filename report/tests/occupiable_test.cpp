// The occupiable volume's dilation on hand-made regions of a grid, against
// a brute-force count of the grid points within the probe of a region
// point; and the probe's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/occupiable.h"

using namespace report;

namespace {

// A view of step h on a grid large enough for the regions below.
CountedView viewOf(double h) {
    CountedView v;
    v.step = h;
    v.nu = v.nv = v.nw = 200;
    return v;
}

long long bruteForce(const std::vector<RegionRun>& region, double probeSteps) {
    int lo[3] = {1 << 30, 1 << 30, 1 << 30}, hi[3] = {-(1 << 30), -(1 << 30), -(1 << 30)};
    for (const RegionRun& r : region) {
        lo[0] = std::min(lo[0], r.k), hi[0] = std::max(hi[0], r.k);
        lo[1] = std::min(lo[1], r.i), hi[1] = std::max(hi[1], r.i);
        lo[2] = std::min(lo[2], r.first), hi[2] = std::max(hi[2], r.last);
    }
    const int m = static_cast<int>(std::ceil(probeSteps)) + 1;
    long long count = 0;
    for (int k = lo[0] - m; k <= hi[0] + m; ++k)
        for (int i = lo[1] - m; i <= hi[1] + m; ++i)
            for (int j = lo[2] - m; j <= hi[2] + m; ++j) {
                bool in = false;
                for (const RegionRun& r : region)
                    for (int q = r.first; q <= r.last && !in; ++q) {
                        const double d2 = double(k - r.k) * (k - r.k) + double(i - r.i) * (i - r.i) + double(j - q) * (j - q);
                        in = d2 <= probeSteps * probeSteps + 1e-9;
                    }
                count += in ? 1 : 0;
            }
    return count;
}

}  // namespace

TEST(Occupiable, TheDilationCountsEveryGridPointWithinTheProbe) {
    const double h = 0.1;
    struct Row {
        const char* name;
        std::vector<RegionRun> region;
    } rows[] = {
        {"one point", {{50, 50, 50, 50}}},
        {"one run", {{50, 50, 40, 60}}},
        {"an L of two planes", {{50, 50, 40, 60}, {51, 50, 40, 41}, {51, 51, 40, 41}, {52, 55, 58, 58}}},
        {"two points far apart", {{40, 40, 40, 40}, {60, 70, 80, 80}}},
        {"a hollow shell's two faces", {{50, 45, 45, 55}, {50, 55, 45, 55}, {56, 45, 45, 55}}},
    };
    for (const Row& row : rows)
        for (double probe : {0.1, 0.15, 0.25, 0.37, 0.5}) {
            SCOPED_TRACE(std::string(row.name) + ", probe " + std::to_string(probe));
            std::optional<double> v = occupiableVolume(viewOf(h), row.region, probe);
            ASSERT_TRUE(v);
            EXPECT_NEAR(*v / (h * h * h), static_cast<double>(bruteForce(row.region, probe / h)), 1e-6);
        }
}

TEST(Occupiable, ProbesBelowOneStepAndZeroGiveTheRegionItself) {
    const std::vector<RegionRun> region = {{50, 50, 40, 60}, {51, 50, 40, 60}};
    for (double probe : {0.0, 0.03, 0.0999}) {
        SCOPED_TRACE(probe);
        EXPECT_NEAR(*occupiableVolume(viewOf(0.1), region, probe), 42 * 0.001, 1e-12);
    }
    EXPECT_NEAR(*occupiableVolume(viewOf(0.1), {}, 1.4), 0.0, 0.0);
}

TEST(Occupiable, ARegionTooWideForItsMemoryIsNotMeasured) {
    // 2000 × 2000 points a plane, 64 planes: 1 GiB of distances.
    std::vector<RegionRun> region;
    for (int k = 0; k < 64; ++k) region.push_back({k, k == 0 ? 0 : 1999, 0, 1999});
    EXPECT_FALSE(occupiableVolume(viewOf(0.01), region, 0.01).has_value());
}
