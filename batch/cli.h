// The command line of ovira-batch: options and help text in one place.
#pragma once

namespace batch {

// Parses the command line, runs the batch and returns the exit status
// (CLI11's usage errors: 2; companion::Failure: 1 with its message).
int batchMain(int argc, char** argv);

}  // namespace batch
