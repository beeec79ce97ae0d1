// The convergence summary: Richardson extrapolation on enclosed steps only.
#include <gtest/gtest.h>

#include <cmath>

#include "report/convergence.h"

using report::Status;

TEST(Convergence, RecoversTheLimitOfAQuadraticError) {
    // V(h) = 30.569 − 5 h²: exact for order 2, with the order fitted from three steps.
    std::vector<report::StepResult> steps;
    for (double h : {0.05, 0.2, 0.1}) steps.push_back({h, 30.569 - 5 * h * h, Status::Enclosed});
    report::Convergence c = report::convergence(steps);
    ASSERT_TRUE(c.extrapolated);
    EXPECT_TRUE(c.orderFitted);
    EXPECT_NEAR(c.order, 2, 1e-6);
    EXPECT_NEAR(c.value, 30.569, 1e-9);
    // Three steps fit the order and leave no independent check of the
    // value (both pairs extrapolate to it by construction): the error is the
    // size of the correction, never the zero that the pairs' agreement gives.
    EXPECT_NEAR(c.error, 5 * 0.05 * 0.05, 1e-9);
    ASSERT_EQ(c.rows.size(), 3u);
    EXPECT_DOUBLE_EQ(c.rows[0].step, 0.2);  // coarse to fine
    EXPECT_NEAR(c.rows[1].difference, 5 * (0.04 - 0.01), 1e-12);
}

TEST(Convergence, FitsAnotherOrderAndEstimatesTheError) {
    std::vector<report::StepResult> steps;
    for (double h : {0.3, 0.2, 0.1}) steps.push_back({h, 12.8 + 3 * std::pow(h, 1.5), Status::Enclosed});
    report::Convergence c = report::convergence(steps);
    EXPECT_NEAR(c.order, 1.5, 1e-6);
    EXPECT_NEAR(c.value, 12.8, 1e-8);
}

TEST(Convergence, LeavesOutStepsThatAreNotEnclosed) {
    std::vector<report::StepResult> steps = {
        {0.2, 482.0, Status::Escaped}, {0.1, 15.4, Status::Enclosed}, {0.05, 15.325, Status::Enclosed}};
    report::Convergence c = report::convergence(steps);
    EXPECT_FALSE(c.rows[0].used);
    EXPECT_FALSE(c.orderFitted);  // two enclosed steps: order 2 assumed
    EXPECT_NEAR(c.value, 15.325 + (15.325 - 15.4) / 3, 1e-12);
    EXPECT_NEAR(c.error, std::fabs(c.value - 15.325), 1e-12);
    EXPECT_NE(report::convergenceTable(c).find("(left out)"), std::string::npos);
}

TEST(Convergence, OneOrNoEnclosedStep) {
    report::Convergence one = report::convergence({{0.1, 15.4, Status::Enclosed}, {0.2, 400, Status::Escaped}});
    EXPECT_FALSE(one.extrapolated);
    EXPECT_DOUBLE_EQ(one.value, 15.4);
    report::Convergence none = report::convergence({{0.2, 400, Status::Escaped}});
    EXPECT_FALSE(none.extrapolated);
    EXPECT_EQ(none.note, "no step gave an enclosed cavity");
}
