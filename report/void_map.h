// The 3-D map of the counted region and the viewer scripts (--map), and the
// section viewer page (--html), written into a finished run folder after its
// ovira.json. Each returns an exit status (0 written, 1 failed, with the
// message already printed) and never leaves half a file.
#pragma once

#include <string>

namespace report {

int writeVoidMaps(const std::string& runDir, const std::string& format);  // cube, ccp4 or dx
int writeViewer(const std::string& runDir);

}  // namespace report
