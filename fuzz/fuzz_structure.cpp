// Fuzz target: the structure-file reader on arbitrary bytes. Checks the slot
// limit, the names it keeps and their colour codes.
#include <csetjmp>
#include <cstring>

#include "fuzz/harness.h"
#include "input/readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::writeInput("ovira.dat", data, size);
    Model& m = fuzz::freshModel();
    if (setjmp(fuzz::fatalJump()) == 0) {
        fuzz::require(readStructureFile(m, "ovira.dat") == 1);
        fuzz::require(m.atomCount >= 0 && m.atomCount < MAX_ATOMS);
        for (int i = 0; i < m.atomCount; ++i) {
            fuzz::require(std::memchr(m.atomName[i], '\0', ATOM_NAME_SIZE) != nullptr);
            int color = elementColor(m.atomName[i]);
            fuzz::require(color >= 0 && color <= 5);
        }
    }
    fuzz::closeStreams(m);
    return 0;
}
