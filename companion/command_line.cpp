// The shared handling of a companion's command line.
#include "companion/command_line.h"

#include <string>

#include "companion/tool.h"

namespace companion {

int parseCommandLine(CLI::App& app, int argc, char** argv, const std::function<void()>& interpret) {
    try {
        app.parse(argc, argv);
        if (interpret) interpret();
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        printError(std::string(e.what()) + "; see --help");
        return ExitUsage;
    } catch (const Usage& e) {
        printError(e.what());
        return ExitUsage;
    }
    return -1;
}

}  // namespace companion
