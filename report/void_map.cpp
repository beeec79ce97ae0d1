#include "report/void_map.h"

#include "companion/tool.h"

namespace report {

int writeVoidMaps(const std::string& runDir, const std::string& format) {
    companion::printError("void maps (" + format + ") are not built yet", runDir);
    return companion::ExitFailure;
}

int writeViewer(const std::string& runDir) {
    companion::printError("the section viewer is not built yet", runDir);
    return companion::ExitFailure;
}

}  // namespace report
