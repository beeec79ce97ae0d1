// The section viewer page without a browser: one file that names nothing
// outside itself, whose data hold every counted plane with the arcs the
// drawing has for it, and whose title cannot end its script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "report/run_files.h"
#include "report/viewer.h"
#include "report/void_map.h"
#include "report/tests/map_support.h"

namespace fs = std::filesystem;
using namespace map_testing;

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A run of the bundled cage in a fresh folder, with a title of its own.
struct CageRun : RunFolder {
    explicit CageRun(const std::string& title) : RunFolder(SOURCE / "examples/fullerene") {
        retitle(title);
        EXPECT_EQ(runOvira(), 0);
    }
};

// The page's data object, read back from the page text.
nlohmann::json pageData(const std::string& page) {
    const std::string start = "const DATA = ";
    size_t from = page.find(start);
    EXPECT_NE(from, std::string::npos);
    from += start.size();
    size_t to = page.find(";\n(function", from);
    return nlohmann::json::parse(page.substr(from, to - from));
}

TEST(ViewerPage, HoldsEveryCountedPlaneWithTheDrawingsArcs) {
    CageRun run("Xe inside C60 fullerene");
    report::CheckedRun checked = report::readCheckedRun(run.dir.string(), true);
    nlohmann::json data = pageData(report::viewerPage(checked.report, checked.counted));
    report::Drawing drawing = report::parseDrawing(companion::readText(run.dir / "ovira.ps"), "ovira.ps");

    EXPECT_EQ(data["title"], "Xe inside C60 fullerene");
    ASSERT_EQ(data["views"].size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const nlohmann::json& view = data["views"][k];
        SCOPED_TRACE("view " + std::to_string(view["view"].get<int>()));
        const report::CountedView& counted = checked.counted.views[k];
        EXPECT_EQ(view["view"], counted.selector);
        EXPECT_EQ(view["volume"], "31.491");  // the log's volume, the same in every view of the cage
        EXPECT_EQ(view["status"], "enclosed");
        size_t plane = 0;
        for (const report::DrawingView& dv : drawing.views) {
            if (dv.view != counted.selector) continue;
            for (const report::PlanePass& pass : dv.passes) {
                if (!pass.counted) continue;
                ASSERT_LT(plane, view["planes"].size());
                const nlohmann::json& p = view["planes"][plane];
                EXPECT_EQ(p["volume"], pass.volumeText);
                // Every arc of the plane's last pass, each on a circle of the plane.
                ASSERT_EQ(p["arcs"].size(), 6 * pass.arcs.size());
                for (size_t a = 0; a < pass.arcs.size(); ++a) {
                    EXPECT_EQ(p["arcs"][6 * a + 3], pass.arcs[a].start);
                    int circle = p["arcs"][6 * a + 5];
                    ASSERT_GE(circle, 0) << "arc " << a << " of plane " << plane << " matches no circle";
                    EXPECT_EQ(trimmed(checked.counted.atoms[p["circles"][6 * circle + 3].get<int>()].name),
                              trimmed(pass.arcs[a].atom));
                }
                long long free = 0;
                for (size_t r = 2; r < p["free"].size(); r += 3) free += p["free"][r].get<long long>();
                EXPECT_EQ(free, counted.planes[plane].freePoints());
                ++plane;
            }
        }
        EXPECT_EQ(plane, counted.planes.size());
    }
    EXPECT_EQ(data["lining"].size(), 60u);  // every carbon of the cage lines it
    // Each lining atom with its share of the surface, by which its arcs are coloured.
    double shares = 0;
    for (const nlohmann::json& atom : data["lining"]) {
        ASSERT_TRUE(atom["area"].is_number()) << atom.dump();
        EXPECT_GT(atom["area"].get<double>(), 0);
        shares += atom["area"].get<double>();
    }
    ASSERT_TRUE(data["surface_area"].is_number());
    EXPECT_NEAR(shares, data["surface_area"].get<double>(), 60 * 1e-4);  // the shares are rounded to 4 decimals
}

// Self-contained: no address, no file of its own beside it. The title is
// run text: it stays data however it is written.
TEST(ViewerPage, OneFileWhoseTitleStaysData) {
    const std::string title = "</script><script>alert(1)</script>";
    CageRun run(title);
    report::CheckedRun checked = report::readCheckedRun(run.dir.string(), true);
    std::string page = report::viewerPage(checked.report, checked.counted);
    for (const char* outside : {"http:", "https:", "<link", " src=", "@import", "url(", "fetch(", "XMLHttpRequest"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_EQ(occurrences(page, "</script>"), 1u);  // the page's own
    EXPECT_EQ(occurrences(page, "<script>"), 1u);
    EXPECT_EQ(pageData(page)["title"], checked.report.title);
    EXPECT_EQ(checked.report.title.find("</script><script>alert"), 0u);
}

}  // namespace
