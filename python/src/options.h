// The options the package checked (the keys its prep_options and the
// checked run's choices write), turned into ovira-prep's: shared by every
// call of the extension module that prepares a structure.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>

#include "prep/checked_run.h"
#include "prep/prepare.h"
#include "runs.h"

namespace binding {

// A wrong option value that only the C++ side can judge (an element symbol).
struct Usage : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// {"path": ...} or {"text", "name", "format"}.
StructureInput structureOf(const pybind11::dict& d);
// The preparation's options; an unknown element symbol is a Usage.
prep::Options optionsOf(const pybind11::dict& d);
// The checked run's choices: clip, step_given, min_step and cap.
prep::RunChoices choicesOf(const pybind11::dict& d);

}  // namespace binding
