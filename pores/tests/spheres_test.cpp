// The closed forms of the tangent points: every point returned lies at one
// surface distance from all its balls (and in their plane, for three),
// for equal and unequal radii and radius 0; balls in a line or a plane
// give none.
#include <gtest/gtest.h>

#include <cmath>

#include "pores/spheres.h"

namespace {

using pores::Ball;
using pores::Tangent;

double surfaceDistance(const Tangent& t, const Ball& b) { return (t.centre - b.centre).length() - b.radius; }

TEST(TangentSpheres, ThreeBallsInTheirPlane) {
    struct Row {
        const char* what;
        Ball a, b, c;
        int count;
        double clearance;  // of the first point; NAN: only checked to be equidistant
    } rows[] = {
        // Equal radii: the circumcentre; an equilateral triangle of side 3 has circumradius sqrt(3).
        {"equilateral", {{0, 0, 0}, 1}, {{3, 0, 0}, 1}, {{1.5, 1.5 * std::sqrt(3.0), 0}, 1}, 1, std::sqrt(3.0) - 1},
        {"right triangle", {{0, 0, 0}, 0.5}, {{4, 0, 0}, 0.5}, {{0, 3, 0}, 0.5}, 1, 2.5 - 0.5},
        {"unequal radii", {{0, 0, 0}, 1.32}, {{3, 0.2, 0.1}, 0}, {{1, 2.5, -0.3}, 1.0}, -1, NAN},
        {"points", {{0, 0, 0}, 0}, {{2, 0, 0}, 0}, {{0, 2, 0}, 0}, 1, std::sqrt(2.0)},
        {"in a line", {{0, 0, 0}, 1}, {{1, 1, 1}, 1}, {{2, 2, 2}, 1}, 0, NAN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Tangent t[2];
        const int n = pores::tangentInPlane(r.a, r.b, r.c, t);
        if (r.count >= 0) {
            EXPECT_EQ(n, r.count);
        }
        if (r.count < 0) {
            EXPECT_GE(n, 1);
        }
        const gemmi::Vec3 normal = (r.b.centre - r.a.centre).cross(r.c.centre - r.a.centre).normalized();
        for (int m = 0; m < n; ++m) {
            EXPECT_NEAR(surfaceDistance(t[m], r.a), t[m].clearance, 1e-12);
            EXPECT_NEAR(surfaceDistance(t[m], r.b), t[m].clearance, 1e-12);
            EXPECT_NEAR(surfaceDistance(t[m], r.c), t[m].clearance, 1e-12);
            EXPECT_NEAR((t[m].centre - r.a.centre).dot(normal), 0, 1e-12);
        }
        if (n > 0 && !std::isnan(r.clearance)) {
            EXPECT_NEAR(t[0].clearance, r.clearance, 1e-12);
        }
    }
}

TEST(TangentSpheres, FourBalls) {
    const double s = 1 / std::sqrt(3.0);
    struct Row {
        const char* what;
        Ball a, b, c, d;
        int count;
        double clearance;
        bool maximum;  // the point is surrounded by the four
    } rows[] = {
        // A regular tetrahedron of unit circumradius around the origin.
        {"regular", {{s, s, s}, 0.5}, {{s, -s, -s}, 0.5}, {{-s, s, -s}, 0.5}, {{-s, -s, s}, 0.5}, 1, 0.5, true},
        {"unequal radii", {{0, 0, 0}, 1.32}, {{3.1, 0, 0}, 1.32}, {{1.5, 2.7, 0}, 0}, {{1.4, 0.9, 2.6}, 1.0}, -1, NAN, true},
        {"in a plane", {{0, 0, 0}, 1}, {{2, 0, 0}, 1}, {{0, 2, 0}, 1}, {{2, 2, 0}, 1}, 0, NAN, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Tangent t[2];
        const int n = pores::tangentToFour(r.a, r.b, r.c, r.d, t);
        if (r.count >= 0) {
            EXPECT_EQ(n, r.count);
        }
        if (r.count < 0) {
            EXPECT_GE(n, 1);
        }
        bool surrounded = false;
        for (int m = 0; m < n; ++m) {
            for (const Ball* ball : {&r.a, &r.b, &r.c, &r.d}) EXPECT_NEAR(surfaceDistance(t[m], *ball), t[m].clearance, 1e-11);
            surrounded = surrounded || pores::surroundedByFour(t[m].centre, r.a, r.b, r.c, r.d);
        }
        if (n > 0) {
            EXPECT_EQ(surrounded, r.maximum);
        }
        if (n > 0 && !std::isnan(r.clearance)) {
            EXPECT_NEAR(t[0].clearance, r.clearance, 1e-12);
        }
    }
}

}  // namespace
