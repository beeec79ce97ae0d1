// Where a cage's cavity is when the atoms alone close none: the tops of the
// clearance (the centres of locally largest empty spheres) that a large
// probe from far away does not cover, ranked by their sphere. Crevices
// between atoms, narrower than a floor, are no candidates.
#pragma once

#include <vector>

#include "hosts/balls.h"

namespace hosts {

constexpr double CANDIDATE_FLOOR = 2.0;  // Å across: a smaller empty sphere is a crevice
constexpr double CANDIDATE_GRID = 0.25;  // Å between the clearance samples

struct Candidate {
    Point centre{0, 0, 0};
    double diameter = 0;  // of the empty sphere there, to the van der Waals surfaces
    bool covered = false; // the large probe covers it (a pocket's top, kept with withCovered)
};

// Largest first; a candidate inside a larger one's sphere is left out.
// With withCovered the tops the large probe covers are kept too, marked.
std::vector<Candidate> cageCandidates(const BallIndex& balls, double largeProbe, double floor = CANDIDATE_FLOOR,
                                      bool withCovered = false);

}  // namespace hosts
