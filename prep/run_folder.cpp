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

FolderResult prepareFolder(const Options& options, const std::string& outDir, bool runEngine) {
    FolderResult result{prepare(options), false, std::nullopt};
    companion::StagedFolder folder(outDir);
    companion::writeAtomically(folder.file("ovira.cnt"), controlFileText(result.run));
    companion::writeAtomically(folder.file("ovira.dat"), structureFileText(result.run));
    companion::writeAtomically(folder.file("prep.json"), prepJsonText(result.run));
    if (runEngine) {
        companion::EngineResult engine = companion::runEngineIn(folder.path());
        if (engine.status != 0)
            throw Failure("ovira failed on the prepared run (status " + std::to_string(engine.status) + "): " +
                              (engine.errorLine.empty() ? "no message" : engine.errorLine) +
                              "; nothing was written",
                          outDir);
        result.ran = true;
        result.volume = volumeFromLog(companion::readText(folder.file("ovira.log")));
    }
    folder.publish();
    return result;
}

}  // namespace prep
