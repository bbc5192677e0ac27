#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What `list` and `info` print about a loudspeaker: one line of text, or a
// JSON object with exactly the keys port, name, firmware, compatible, slots
// and current.
class CliListing
{
public:
    struct Entry
    {
        juce::String port;
        juce::String name;
        juce::String firmware; // the version text as received
        bool compatible = false;
        juce::StringArray slots;        // the names of slots 1 to 4
        std::optional<int> currentSlot; // -1 for the factory setting, 0 to 3 for slots 1 to 4
    };

    static juce::var toJson (const Entry& entry);
    static juce::var toJson (const juce::Array<Entry>& entries);

    // port, name, firmware, the four slot names and the current slot, two spaces apart;
    // texts that could be mistaken for several words are quoted.
    static juce::String toLine (const Entry& entry);
};
