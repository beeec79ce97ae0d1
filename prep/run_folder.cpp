#include "prep/run_folder.h"

#include <cstdlib>
#include <sstream>

#include "companion/engine_run.h"
#include "companion/files.h"
#include "companion/tool.h"
#include "prep/write.h"

namespace prep {

using companion::Failure;

std::optional<double> volumeFromLog(const std::string& logText) {
    std::istringstream in(logText);
    std::optional<double> volume;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Volume =", 0) == 0) volume = std::strtod(line.c_str() + 8, nullptr);
    return volume;
}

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

FolderResult prepareFolder(const Options& options, const std::string& outDir, bool runEngine) {
    FolderResult result{prepare(options), false, std::nullopt};
    companion::StagedFolder folder(outDir);
    writeRunFiles(result.run, folder.path());
    if (runEngine) {
        runEngineOrFail(folder.path(), outDir);
        result.ran = true;
        result.volume = volumeFromLog(companion::readText(folder.file("ovira.log")));
    }
    folder.publish();
    return result;
}

}  // namespace prep
