// ovira-report: reads a finished run folder and writes ovira.json and one
// SVG per view; prints every view's volume with its status. Exit 0 when
// every volume is a cavity, 3 when one is not, 1 on failure, 2 on usage.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "companion/tool.h"
#include "report/pictures.h"
#include "report/report.h"
#include "report/report_json.h"
#include "report/summary.h"
#include "report/void_map.h"

int main(int argc, char** argv) {
    companion::setProgramName("ovira-report");
    CLI::App app{
        "Reads a finished ovira run (ovira.log, ovira.ps, and ovira.cnt and ovira.dat, which it runs again in a\n"
        "scratch folder) and writes RUN_DIR/ovira.json and ovira-view<N>.svg, one per view, with ovira-areas.svg.\n"
        "Prints every view's volume with its status: enclosed, escaped, not reached, open host, fixed box.\n\n"
        "Exit status: 0 every volume is a cavity; 3 a volume is not a cavity; 1 failure (no finished run, a\n"
        "fatal run); 2 wrong options.",
        "ovira-report"};
    std::string runDir = ".";
    bool png = false, html = false;
    std::string map;
    app.add_option("RUN_DIR", runDir, "folder of the finished run (default: the current folder)");
    app.add_flag("--png", png, "also render each view to ovira-view<N>.png with Ghostscript");
    app.add_option("--map", map, "also write the 3-D map of the counted region (cube, ccp4 or dx)")
        ->check(CLI::IsMember({"cube", "ccp4", "dx"}));
    app.add_flag("--html", html, "also write the section viewer page");
    app.set_version_flag("--version", std::string("ovira-report ") + companion::version());
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int status = app.exit(e);
        return status == 0 ? companion::ExitOk : companion::ExitUsage;
    }
    try {
        report::CountedPoints counted;
        report::Report r = report::reportRun(runDir, &counted);
        report::writeReportJson(r);
        std::vector<std::string> written{"ovira.json"};
        if (!r.failed) {
            for (const std::string& name : report::writeSvgs(r.drawing, r)) written.push_back(name);
            if (png)
                for (const std::string& name : report::writePngs(r.drawing, r)) written.push_back(name);
        }
        std::fputs(report::summaryText(r, companion::colourOnStdout()).c_str(), stdout);
        std::string list;
        for (const std::string& name : written) list += (list.empty() ? "" : ", ") + name;
        std::printf("wrote %s\n", list.c_str());
        std::fflush(stdout);
        for (const std::string& w : r.warnings) companion::printWarning(w, runDir);
        if (r.failed) {
            companion::printError("the run ended in a fatal error: " + r.error + "; ovira.json holds what the log has",
                                  runDir + "/ovira.log");
            return companion::ExitFailure;
        }
        int status = r.allCavities() ? companion::ExitOk : companion::ExitNotCavity;
        if (!map.empty() && report::writeVoidMaps(r, counted, map) != 0) status = companion::ExitFailure;
        if (html && report::writeViewer(r, counted) != 0) status = companion::ExitFailure;
        return status;
    } catch (const companion::Failure& f) {
        companion::printError(f);
        return companion::ExitFailure;
    } catch (const std::exception& e) {
        companion::printError(e.what(), runDir);
        return companion::ExitFailure;
    }
}
