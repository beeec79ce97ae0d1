// ovira-pores's command line: options, their help, and the runs they ask for.
#pragma once

namespace pores {

// The whole program; returns the exit status (0 done, 1 a structure
// failed, 2 usage).
int runCommandLine(int argc, char** argv);

}  // namespace pores
