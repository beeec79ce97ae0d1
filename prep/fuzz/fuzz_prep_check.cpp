// Fuzz target: ovira-prep --check on arbitrary bytes, split at the first
// form feed into ovira.cnt and ovira.dat (all of it for both without one).
#include <string>

#include "companion/tool.h"
#include "prep/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t cut = text.find('\f');
    std::string control = cut == std::string::npos ? text : text.substr(0, cut);
    std::string structure = cut == std::string::npos ? text : text.substr(cut + 1);
    try {
        for (const prep::CheckWarning& w : prep::checkRunTexts(control, structure, "ovira.cnt", "ovira.dat"))
            if (w.message.empty()) __builtin_trap();
    } catch (const companion::Failure&) {
    }
    return 0;
}
