// Fuzz target: the control-file reader on arbitrary bytes, from a file and
// from memory. Checks that it stays inside its arrays, that what it keeps
// fits the capacities, and that both readings fill the same values.
#include <cstring>
#include <memory>

#include "fuzz/harness.h"
#include "input/readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::writeInput("ovira.cnt", data, size);
    Model& m = fuzz::freshModel();
    fuzz::require(readControlFile(m, "ovira.cnt") == 1);
    if (!runFailed(m)) {
        fuzz::require(m.usedCount <= MAX_USED && m.bondCount <= MAX_BONDS &&
                      m.guestCount <= MAX_GUESTS);
        fuzz::require(std::memchr(m.title, '\0', TITLE_SIZE) != nullptr);
        fuzz::require(std::strpbrk(m.title, "\r\n") == nullptr);
        fuzz::require(m.drawScale != 0.0);
        for (int pen : m.penTable) fuzz::require(pen != 0);
    }
    static Model* fromText = new Model();
    fromText->~Model();
    Model& t = *new (fromText) Model();
    fuzz::require(readControlText(t, reinterpret_cast<const char*>(data), size) == 1);
    fuzz::require(t.fatal == m.fatal);
    fuzz::require(std::memcmp(static_cast<ControlParameters*>(&t), static_cast<ControlParameters*>(&m),
                              sizeof(ControlParameters)) == 0);
    fuzz::require(std::memcmp(t.guestFlag, m.guestFlag, sizeof m.guestFlag) == 0);
    fuzz::closeStreams(m);
    return 0;
}
