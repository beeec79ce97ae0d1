// Convergence of the measured volume: in fixed mode a single sphere wholly
// inside the box leaves a void whose volume tends to the box volume less
// 4/3 pi r³ as the step shrinks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/engine.h"
#include "tests/engine_support.h"

using engine_testing::EngineModel;

namespace {

constexpr double HALF_SIDE = 2.0;  // the box is -2..2 on every axis
constexpr double RADIUS = 1.0;
constexpr double PI = 3.14159265358979323846;

double sweptVolume(int view, const double centre[3], double step) {
    EngineModel t;
    t.openDrawingFile();
    t.m.fixedRange = 1;
    t.m.areaSampling = 1;
    t.m.gridStep = step;
    t.m.viewSelector = view;
    for (int a = 0; a < 3; ++a) {
        t.m.axisMin[a] = -HALF_SIDE;
        t.m.axisMax[a] = HALF_SIDE;
    }
    t.addAtom("C1", centre[0], centre[1], centre[2], RADIUS);
    setupView(t.m);
    sweepView(t.m);
    return t.m.totalVolume;
}

// Each grid point stands for a cube of edge h about it. With steps that
// divide the box exactly the cubes fill the box widened by h/2 on every
// side, (2L + h)³, which tends to the box volume (2L)³. The sphere's share
// is off by less than its surface times h² at both steps, so the volume
// stays within ((2L + h)³ - (2L)³) + 4 pi r² h² of (2L)³ - 4/3 pi r³, a
// bound that goes to 0 with h.
TEST(VolumeConvergence, SphereInsideTheBoxLeavesBoxLessSphere) {
    struct Row {
        const char* name;
        double centre[3];
        int view;
    };
    const Row rows[] = {
        {"centre on a grid point, planes along z", {0.0, 0.0, 0.0}, 3},
        {"centre off the grid, planes along z", {0.1, 0.2, 0.3}, 3},
        {"centre off the grid, planes along x", {0.1, 0.2, 0.3}, 1},
    };
    const double side = 2.0 * HALF_SIDE;
    const double sphere = 4.0 / 3.0 * PI * RADIUS * RADIUS * RADIUS;
    const double limit = side * side * side - sphere;
    for (const Row& row : rows) {
        for (double h : {0.125, 0.0625}) {
            SCOPED_TRACE(std::string(row.name) + ", step " + std::to_string(h));
            const double volume = sweptVolume(row.view, row.centre, h);
            const double cubes = (side + h) * (side + h) * (side + h);
            const double sphereBound = 4.0 * PI * RADIUS * RADIUS * h * h;
            EXPECT_NEAR(cubes - sphere, volume, sphereBound);
            EXPECT_NEAR(limit, volume, (cubes - side * side * side) + sphereBound);
        }
    }
}

}  // namespace
