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

namespace {

void requireFinished(const ovira::Result& result, const std::string& name) {
    if (result.status != 0)
        throw Failure("ovira failed on the prepared run: " + (result.error.empty() ? "no message" : result.error) +
                          "; nothing was written",
                      name);
}

}  // namespace

report::Report runAndReport(const PreparedRun& run, const std::string& dir, const std::string& outDir,
                            report::CountedPoints* counted) {
    ovira::RunOptions options;
    options.log = ovira::Output::file(dir + "/ovira.log");
    options.drawing = ovira::Output::file(dir + "/ovira.ps");
    options.threads = ovira::threadsFromEnvironment();
    report::ReportedRun ran = report::runForReport(ovira::Input::ofText(controlFileText(run)),
                                                   ovira::Input::ofText(structureFileText(run)), options);
    requireFinished(ran.result, outDir);
    // Only a cavity's exact-area volume says something; the others' would cost most of the time.
    report::Report r = report::reportResult(dir, ran.result, ran.counted, report::ExactAreas::CavitiesOnly, run.options.probe);
    if (counted) *counted = std::move(ran.counted);
    return r;
}

StepRun runInMemory(const PreparedRun& run, int threads, const std::string& name) {
    StepRun step;
    step.control = controlFileText(run);
    step.structure = structureFileText(run);
    ovira::RunOptions options;
    options.log = options.drawing = ovira::Output::memory();
    options.threads = threads;
    options.planeDetail = true;  // as runForReport asks, and the arcs too: the caller keeps the record
    step.result = ovira::run(ovira::Input::ofText(step.control), ovira::Input::ofText(step.structure), options);
    requireFinished(step.result, name);
    // The report takes the detail out of a record of its own; the caller's keeps it.
    ovira::Result forReport = step.result;
    step.counted = report::takeCountedPoints(forReport);
    step.report = report::reportResult(".", forReport, step.counted, report::ExactAreas::CavitiesOnly, run.options.probe);
    step.log = std::move(step.result.log);
    step.drawing = std::move(step.result.drawing);
    return step;
}

PreparedRun makeRunFolder(const Options& options, const std::string& outDir) {
    PreparedRun run = prepare(options);
    companion::StagedFolder folder(outDir);
    writeRunFiles(run, folder.path());
    folder.publish();
    return run;
}

}  // namespace prep
