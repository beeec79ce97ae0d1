// Fuzz target: the radius table reader of ovira-prep (--radii FILE). A
// Failure is the answer to bad input; a table it gives holds radii above 0
// and below 100 only.
#include <cstdint>
#include <string>

#include "companion/tool.h"
#include "prep/radii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        prep::RadiusTable table = prep::radiusTableFromText(text, "fuzz.txt");
        if (table.byElement.empty()) __builtin_trap();
        for (const auto& [element, radius] : table.byElement)
            if (!(radius > 0 && radius < 100) || element.empty()) __builtin_trap();
    } catch (const companion::Failure&) {
    }
    return 0;
}
