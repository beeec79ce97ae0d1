// The fixed text of a drawing, for tests that compare whole drawings:
// defined in drawing_test.cpp, where the prolog is checked line by line.
#pragma once

#include <string>

namespace output_text {

// The header and prolog with the bounding-box, scale and origin lines given
// whole, each without its newline.
std::string expectedProlog(const std::string& boxLine, const std::string& scaleLine,
                           const std::string& originLine);
std::string expectedTrailer();

}  // namespace output_text
