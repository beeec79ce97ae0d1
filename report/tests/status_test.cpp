// The status rules on real cages, both ways, and the exact-area volume.
#include <gtest/gtest.h>

#include <algorithm>

#include "cages.h"
#include "report/report.h"

using namespace report;

namespace {

Report runCage(const cages::TempDir& tmp, const std::string& name, std::vector<cages::Atom> atoms, const cages::RunSettings& settings) {
    const std::string dir = tmp.file(name);
    cages::writeRun(dir, atoms, settings);
    EXPECT_EQ(cages::runOvira(dir), 0);
    return reportRun(dir);
}

}  // namespace

TEST(Status, RealCagesBothWays) {
    cages::TempDir tmp;
    struct Row {
        const char* name;
        const char* cage;
        cages::RunSettings settings;
        Status expected;
    };
    cages::RunSettings xe01;
    cages::RunSettings ne02{"Ne", 1.54, 0.2};
    cages::RunSettings kr02{"Kr", 2.02, 0.2};
    cages::RunSettings fixedAround{"Xe", 2.16, 0.2, 3, true, {-6, 6, -6, 6, -6, 6}};
    Row rows[] = {
        {"C60 with Xe at 0.1 closes", "C60-buckminsterfullerene", xe01, Status::Enclosed},
        {"C60 with Ne at 0.2 escapes", "C60-buckminsterfullerene", ne02, Status::Escaped},
        {"C80 with Kr at 0.2 escapes", "C80", kr02, Status::Escaped},
        {"C240 with Xe never reaches the wall", "C240", xe01, Status::NotReached},
        {"C60 in a fixed box around it counts the box", "C60-buckminsterfullerene", fixedAround, Status::FixedBox},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Report r = runCage(tmp, row.name, cages::readCml(row.cage), row.settings);
        ASSERT_FALSE(r.views.empty());
        for (const ViewReport& v : r.views) EXPECT_STREQ(statusName(v.status), statusName(row.expected)) << v.reason;
        EXPECT_EQ(r.allCavities(), row.expected == Status::Enclosed);
    }
}

TEST(Status, OpenHostInAFixedBox) {
    // Half of C60, a bowl: the guests' region runs out of its open side to the box.
    std::vector<cages::Atom> bowl;
    for (const cages::Atom& a : cages::readCml("C60-buckminsterfullerene"))
        if (a.z < 0.5) bowl.push_back(a);
    cages::TempDir tmp;
    cages::RunSettings settings{"Xe", 2.16, 0.2, 3, true, {-3, 3, -3, 3, -3, 3}};
    Report r = runCage(tmp, "bowl", bowl, settings);
    ASSERT_EQ(r.views.size(), 1u);
    EXPECT_EQ(r.views[0].status, Status::OpenHost) << r.views[0].reason;
}

TEST(Status, C60ExactAreasCloseOnTheReferenceCavity) {
    // Carbon 1.70, step 0.1: the count is 0.16% below 30.569; the exact areas within 0.05%.
    cages::TempDir tmp;
    Report r = runCage(tmp, "c60", cages::readCml("C60-buckminsterfullerene"), cages::RunSettings{});
    ASSERT_EQ(r.views.size(), 3u);
    for (const ViewReport& v : r.views) {
        SCOPED_TRACE("view " + std::to_string(v.view));
        EXPECT_EQ(v.status, Status::Enclosed);
        EXPECT_NEAR(v.volume, 30.569, 30.569 * 0.002);
        EXPECT_NEAR(v.exactVolume, 30.569, 30.569 * 0.0005);
        double counted = 0;
        for (const PlaneReport& p : v.planes) counted += p.countedArea * r.step;
        EXPECT_NEAR(counted, v.volume, 1e-9);
    }
}

TEST(Status, C70InRandomOrientationsIsNeverAWrongCavity) {
    // Whatever the orientation, a view called enclosed holds the cavity (within
    // 0.5% of the exact-area value of an enclosed view), and a view that holds
    // it is called so.
    cages::TempDir tmp;
    std::vector<double> enclosed;
    std::vector<std::pair<double, Status>> all;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::vector<cages::Atom> atoms = cages::readCml("C70");
        cages::rotate(atoms, seed);
        Report r = runCage(tmp, "c70-" + std::to_string(seed), atoms, cages::RunSettings{"Ar", 1.88, 0.1});
        for (const ViewReport& v : r.views) {
            all.push_back({v.volume, v.status});
            if (v.status == Status::Enclosed) enclosed.push_back(v.exactVolume);
        }
    }
    ASSERT_GE(enclosed.size(), 3u);
    std::sort(enclosed.begin(), enclosed.end());
    double reference = enclosed[enclosed.size() / 2];
    for (const auto& [volume, status] : all) {
        bool close = std::fabs(volume - reference) < 0.005 * reference;
        EXPECT_EQ(close, status == Status::Enclosed) << volume << " " << statusName(status) << " vs " << reference;
    }
}

// The bundled examples: the fullerene's clipping sphere lies inside the
// carbon shell and bounds nothing (the atoms close the cavity); the crown
// ether is an open ring whose void is the part of the clipping sphere
// outside its atoms: the sphere makes that cavity, and the status says so.
TEST(Status, AClippingSphereThatBoundsTheRegionMakesItClipped) {
    cages::TempDir tmp;
    struct Row {
        const char* example;
        Status expected;
    } rows[] = {{"fullerene", Status::Enclosed}, {"crown", Status::Clipped}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.example);
        const std::string dir = tmp.file(row.example);
        std::filesystem::copy(std::string(OVIRA_SOURCE_DIR) + "/examples/" + row.example, dir,
                              std::filesystem::copy_options::recursive);
        ASSERT_EQ(cages::runOvira(dir), 0);
        Report r = reportRun(dir);
        ASSERT_FALSE(r.views.empty());
        for (const ViewReport& v : r.views) {
            EXPECT_EQ(v.status, row.expected) << v.reason;
            EXPECT_TRUE(isCavity(v.status));
            EXPECT_TRUE(v.hasQuantities);
            EXPECT_EQ(v.accessibleVolume, v.volume);
        }
        EXPECT_EQ(r.status(), row.expected);
        EXPECT_TRUE(r.allCavities());
    }
}

// A view whose region the clip bounds makes the result clipped; one that is
// no cavity makes it that view's status, whatever the order.
TEST(Status, TheResultsStatusIsItsWorstViews) {
    struct Row {
        std::vector<Status> views;
        Status expected;
    } rows[] = {
        {{Status::Enclosed, Status::Enclosed}, Status::Enclosed},
        {{Status::Enclosed, Status::Clipped, Status::Enclosed}, Status::Clipped},
        {{Status::Clipped, Status::Escaped}, Status::Escaped},
        {{Status::Escaped, Status::Clipped}, Status::Escaped},
        {{}, Status::NotCounted},
    };
    for (const Row& row : rows) {
        Report r;
        for (Status s : row.views) {
            ViewReport v;
            v.status = s;
            r.views.push_back(v);
        }
        SCOPED_TRACE(std::to_string(row.views.size()) + " views");
        EXPECT_EQ(r.status(), row.expected);
    }
}
