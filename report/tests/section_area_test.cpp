// The exact section areas against closed forms and against a fine count.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "report/section_area.h"

using report::Disc;
using report::exactFreeArea;
using report::Section;

namespace {

constexpr double PI = 3.14159265358979323846;

// The free area counted on an n × n grid of cell centres.
double fineCount(const Section& s, int n) {
    double du = (s.uHigh - s.uLow) / n, dv = (s.vHigh - s.vLow) / n;
    long long free = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double u = s.uLow + (i + 0.5) * du, v = s.vLow + (j + 0.5) * dv;
            bool ok = !s.clipped || (u - s.clip.u) * (u - s.clip.u) + (v - s.clip.v) * (v - s.clip.v) <= s.clip.r * s.clip.r;
            for (const Disc& d : s.blockers) ok = ok && (u - d.u) * (u - d.u) + (v - d.v) * (v - d.v) >= d.r * d.r;
            free += ok;
        }
    return free * du * dv;
}

double lens(double r1, double r2, double d) {
    return r1 * r1 * std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1)) +
           r2 * r2 * std::acos((d * d + r2 * r2 - r1 * r1) / (2 * d * r2)) -
           0.5 * std::sqrt((-d + r1 + r2) * (d + r1 - r2) * (d - r1 + r2) * (d + r1 + r2));
}

}  // namespace

TEST(SectionArea, ClosedForms) {
    struct Row {
        const char* name;
        Section section;
        double expected;
    };
    Section box{-2, 2, -2, 2, false, {}, {}};
    auto with = [&](std::vector<Disc> discs, bool clipped = false, Disc clip = {}) {
        Section s = box;
        s.blockers = discs;
        s.clipped = clipped;
        s.clip = clip;
        return s;
    };
    const double lensArea = lens(1.0, 0.8, 1.2);
    Row rows[] = {
        {"empty plane", with({}), 16},
        {"one disc inside", with({{0, 0, 1}}), 16 - PI},
        {"a disc cut in half by an edge", with({{2, 0, 1}}), 16 - PI / 2},
        {"a disc in a corner", with({{2, 2, 1}}), 16 - PI / 4},
        {"two overlapping discs", with({{-0.6, 0, 1}, {0.6, 0, 0.8}}), 16 - (PI + PI * 0.64 - lensArea)},
        {"a disc inside another", with({{0, 0, 1.5}, {0.2, 0.1, 0.5}}), 16 - PI * 2.25},
        {"the same disc twice", with({{0.5, 0.5, 1}, {0.5, 0.5, 1}}), 16 - PI},
        {"a disc covering the box", with({{0, 0, 3}}), 0},
        {"clip circle alone", with({}, true, {0, 0, 1.5}), PI * 2.25},
        {"clip circle with a disc inside", with({{0.3, 0, 0.5}}, true, {0, 0, 1.5}), PI * 2.25 - PI * 0.25},
        {"clip circle and a disc crossing it", with({{1.5, 0, 0.8}}, true, {0, 0, 1.5}), PI * 2.25 - lens(1.5, 0.8, 1.5)},
        {"clip circle larger than the box", with({}, true, {0, 0, 5}), 16},
        {"a disc outside the clip circle", with({{1.9, 1.9, 0.3}}, true, {0, 0, 1}), PI},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(exactFreeArea(row.section), row.expected, 1e-9);
    }
}

TEST(SectionArea, MatchesAFineCountOnRandomPlanes) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> where(-3, 3), radius(0.3, 1.7);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Section s{-2.5, 2.3, -2.1, 2.6, trial % 2 == 1, {where(random) / 3, where(random) / 3, 2.2}, {}};
        for (int k = 0; k < 12; ++k) s.blockers.push_back({where(random), where(random), radius(random)});
        double exact = exactFreeArea(s);
        // The fine count's error is of the order of the boundary length times the cell.
        EXPECT_NEAR(exact, fineCount(s, 1200), 0.01);
    }
}
