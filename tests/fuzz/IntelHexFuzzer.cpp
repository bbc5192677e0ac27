/*
 * Fuzzes the Intel HEX fault check; its result is ignored.
 */
#include "device/IntelHexImage.h"
#include "tests/fuzz/FuzzTargets.h"

#include <vector>

int FuzzTargets::intelHex (const uint8_t* data, size_t size)
{
    // The bytes are copied into their own allocation, so reads past the end show.
    const std::vector<char> image (data, data + size);
    IntelHexImage::findFault (image.data(), image.size());
    return 0;
}
