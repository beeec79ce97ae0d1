// ovira-prep's command line: options, their help, and the job they ask for.
#pragma once

namespace prep {

// The whole program; returns the exit status (0 done, 1 failure or a check
// warning that changes the result, 2 usage).
int runCommandLine(int argc, char** argv);

}  // namespace prep
