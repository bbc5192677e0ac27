#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The check a firmware image passes before it is programmed: Intel HEX whose
// every record is well formed with a correct checksum, which ends with an end
// record, and whose data lies inside the ATmega32U4's application flash (the
// 32 KiB flash less the 4 KiB bootloader at its top).
class IntelHexImage
{
public:
    static constexpr uint32_t applicationFlashBytes = 0x7000;

    // What is wrong with the image, in a few words; nothing when it is fine.
    static std::optional<juce::String> findFault (const char* data, size_t size);
};
