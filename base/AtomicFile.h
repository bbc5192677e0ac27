#pragma once

#include <juce_core/juce_core.h>

// Replaces a file's content as one step: the bytes go to a temporary file in
// the same folder, are flushed to the disk, and the temporary file is renamed
// over the old one. A crash or a full disk leaves the old file or the new one,
// never a part. The folder is created when it is missing.
class AtomicFile
{
public:
    // False (and the old file untouched) when any step failed; `error` says which.
    static bool write (const juce::File& file, const void* data, size_t size, juce::String* error = nullptr);
    static bool write (const juce::File& file, const juce::String& text, juce::String* error = nullptr);
};
