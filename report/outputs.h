// The files ovira-report writes into a run folder, and their removal after
// a report that failed: what an earlier report wrote must not stand beside
// a run that it no longer describes.
#pragma once

#include <string>
#include <vector>

namespace report {

// A name that some report writes: ovira.json, ovira-view<N>.svg and .png,
// ovira-areas.svg, the maps ovira-void[-view<N>].cube, .ccp4 and .dx,
// ovira-atoms.pqr, ovira-view.pml, ovira-view.cxc, ovira.html.
bool isReportOutput(const std::string& name);

// Removes from RUN_DIR every report file but those named in `keep`, in a
// folder that holds a run (its ovira.cnt or ovira.log) only; returns the
// names removed, in name order. Never fails: a file that cannot be removed
// stays and is not named.
std::vector<std::string> removeReportOutputs(const std::string& runDir, const std::vector<std::string>& keep);

}  // namespace report
