// ovira-report: reads a finished run folder and writes ovira.json and one
// SVG per view; prints every view's volume with its status. Exit 0 when
// every volume is a cavity, 3 when one is not, 1 on failure, 2 on usage.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "companion/files.h"
#include "companion/tool.h"
#include "report/outputs.h"
#include "report/pictures.h"
#include "report/report.h"
#include "report/report_json.h"
#include "report/run_record.h"
#include "report/summary.h"
#include "report/void_map.h"

int main(int argc, char** argv) {
    companion::setProgramName("ovira-report");
    CLI::App app{
        "Reads a finished ovira run: runs its ovira.cnt and ovira.dat once in memory, says so when ovira.log or\n"
        "ovira.ps differ from what the run writes, and writes RUN_DIR/ovira.json and ovira-view<N>.svg, one per\n"
        "view, with ovira-areas.svg. A report that fails removes what earlier reports wrote.\n"
        "Prints every view's volume with its status: enclosed, clipped, capped, pocket, escaped, not reached, open\n"
        "host, fixed box. A folder of ovira-prep --run whose run closed windows with a cap takes the cap's verdict\n"
        "from prep.json when the folder's outputs are that run's.\n\n"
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
    // A report that fails removes what earlier reports wrote and this one did not.
    std::vector<std::string> written;
    auto failed = [&] {
        std::vector<std::string> removed = report::removeReportOutputs(runDir, written);
        std::string list;
        for (const std::string& name : removed) list += (list.empty() ? "" : ", ") + name;
        if (!removed.empty()) companion::printWarning("removed what an earlier report wrote: " + list, runDir);
        return companion::ExitFailure;
    };
    try {
        report::CountedPoints counted;
        report::Report r = report::reportRun(runDir, &counted);
        // A checked run's cap (ovira-prep --run) is its record's verdict on this same run.
        if (const std::string prep = runDir + "/prep.json"; r.hasPrepJson)
            report::applyRunRecord(r, companion::readText(prep));
        report::writeReportJson(r);
        written.push_back("ovira.json");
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
            companion::printError("the run ended in a fatal error: " + r.error + "; ovira.json holds what the run read",
                                  runDir + "/ovira.log");
            return failed();
        }
        int status = r.allCavities() ? companion::ExitOk : companion::ExitNotCavity;
        if (!map.empty()) {
            if (report::writeVoidMaps(r, counted, map) != 0) return failed();
            for (const std::string& name : report::mapFileNames(counted, map)) written.push_back(name);
            for (const char* name : {"ovira-atoms.pqr", "ovira-view.pml", "ovira-view.cxc"}) written.push_back(name);
        }
        if (html && report::writeViewer(r, counted) != 0) return failed();
        return status;
    } catch (const companion::Failure& f) {
        companion::printError(f);
        return failed();
    } catch (const std::exception& e) {
        companion::printError(e.what(), runDir);
        return failed();
    }
}
