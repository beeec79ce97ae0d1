// The status rules of a view, first match wins (docs/ovira-report.md):
// not reached, open host or escaped at the range's faces, escaped or fixed
// box for free space apart from the guests' region, enclosed, and of an
// enclosed region, clipped when the clipping sphere bounds it. The fill
// looks for a face first and goes through the whole region only when the
// answer needs its size.
#include "report/view_status.h"

#include <cstdio>

#include "report/occupiable.h"  // clipCutsRegion

namespace report {

const char* statusName(Status status) {
    switch (status) {
        case Status::Enclosed: return "enclosed";
        case Status::Clipped: return "clipped";
        case Status::Escaped: return "escaped";
        case Status::NotReached: return "not reached";
        case Status::OpenHost: return "open host";
        case Status::FixedBox: return "fixed box";
        case Status::NotCounted: return "not counted";
        case Status::Capped: return "capped";
        case Status::Pocket: return "pocket";
    }
    return "?";
}

bool isCavity(Status status) { return status == Status::Enclosed || status == Status::Clipped || status == Status::Capped; }

std::string volumeText(double value) {
    char text[64];
    if (value == 0.0 || !(value < 0.0005 && value > -0.0005))
        std::snprintf(text, sizeof text, "%.3f", value);
    else
        std::snprintf(text, sizeof text, "%.2g", value);
    return text;
}

namespace {

// "3 grid cells, 0.000047": a count of cells and the volume they hold.
std::string cellsText(long long cells, double cell) {
    return std::to_string(cells) + (cells == 1 ? " grid cell, " : " grid cells, ") + volumeText(cells * cell);
}

// Appended to a reason that so few cells decide.
std::string fewCells(long long cells) {
    if (cells > FEW_CELLS) return "";
    return std::string("; ") + (cells == 1 ? "one grid cell decides" : std::to_string(cells) + " grid cells decide") +
           " this: the map (--map) shows where";
}

// Free space apart from the guests' region that may be left in the volume:
// none, or pockets closed in the host (they reach no face of the range or
// of their plane's box) that hold at most SLIVER_FRACTION of the region.
bool otherNegligible(const GuestRegion& region) {
    return region.otherPoints == 0 ||
           (region.otherOpenPoints == 0 && region.otherPoints <= SLIVER_FRACTION * region.guestPoints);
}

// Rule 4: the guests' region is closed (within the range, or just beyond it)
// and other free space is counted too.
void judgeOtherSpace(ViewJudgement& j, const CountedView& view, bool fixedRange, const std::string& closedText) {
    const GuestRegion& r = j.region;
    const double cell = view.cell();
    const std::string name = "view " + std::to_string(view.selector) + ": ";
    if (otherNegligible(r)) {
        j.status = Status::Enclosed;
        j.reason = closedText;
        if (r.otherPoints > 0) {
            std::string pockets = cellsText(r.otherPoints, cell) + " of free space apart from it, closed in the host, " +
                                  (r.otherPoints == 1 ? "is" : "are") + " counted too";
            j.reason += "; " + pockets + fewCells(r.otherPoints);
            j.warnings.push_back(name + "the volume holds " + cellsText(r.otherPoints, cell) +
                                 " of free space closed in the host apart from the guests' region");
        }
        return;
    }
    j.status = fixedRange ? Status::FixedBox : Status::Escaped;
    if (r.otherOpenPoints > 0)
        j.reason = "free space not connected to the guests reaches the faces of the range: " +
                   cellsText(r.otherOpenPoints, cell) + " of it, " + volumeText(r.otherPoints * cell) +
                   " apart from the guests in all, is counted too" + fewCells(r.otherOpenPoints);
    else
        j.reason = "free space apart from the guests' region, closed in the host, is counted too: " +
                   cellsText(r.otherPoints, cell) + ", more than " + volumeText(100 * SLIVER_FRACTION) +
                   "% of the region" + fewCells(r.otherPoints);
}

// Rule 5: an enclosed region that the clipping sphere bounds is the clip's
// cavity, not the host's: it would go on beyond the sphere.
void judgeClip(ViewJudgement& j, const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles) {
    if (j.status != Status::Enclosed || !clipCutsRegion(view, j.region.runs, atoms, guestCircles)) return;
    j.status = Status::Clipped;
    j.reason = "the guests' free region is closed by the clipping sphere: it goes on beyond the sphere, so the volume "
               "is the part of the free space that the sphere holds";
}

}  // namespace

ViewJudgement judgeView(const CountedView& view, const std::vector<CountedAtom>& atoms, bool fixedRange,
                        bool guestCircles) {
    ViewJudgement j;
    bool outlined = false;
    for (const CountedPlane& p : view.planes) outlined = outlined || p.outlined;
    if (!fixedRange && !outlined) {
        j.status = Status::NotReached;
        j.reason = "no host circle was traced: the volume is the first range box";
        return j;
    }
    j.region = floodFromGuests(view, atoms, true, true);
    if (!j.region.seeded) {
        j.status = fixedRange ? Status::FixedBox : Status::NotReached;
        j.reason = "no counted free point lies within reach of a guest";
        return j;
    }
    if (j.region.touchesFaces && fixedRange) {
        j.status = Status::OpenHost;
        j.reason = "the guests' free region reaches the faces of the fixed box";
        return j;
    }
    if (j.region.touchesFaces) {
        // Where the range stopped: does the region close a little beyond it?
        ExtendedRegion beyond = extendBeyondRange(view, atoms, guestCircles, EXTENSION_STEPS);
        j.beyondRangeVolume = beyond.beyondRange * view.cell();
        bool sliver = beyond.closed && beyond.beyondRange <= SLIVER_FRACTION * beyond.points;
        if (!sliver) {
            j.status = Status::Escaped;
            j.reason = beyond.closed ? "the range stops short of the wall: " + volumeText(j.beyondRangeVolume) +
                                           " of the guests' free region lies beyond it"
                                     : "the guests' free region reaches the faces of the range: it is not closed";
            return j;
        }
        j.region = floodFromGuests(view, atoms, false, true);  // the whole region, for the space apart from it
        std::string closed = beyond.beyondRange == 0
                                 ? "the guests' free region is closed; it touches the range's faces, nothing lies beyond"
                                 : "the guests' free region is closed just beyond the range, which cut off " +
                                       volumeText(j.beyondRangeVolume) + " of it";
        judgeOtherSpace(j, view, fixedRange, closed);
        if (j.status == Status::Enclosed && beyond.beyondRange > 0)
            j.warnings.insert(j.warnings.begin(), "view " + std::to_string(view.selector) + ": " + closed);
        judgeClip(j, view, atoms, guestCircles);
        return j;
    }
    judgeOtherSpace(j, view, fixedRange, "the guests' free region is closed inside the range");
    judgeClip(j, view, atoms, guestCircles);
    return j;
}

}  // namespace report
