// What every companion program shares: its name for messages, the exit
// statuses scripts rely on, and messages in the compilers' form
// "program: file:line: what is wrong; what to do".
#pragma once

#include <stdexcept>
#include <string>

namespace companion {

// Exit statuses of every companion (documented in docs/companions.md).
enum ExitStatus : int {
    ExitOk = 0,         // done
    ExitFailure = 1,    // failed: bad input, a failed run, an unwritable folder
    ExitUsage = 2,      // wrong options
    ExitNotCavity = 3,  // ran, but a volume is not the cavity that was asked for
};

// The project's version, the same for the program and every companion.
const char* version();

// Set once by each program's main: the name that prefixes its messages.
void setProgramName(const char* name);
const char* programName();

// A failure the user can act on, with the file and line it is about (line 0:
// none). Thrown inside the companions, caught once in each main.
struct Failure : std::runtime_error {
    std::string file;
    int line = 0;
    Failure(std::string what, std::string file_ = "", int line_ = 0)
        : std::runtime_error(std::move(what)), file(std::move(file_)), line(line_) {}
};

// "program: file:line: message" on standard error ("program: message" when
// there is no file); "error"/"warning" in colour only when it is a terminal.
void printError(const std::string& message, const std::string& file = "", int line = 0);
void printWarning(const std::string& message, const std::string& file = "", int line = 0);
inline void printError(const Failure& f) { printError(f.what(), f.file, f.line); }

// True when standard error (or output) is a terminal and NO_COLOR is unset.
bool colourOnStderr();
bool colourOnStdout();

}  // namespace companion
