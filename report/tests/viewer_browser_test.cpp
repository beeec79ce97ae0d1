// The section viewer in a real headless Chromium (report/tests/browser/
// viewer_check.cjs, puppeteer-core): the bundled C60 cage and a channel of
// 2000 planes. Without node, puppeteer-core or chromium the tests are
// skipped, unless OVIRA_REQUIRE_BROWSER=1 says they must run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "report/tests/map_support.h"

namespace fs = std::filesystem;
using namespace map_testing;

namespace {

constexpr int NO_BROWSER = 77;  // viewer_check.cjs: no browser could be started

bool browserRequired() {
    const char* required = std::getenv("OVIRA_REQUIRE_BROWSER");
    return required && std::string(required) == "1";
}

// Runs ovira and ovira-report --html in the folder; the report's status.
int runAndReport(const RunFolder& run) {
    EXPECT_EQ(run.runOvira(), 0);
    std::string err;
    int status = run.report({"--html"}, &err);
    map_testing::write(run.dir / "report.err", err);
    return status;
}

// Width and height from the PNG's header chunk; 0 when it is no PNG.
void pngSize(const fs::path& path, unsigned& width, unsigned& height) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    width = height = 0;
    if (!in || !std::equal(signature, signature + 8, head) || std::string(head + 12, head + 16) != "IHDR") return;
    width = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
    height = (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23];
}

// The browser check of one plane of one view; skips or fails without a browser.
void checkInBrowser(const RunFolder& run, int view, int plane) {
    if (shell("command -v node >/dev/null 2>&1") != 0) {
        if (browserRequired()) FAIL() << "node is not installed (OVIRA_REQUIRE_BROWSER=1)";
        GTEST_SKIP() << "node is not installed";
    }
    fs::path shot = run.dir / "viewer.png";
    std::string command = "node " + quoted(SOURCE / "report/tests/browser/viewer_check.cjs") + " " + quoted(run.dir) +
                          " " + std::to_string(view) + " " + std::to_string(plane) + " " + quoted(shot) + " >" +
                          quoted(run.dir / "browser.out") + " 2>&1";
    int status = shell(command);
    std::ifstream log(run.dir / "browser.out");
    std::stringstream output;
    output << log.rdbuf();
    if (status == NO_BROWSER) {
        if (browserRequired()) FAIL() << "the browser test could not run (OVIRA_REQUIRE_BROWSER=1):\n" << output.str();
        GTEST_SKIP() << output.str();
    }
    ASSERT_EQ(status, 0) << output.str();
    std::printf("%s", output.str().c_str());  // the time per key press, for the record
    unsigned width = 0, height = 0;
    pngSize(shot, width, height);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 900u);
    const char* keep = std::getenv("OVIRA_VIEWER_SCREENSHOT");  // where to keep the picture, if anywhere
    if (keep && *keep) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
}

TEST(ViewerBrowser, ShowsTheBundledCagePlaneByPlane) {
    RunFolder run(SOURCE / "examples/fullerene");
    ASSERT_EQ(runAndReport(run), 0);  // enclosed in every view
    checkInBrowser(run, 3, 24);       // the middle of the cage
    checkInBrowser(run, 1, 10);
}

// A tube of carbon rings along z in a fixed box of 2000 planes (step
// 0.01), a guest inside: open at both ends of the box.
TEST(ViewerBrowser, StaysUsableOnTwoThousandPlanes) {
    RunFolder run;
    std::string atoms;
    char line[120];
    int count = 0;
    for (int ring = 0; ring < 29; ++ring)
        for (int k = 0; k < 6; ++k) {
            double angle = k * M_PI / 3 + (ring % 2) * M_PI / 6;
            std::snprintf(line, sizeof line, "%-6s%4d%10.5f%10.5f%10.5f\n", ("C" + std::to_string(++count)).c_str(), 1,
                          1.9 * std::cos(angle), 1.9 * std::sin(angle), -10.5 + 0.75 * ring);
            atoms += line;
        }
    std::snprintf(line, sizeof line, "%-6s%4d%10.5f%10.5f%10.5f\n", "NE1", 2, 0.0, 0.0, 0.0);
    atoms += line;
    run.write("ovira.dat", atoms);
    std::snprintf(line, sizeof line, "%7d\n", count + 1);
    run.write("ovira.cnt", std::string("channel of 2000 planes\n") +
                               "      3      1      1      0      0      0      0      0      1\n"
                               "  1.000  0.300      0      0      0      0\n" +
                               line +
                               "  1.200  0.500\n"
                               " -1.200  1.200 -1.200  1.200 -10.00  9.990  0.010\n");
    int status = runAndReport(run);
    ASSERT_TRUE(status == 0 || status == 3) << status;  // a fixed box: not a cavity
    ASSERT_TRUE(fs::exists(run.dir / "ovira.html"));
    checkInBrowser(run, 3, 1500);
}

}  // namespace
