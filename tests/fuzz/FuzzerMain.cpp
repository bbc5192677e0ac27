// The libFuzzer entry of one target, chosen when compiling (FUZZ_TARGET).
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return FuzzTargets::FUZZ_TARGET (data, size);
}
