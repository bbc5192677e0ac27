/*
 * Maps the text shown for a received name to its original bytes, holding at most maxNames entries.
 */
#include "device/ReceivedNames.h"

void ReceivedNames::remember (const juce::String& text, const std::string& bytes)
{
    if (text.toStdString() == bytes)
        return;

    // When the map is full, a new text evicts the entry that sorts first; an existing text is
    // overwritten without evicting anything.
    if (names.size() >= maxNames && names.find (text) == names.end())
        names.erase (names.begin());
    names[text] = bytes;
}

std::optional<std::string> ReceivedNames::bytesOf (const juce::String& text) const
{
    const auto found = names.find (text);
    return found != names.end() ? std::optional<std::string> (found->second) : std::nullopt;
}
