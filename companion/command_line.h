// A companion's command line read by CLI11 the same way in every program:
// --help and --version print and end the program with status 0, a malformed
// or refused option ends it with status 2 and one message.
#pragma once

#include <functional>
#include <stdexcept>

#include <CLI/CLI.hpp>

namespace companion {

// An option value the program refuses after CLI11 read it; its text is the
// message the user reads.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses argv into `app`, then runs `interpret` (the program's own checks of
// the values, which throw Usage). Returns -1 when the program goes on,
// otherwise the status to end it with, the message already printed.
int parseCommandLine(CLI::App& app, int argc, char** argv, const std::function<void()>& interpret = {});

}  // namespace companion
