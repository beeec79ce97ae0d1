// Fuzz target: the cml reader of ovira-prep and the preparation behind it.
#include "prep/fuzz/fuzz_prep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return prepfuzz::importOne(data, size, "fuzz.cml", "cml");
}
