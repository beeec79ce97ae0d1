// The 3-D map of the counted region and the viewer scripts (--map), and the
// section viewer page (--html), written into a finished run folder after its
// ovira.json. Each returns an exit status (0 written, 1 failed, with the
// message already printed) and never leaves half a file.
#pragma once

#include <string>
#include <vector>

#include "report/counted_points.h"
#include "report/map_scripts.h"
#include "report/report.h"

namespace report {

// For a run read by reportRun (report.runDir) with the counted points it
// gave, so that neither the run is read nor its engine run a second time.
// A run whose checked run capped it (report.capFromRecord) gets its
// windows in the PQR and the scripts, and a warning: its maps are the
// counted region, which runs on through the windows.
int writeVoidMaps(const Report& report, const CountedPoints& counted, const std::string& format);  // cube, ccp4 or dx
int writeViewer(const Report& report, const CountedPoints& counted);

// A finished run and its counted points, from one run of its inputs whose
// bytes are the folder's outputs. Throws companion::Failure for a fatal
// run, a run without area sampling, or outputs that the inputs no longer
// give (and for what reportRun refuses).
struct CheckedRun {
    Report report;
    CountedPoints counted;
};
// circles false leaves the planes' circles out of the counted points.
CheckedRun readCheckedRun(const std::string& runDir, bool circles);
void checkRun(const Report& report, const CountedPoints& counted);

// Writes into `dir` the map of every view of `counted` (mapFileNames), its
// atoms and the scene's windows as ovira-atoms.pqr, and ovira-view.pml and
// ovira-view.cxc. scene.views give each view's volume, status and whether
// its planes hold a capped region (its map then covers only the region's
// box: report/map_files.h), in counted's order; their file names
// are set here. Every map is laid out (its size checked) before the first
// is written, each file written whole. Throws companion::Failure; returns
// the names written.
std::vector<std::string> writeMapFiles(const std::string& dir, const CountedPoints& counted, MapScene scene,
                                       const std::string& format);

// The map files of a run: ovira-void.<format> for a run of one view,
// ovira-void-view<N>.<format> for each view of a run of all three.
std::vector<std::string> mapFileNames(const CountedPoints& counted, const std::string& format);

}  // namespace report
