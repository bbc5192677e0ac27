#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

// The names a loudspeaker sent whose bytes are not valid UTF-8, by the text
// shown for them, so that a name sent back unchanged (a slot stored again under
// its name) goes with the bytes it came with. Part of one loudspeaker's state.
class ReceivedNames
{
public:
    // Remembers the bytes when the text is not exactly them.
    void remember (const juce::String& text, const std::string& bytes);
    std::optional<std::string> bytesOf (const juce::String& text) const;

private:
    static constexpr size_t maxNames = 16;
    std::map<juce::String, std::string> names;
};
