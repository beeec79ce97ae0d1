// The run driver: preparation, the view loop and the fatal-error path.
#pragma once

struct Model;

// One whole run in the current directory; returns the exit status (0 after a
// complete run; a fatal error ends the process with 1 and does not return).
int runOvira(Model& m);

// Reads both input files, opens the drawing and prepares the atom radii;
// always returns 1, every failure ends in fatalError.
int prepareRun(Model& m);

// Writes "#Error:<message>" to standard error, the message into the open
// drawing, the results into the open log (without a volume), and ends the
// process with status 1. Never returns.
[[noreturn]] void fatalError(Model& m, const char* message);

// How fatalError ends the process; the default is std::exit. A test or fuzz
// harness may install a handler that leaves by longjmp. It must not return.
using FatalExitHandler = void (*)(int status);
void setFatalExitHandler(FatalExitHandler handler);
