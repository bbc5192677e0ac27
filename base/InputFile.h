#pragma once

#include <juce_core/juce_core.h>

#include <variant>

// Reads a file that a user or a configuration names (profiles, firmware
// packages, settings) whole into memory, but only a regular file and only up to
// a limit. A device node, a FIFO or a link to one is refused without blocking
// and without reading from it; the limit counts the bytes actually read, so a
// file that grows while it is read is still cut off.
class InputFile
{
public:
    enum class Refusal
    {
        missing,    // no such file
        notRegular, // a directory, device, FIFO or socket (also behind a link)
        tooLarge,   // more than the limit
        unreadable  // no permission, or a read failed
    };

    using Result = std::variant<juce::MemoryBlock, Refusal>;

    static Result read (const juce::File& file, size_t maxBytes);

    // "not a regular file", "too large", ... for log lines.
    static const char* describe (Refusal refusal);
};
