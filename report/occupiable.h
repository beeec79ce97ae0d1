// The two volumes of a cavity for a probe of radius r (docs/quantities.md):
// the accessible volume, the region the probe's centre reaches (the exact
// run's volume: the atoms' radii already hold r), and the occupiable
// volume, the union of the probe balls centred in that region, measured
// here on the view's own grid. Also whether the run's clipping sphere cuts
// the guests' region. Reads the counted points only.
#pragma once

#include <optional>
#include <vector>

#include "report/counted_points.h"
#include "report/guest_region.h"

namespace report {

// The distances of the region's planes that the dilation keeps in memory
// (4 bytes a point of its box) may take at most this many bytes; a larger
// region (a wide one at a very fine step) is not measured and says so.
constexpr double OCCUPIABLE_MEMORY_LIMIT = 256.0 * 1024 * 1024;
// Several views are measured side by side only while their memory together
// stays within this (the companions' runs stay below 64 MiB as a rule).
constexpr double OCCUPIABLE_SIDE_BY_SIDE_LIMIT = 48.0 * 1024 * 1024;

// The grid points within `probe` of some point of the region (the region
// itself among them) × step³: the union of the probe balls, converging to
// it with the step (error of the order of the step times the region's
// surface). None when its memory would pass OCCUPIABLE_MEMORY_LIMIT.
// A probe of 0 gives the region's own points × step³.
std::optional<double> occupiableVolume(const CountedView& view, const std::vector<RegionRun>& region, double probe);

// The bytes occupiableVolume would hold for these arguments (0 when it
// holds none): callers that run several side by side keep their sum below
// OCCUPIABLE_SIDE_BY_SIDE_LIMIT.
double occupiableMemory(const CountedView& view, const std::vector<RegionRun>& region, double probe);

// Does the clipping sphere bound the region? True when some point of the
// region has a neighbour (of the 26) that lies outside the sphere and in no
// blocking sphere, strictly: the region would go on without the clip.
// False without a clipping sphere.
bool clipCutsRegion(const CountedView& view, const std::vector<RegionRun>& region, const std::vector<CountedAtom>& atoms,
                    bool guestCircles);

}  // namespace report
