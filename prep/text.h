// Numbers as ovira-prep prints them in its messages and folder names.
#pragma once

#include <cstdio>
#include <string>

namespace prep {

// The shortest usual form (%g): steps, "step-0.05".
inline std::string shortText(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// `decimals` decimals (%.*f): volumes, radii, distances.
inline std::string fixedText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace prep
