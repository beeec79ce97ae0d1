#include "prep/run_folder.h"

#include "companion/files.h"
#include "companion/tool.h"
#include "ovira/run.h"  // the exact engine, run in memory
#include "prep/write.h"

namespace prep {

using companion::Failure;

void writeRunFiles(const PreparedRun& run, const std::string& dir) {
    companion::writeAtomically(dir + "/ovira.cnt", controlFileText(run));
    companion::writeAtomically(dir + "/ovira.dat", structureFileText(run));
    companion::writeAtomically(dir + "/prep.json", prepJsonText(run));
}

report::Report runAndReport(const PreparedRun& run, const std::string& dir, const std::string& outDir,
                            report::CountedPoints* counted) {
    ovira::RunOptions options;
    options.log = ovira::Output::file(dir + "/ovira.log");
    options.drawing = ovira::Output::file(dir + "/ovira.ps");
    options.threads = ovira::threadsFromEnvironment();
    report::ReportedRun ran = report::runForReport(ovira::Input::ofText(controlFileText(run)),
                                                   ovira::Input::ofText(structureFileText(run)), options);
    if (ran.result.status != 0)
        throw Failure("ovira failed on the prepared run: " + (ran.result.error.empty() ? "no message" : ran.result.error) +
                          "; nothing was written",
                      outDir);
    // Only a cavity's exact-area volume says something; the others' would cost most of the time.
    report::Report r = report::reportResult(dir, ran.result, ran.counted, report::ExactAreas::CavitiesOnly);
    if (counted) *counted = std::move(ran.counted);
    return r;
}

PreparedRun makeRunFolder(const Options& options, const std::string& outDir) {
    PreparedRun run = prepare(options);
    companion::StagedFolder folder(outDir);
    writeRunFiles(run, folder.path());
    folder.publish();
    return run;
}

}  // namespace prep
