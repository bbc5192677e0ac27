#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The encrypted ".bin" form of a sound profile file: a 16-byte CBC IV followed
// by the JSON text, PKCS #7 padded and encrypted with AES-256-CBC under the
// built-in key. Read only; the program never writes containers.
class ProfileContainer
{
public:
    static constexpr size_t ivSize = 16;
    static constexpr size_t keySize = 32;
    // Larger files are refused; a profile file is a few kilobytes.
    static constexpr juce::int64 maxFileBytes = 8 * 1024 * 1024;

    // The JSON text of a container file; nothing when the file cannot be
    // loaded or decrypted (too short, wrong length, bad padding, not UTF-8).
    static std::optional<juce::String> readText (const juce::File& file);

    // The same for the bytes of a container.
    static std::optional<juce::String> decrypt (const void* data, size_t size);
};
