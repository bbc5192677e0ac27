#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// The one way bytes from outside (files, ports, archives) become juce::String.
// JUCE builds strings from raw bytes without checking them, and later walks
// them by their lead bytes: an overlong or truncated sequence then makes it
// copy or read past the end of the string. Nothing unchecked gets that far.
//
// Strict UTF-8 means: no overlong forms, no surrogates (U+D800..U+DFFF), no
// truncated sequences and nothing above U+10FFFF.
class Utf8Text
{
public:
    // True when every byte of `data` belongs to a strict UTF-8 sequence.
    static bool isValid (const char* data, size_t size);

    // The text before the first zero byte, when all of it is strict UTF-8 (a
    // leading byte order mark is dropped); nothing otherwise.
    static std::optional<juce::String> decodeStrict (const char* data, size_t size);

    // Always text: each invalid sequence becomes U+FFFD and a zero byte ends it.
    static juce::String decodeLenient (const char* data, size_t size);
    static juce::String decodeLenient (const std::string& bytes);

    // The length of the strict sequence at data[0], or 0 when none starts there.
    static size_t sequenceLength (const unsigned char* data, size_t available);
};
