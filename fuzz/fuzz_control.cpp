// Fuzz target: the control-file reader on arbitrary bytes. Checks that it
// stays inside its arrays and that what it keeps fits the capacities.
#include <csetjmp>
#include <cstring>

#include "fuzz/harness.h"
#include "input/readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::writeInput("ovira.cnt", data, size);
    Model& m = fuzz::freshModel();
    if (setjmp(fuzz::fatalJump()) == 0) {
        fuzz::require(readControlFile(m, "ovira.cnt") == 1);
        fuzz::require(m.usedCount <= MAX_USED && m.bondCount <= MAX_BONDS &&
                      m.guestCount <= MAX_GUESTS);
        fuzz::require(std::memchr(m.title, '\0', TITLE_SIZE) != nullptr);
        fuzz::require(std::strpbrk(m.title, "\r\n") == nullptr);
        fuzz::require(m.drawScale != 0.0);
        for (int pen : m.penTable) fuzz::require(pen != 0);
    }
    fuzz::closeStreams(m);
    return 0;
}
