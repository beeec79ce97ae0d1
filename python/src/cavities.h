// ovira._ovira.cavities: every cavity of a structure (prep::findCavitiesInMemory)
// for the package's ovira.cavities.
#pragma once

#include <pybind11/pybind11.h>

namespace binding {

// Adds the module's function cavities(structure, options, choices, search, threads) -> dict.
void registerCavities(pybind11::module_& m);

}  // namespace binding
