#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

// A setup file: what every loudspeaker of a studio holds, to compare with and
// to restore. One JSON document:
//   {"format": "vireo-trellis-setup", "version": 1, "loudspeakers": [
//     {"name", "port", "firmware", "slots": [four {"name", "lines"}], "current"}]}
// "lines" are a slot's exact "BQD" lines (without line feed), or null when
// they are not known; "current" is 1 to 4, "factory" or null. The window adds
// "linkGroup" (loudspeaker names, the master first; an empty list when none is
// linked). Readers ignore keys they do not know.
struct StudioSetup
{
    static constexpr int slotCount = 4;
    static constexpr size_t maxFileBytes = 1024 * 1024;
    static constexpr int maxLoudspeakers = 64;

    struct Slot
    {
        juce::String name;
        std::optional<std::vector<std::string>> lines;
    };

    struct Loudspeaker
    {
        juce::String name;
        juce::String port;
        juce::String firmware;
        std::array<Slot, slotCount> slots;
        std::optional<int> current; // -1 factory, 0 to 3 for slots 1 to 4
    };

    std::vector<Loudspeaker> loudspeakers;
    // Nothing when the file says nothing about links (trellis-cli writes none).
    std::optional<juce::StringArray> linkGroup;

    juce::String toJsonText() const;

    struct Parsed;

    // Any bytes: strict UTF-8, the JSON parser's limits, every type checked.
    static Parsed parse (const void* data, size_t size);
    // A regular file of at most maxFileBytes.
    static Parsed read (const juce::File& file);
    bool write (const juce::File& file, juce::String* error = nullptr) const;
};

struct StudioSetup::Parsed
{
    std::optional<StudioSetup> setup;
    juce::String error; // one line; empty when `setup` is there
};
