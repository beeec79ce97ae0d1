// Is a view's volume a cavity? The status of one view by the rules of
// docs/ovira-report.md, decided on the run's own grid from its counted
// points (report/guest_region.h), with the one-line reason a user reads.
#pragma once

#include <string>
#include <vector>

#include "report/counted_points.h"
#include "report/guest_region.h"

namespace report {

// What a view's volume is.
enum class Status {
    Enclosed,     // the guests' free region is closed inside the range by the host's atoms: a cavity
    Clipped,      // closed, but the clipping sphere bounds it: the cavity the clip makes (an open host)
    Escaped,      // the range grew beyond the atoms around the guests: the outside was counted
    NotReached,   // no host circle was traced: the count is the first range box
    OpenHost,     // fixed box: the guests' region reaches the faces of the box
    FixedBox,     // fixed box: closed around the guests, but other free space of the box is counted too
    NotCounted,   // area sampling off or the view did not finish: no volume
    Capped,       // closed by the host's atoms and by the cap at its windows (hosts/cap.h)
    Pocket,       // a dent of the surface that the large probe reaches into
};
const char* statusName(Status status);  // "enclosed", "clipped", "capped", "escaped", "not reached", ...
bool isCavity(Status status);           // Enclosed, Clipped or Capped: a closed region, its volume measured

// The range's faces cut the guests' region: it still counts as enclosed when
// it closes within this many steps beyond them and loses at most this part.
// Free space apart from the guests' region, closed in the host, counts as
// negligible up to the same part of the region.
constexpr int EXTENSION_STEPS = 10;
constexpr double SLIVER_FRACTION = 0.005;
// A decision that this few grid cells make says so.
constexpr long long FEW_CELLS = 8;

struct ViewJudgement {
    Status status = Status::NotCounted;
    std::string reason;                 // one line: why this status
    GuestRegion region;                 // the guests' region on the grid (complete when closed, with its runs)
    double beyondRangeVolume = 0;       // the guests' region beyond the range's faces, × step³
    std::vector<std::string> warnings;  // what the user should know about this view
};

// The rules in order, for a view the run finished with area sampling on.
ViewJudgement judgeView(const CountedView& view, const std::vector<CountedAtom>& atoms, bool fixedRange,
                        bool guestCircles);

// A volume as the report prints it: "%.3f", or two significant digits
// below 0.0005, so that a small nonzero volume never reads 0.000.
std::string volumeText(double value);

}  // namespace report
