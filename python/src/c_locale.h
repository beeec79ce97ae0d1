// The "C" locale while the engine and the companions read and print
// numbers: a Python program may have set another one (locale.setlocale),
// under which strtod and printf would take a decimal comma. The guard sets
// it for the calling thread only, for its own life; threads that the engine
// starts use the process's locale, so a run is kept on the calling thread
// when that locale's decimal point is not '.'.
#pragma once

#include <clocale>
#include <langinfo.h>  // nl_langinfo_l, RADIXCHAR
#include <locale.h>    // newlocale, uselocale (POSIX)

#include <cstring>

namespace binding {

class CLocale {
public:
    CLocale() : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
        if (c_) previous_ = uselocale(c_);
    }
    ~CLocale() {
        if (!c_) return;
        uselocale(previous_);
        freelocale(c_);
    }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    locale_t c_;
    locale_t previous_ = static_cast<locale_t>(0);
};

// The decimal point of the process's numeric locale (not this thread's) is '.'.
inline bool processDecimalPointIsDot() {
    const char* name = std::setlocale(LC_NUMERIC, nullptr);
    if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return true;
    locale_t numeric = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (!numeric) return false;
    bool dot = std::strcmp(nl_langinfo_l(RADIXCHAR, numeric), ".") == 0;
    freelocale(numeric);
    return dot;
}

// The engine's thread count for a run asked with `threads` (0: the
// engine's choice): one when its own threads would print with another
// decimal point.
inline int engineThreads(int threads) { return processDecimalPointIsDot() ? threads : 1; }

}  // namespace binding
