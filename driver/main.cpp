// Program entry: one run of the library call on the folder's files, its one
// error line on standard error. The only arguments are --help and
// --version, which touch no file; anything else is refused before a log
// could be created in the wrong folder.
#include <cstdio>   // printf, fprintf
#include <cstring>  // strcmp

#include "ovira/run.h"

#ifndef OVIRA_VERSION
#define OVIRA_VERSION "0.0.0"
#endif

namespace {

const char* const USAGE = "usage: ovira [--help | --version]\n";

const char* const HELP =
    "Measures the void around the guest atoms of a structure.\n"
    "\n"
    "Run without arguments in a folder that holds ovira.cnt (the control file)\n"
    "and ovira.dat (the structure file); writes ovira.log (the results) and\n"
    "ovira.ps (the outline of every plane, Encapsulated PostScript) there.\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0 after a complete run, 1 after a fatal error, whose message\n"
    "(#Error:...) goes to standard error, 2 for a wrong argument.\n"
    "\n"
    "OVIRA_THREADS=N computes on N threads (default: as many as the run keeps\n"
    "busy, up to every core); the files are the same for every N.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s\n%s", USAGE, HELP);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ovira %s\n", OVIRA_VERSION);
        return 0;
    }
    if (argc > 1) {
        // Name the argument that is wrong: the one after a lone --help or --version.
        bool known = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
        const char* wrong = known ? argv[2] : argv[1];
        std::fprintf(stderr, "ovira: unknown argument '%s'; ovira takes no arguments and reads\n"
                             "ovira.cnt and ovira.dat from the current folder\n%s",
                     wrong, USAGE);
        return 2;
    }
    ovira::RunOptions options;
    options.log = ovira::Output::file("ovira.log");
    options.drawing = ovira::Output::file("ovira.ps");
    options.threads = ovira::threadsFromEnvironment();
    options.keepPlanes = false;
    ovira::Result result = ovira::run(ovira::Input::ofFile("ovira.cnt"), ovira::Input::ofFile("ovira.dat"), options);
    if (result.status != 0) std::fprintf(stderr, "#Error:%s\n", result.error.c_str());
    return result.status;
}
