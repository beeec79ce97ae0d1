#include "prep/run_folder.h"

#include "companion/engine_run.h"
#include "companion/files.h"
#include "companion/tool.h"
#include "prep/write.h"

namespace prep {

using companion::Failure;

void writeRunFiles(const PreparedRun& run, const std::string& dir) {
    companion::writeAtomically(dir + "/ovira.cnt", controlFileText(run));
    companion::writeAtomically(dir + "/ovira.dat", structureFileText(run));
    companion::writeAtomically(dir + "/prep.json", prepJsonText(run));
}

void runEngineOrFail(const std::string& dir, const std::string& outDir) {
    companion::EngineResult engine = companion::runEngineIn(dir);
    if (engine.status != 0)
        throw Failure("ovira failed on the prepared run (status " + std::to_string(engine.status) + "): " +
                          (engine.errorLine.empty() ? "no message" : engine.errorLine) + "; nothing was written",
                      outDir);
}

PreparedRun prepareFolder(const Options& options, const std::string& outDir) {
    PreparedRun run = prepare(options);
    companion::StagedFolder folder(outDir);
    writeRunFiles(run, folder.path());
    folder.publish();
    return run;
}

}  // namespace prep
