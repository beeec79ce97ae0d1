/*
 * Builds each message as one line on standard error, prefixed by a program name held in one shared
 * pointer. printError and printWarning differ only in the word and colour code they hand to print,
 * which asks colourOnStderr whether to add the escape sequences.
 */
#include "companion/tool.h"

#include <unistd.h>  // isatty

#include <cstdio>
#include <cstdlib>

#ifndef OVIRA_VERSION
#define OVIRA_VERSION "0.0.0"
#endif

namespace companion {
namespace {

// Only the pointer is kept, so the string given to setProgramName must outlive every later
// message.
const char* currentName = "ovira";

void print(const char* kind, const char* colour, const std::string& message,
           const std::string& file, int line) {
    std::string where;
    if (!file.empty()) where = file + (line > 0 ? ":" + std::to_string(line) : "") + ": ";
    if (colourOnStderr())
        std::fprintf(stderr, "%s: %s\033[1;%sm%s:\033[0m %s\n", currentName, where.c_str(), colour,
                     kind, message.c_str());
    else
        std::fprintf(stderr, "%s: %s%s: %s\n", currentName, where.c_str(), kind, message.c_str());
}

bool colourOn(int fd) { return isatty(fd) && !std::getenv("NO_COLOR"); }

}  // namespace

const char* version() { return OVIRA_VERSION; }
void setProgramName(const char* name) { currentName = name; }
const char* programName() { return currentName; }
bool colourOnStderr() { return colourOn(2); }
bool colourOnStdout() { return colourOn(1); }

void printError(const std::string& message, const std::string& file, int line) {
    print("error", "31", message, file, line);
}
void printWarning(const std::string& message, const std::string& file, int line) {
    print("warning", "33", message, file, line);
}

}  // namespace companion
