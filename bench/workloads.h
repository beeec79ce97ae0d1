// Generated inputs of the benchmark: a closed cage around guest atoms, a
// dense cluster near the atom limit, and a three-view run that lists its
// circles and draws the structure. Each is written as ovira.cnt and
// ovira.dat into a directory.
#pragma once

#include <string>

namespace workloads {

struct Inputs {
    std::string control;    // ovira.cnt
    std::string structure;  // ovira.dat
};

// About 200 host atoms on a closed spherical shell around `guests` (1 or 2)
// guest atoms; automatic range, area sampling and guest circles on.
Inputs cage(double step, int guests);

// `atoms` atoms scattered through a box of 20 x 20 x 20 (seeded); fixed
// range over the box, area sampling on, planes along z.
Inputs denseCluster(double step, int atoms);

// The cage, all three views, circles listed in the log, markers and bonds
// drawn.
Inputs threeViews(double step);

// Writes both files into `dir`.
void writeInputs(const std::string& dir, const Inputs& inputs);

}  // namespace workloads
