// A run's views judged again with a cap: where the exact run's guests'
// region is not closed by the host's atoms alone, the windows are closed
// (at their bottlenecks, or where a large probe from far away stops) and the
// capped cavity is measured on each view's own counted points. A view the
// atoms close keeps its status and its volume, bit for bit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/capped.h"
#include "hosts/outside.h"
#include "hosts/windows.h"
#include "report/counted_points.h"
#include "report/view_status.h"

namespace hosts {

// The large probe for molecules: wider than the portals of the common
// macrocyclic hosts (cucurbit[8]uril's 6.9 Å across, gamma-cyclodextrin's
// wide rim about 8 Å), so that it closes them, and narrow enough to fill
// a binding cleft of a few ångströms' depth.
constexpr double DEFAULT_LARGE_PROBE = 5.0;

// The large probe's centres lie on a grid of twice the run's step, or of
// the step itself where twice it would be coarser than this.
constexpr double OUTSIDE_GRID = 0.2;

enum class CapMode { None, LargeProbe, Windows };

struct CapSettings {
    CapMode mode = CapMode::None;
    double largeProbe = DEFAULT_LARGE_PROBE;
    // A crystal's block of atoms around the guests reaches this far (0: a
    // molecule); its outside is no outside of the crystal.
    double blockRadius = 0;
};
const char* capModeName(CapMode mode);  // "none", "probe", "windows"
std::string measuredHow(const CapSettings& settings);  // how a capped volume is measured, one line

struct CappedViewOutcome {
    report::Status status = report::Status::NotCounted;
    double volume = 0;              // the capped volume (points × step³) when capped, or the pocket's (pocket set)
    bool pocket = false;            // a pocket whose dent was measured: volume and region are its
    std::vector<int> windows;       // the windows whose caps close it (indices into CapOutcome::windows)
    std::vector<RegionRun> region;  // capped (or a measured pocket): the region's points on the view's grid
    std::string reason;
};

struct CapOutcome {
    bool applied = false;           // some view was judged with the cap
    std::vector<Window> windows;    // the listed ones, then the crevices; rim: 0-based atom indices of the run
    double includedSphere = 0;      // diameter of the largest sphere in the guests' basin
    std::vector<CappedViewOutcome> views;  // one per view of the counted points
    std::string how;                // how the capped volume was measured, one line
    // With the large probe: what it covers (for the surfaces of the capped
    // regions and pockets), and its centres' grid spacing.
    std::shared_ptr<const Outside> outside;
    double outsideSpacing = 0;
    size_t listedWindows() const { return listedCount(windows); }  // the leading ones of `windows`; the rest are crevices
};

// Called once the views' verdicts and regions are known (their `windows`
// lists aside), with the outside and its spacing when the large probe made
// them: with the large probe, while the windows are still sought, on
// another thread.
using RegionsSettled = std::function<void(const std::vector<CappedViewOutcome>& views, const Outside* outside, double spacing)>;

// Throws companion::Failure when the large probe finds no outside around
// the guests' region. `exact` holds each view's status by the exact run.
CapOutcome capRun(const report::CountedPoints& counted, const std::vector<report::Status>& exact, const CapSettings& settings,
                  double probe, const std::string& file, const RegionsSettled& settled = {});

}  // namespace hosts
