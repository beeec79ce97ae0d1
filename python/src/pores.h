// ovira._ovira.pores: the pore descriptors of a periodic structure
// (pores::analyse) for the package's ovira.pores.
#pragma once

#include <pybind11/pybind11.h>

namespace binding {

// Adds the module's function pores(structure, options) -> dict.
void registerPores(pybind11::module_& m);

}  // namespace binding
