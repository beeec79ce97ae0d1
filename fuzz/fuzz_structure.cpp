// Fuzz target: the structure-file reader on arbitrary bytes, from a file and
// from memory. Checks the slot limit, the names it keeps and their colour
// codes, and that both readings fill the same atom table.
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
    fuzz::require(readStructureFile(m, "ovira.dat") == 1);
    fuzz::require(m.atomCount >= 0 && m.atomCount <= MAX_ATOMS);
    fuzz::require(m.atomCount < MAX_ATOMS || m.fatal == Fatal::TooManyAtoms);
    for (int i = 0; i < m.atomCount; ++i) {
        fuzz::require(std::memchr(m.atomName[i], '\0', ATOM_NAME_SIZE) != nullptr);
        int color = elementColor(m.atomName[i]);
        fuzz::require(color >= 0 && color <= 5);
    }
    static Model* fromText = new Model();
    fromText->~Model();
    Model& t = *new (fromText) Model();
    fuzz::require(readStructureText(t, reinterpret_cast<const char*>(data), size) == 1);
    fuzz::require(t.fatal == m.fatal);
    fuzz::require(std::memcmp(static_cast<AtomTable*>(&t), static_cast<AtomTable*>(&m), sizeof(AtomTable)) == 0);
    fuzz::closeStreams(m);
    return 0;
}
