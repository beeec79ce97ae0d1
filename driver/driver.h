// The run driver: preparation, the view loop and the fatal-error path.
#pragma once

#include "model/fatal.h"

#include <cstddef>  // size_t

struct Model;

// Where the run reads its two inputs: a file, or a text in memory.
struct RunInputs {
    const char* controlPath = "ovira.cnt";
    const char* structurePath = "ovira.dat";
    const char* controlText = nullptr;  // when set, read instead of the file
    size_t controlSize = 0;
    const char* structureText = nullptr;
    size_t structureSize = 0;
};

// One whole run of the two inputs; the outputs go where the model's
// logPath and drawingPath (a file; null: the capture, or nowhere) and
// captures say. Returns the exit status: 0 after a complete run, 1 after a
// fatal error, whose condition is then in m.fatal (fatalMessage gives its
// text). Never ends the process, writes nothing to standard error.
int runOvira(Model& m, const RunInputs& inputs = RunInputs());

// Creates the log (or takes its capture), reads both inputs, opens the
// drawing and prepares the atom radii; 1 when done, 0 after a fatal
// condition was raised.
int prepareRun(Model& m, const RunInputs& inputs = RunInputs());

// Reads both inputs and checks them as prepareRun does, without any
// output; 0 after a fatal condition.
int readRunInputs(Model& m, const RunInputs& inputs);

// The result record's account of what the readers made of both inputs
// (driver/library.cpp); nothing without a record.
void recordInputs(Model& m);

// The fatal path for the condition raised (or `condition` when none was):
// the message into the open drawing, the results into the open log
// (without a volume), errorFlag set; returns the exit status 1. Writes
// nothing to standard error: the caller reports fatalMessage(m.fatal).
int fatalError(Model& m, Fatal condition = Fatal::None);
