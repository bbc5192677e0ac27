#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What `list` and `info` print about a loudspeaker: one line of text, or a
// JSON object with exactly the keys port, name, firmware, compatible, slots
// and current. And what an action's --json says of each loudspeaker: an
// object with exactly the keys port, name, ok and message.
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

    struct Outcome
    {
        juce::String port;
        std::optional<juce::String> name; // null in JSON while the loudspeaker has not told it
        bool ok = false;
        juce::String message; // what the text output says of it, its lines joined by line breaks
    };

    static juce::var toJson (const Outcome& outcome);
    static juce::var toJson (const juce::Array<Outcome>& outcomes);

    // A box's text on one line: errors are one line each.
    static juce::String oneLine (const juce::String& text);

    // port, name, firmware, the four slot names and the current slot, two spaces apart;
    // texts that could be mistaken for several words are quoted.
    static juce::String toLine (const Entry& entry);
};
