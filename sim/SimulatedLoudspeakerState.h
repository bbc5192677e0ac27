#pragma once

#include "sim/SimulatedSection.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>

// What a simulated loudspeaker remembers: its name, the four profile slots,
// the active slot, mute, Zizozor mode and the filter sections, working and
// stored per slot. Saved as JSON so that a demo keeps its settings.
struct SimulatedLoudspeakerState
{
    static constexpr int numSlots = 4;

    using Section = SimulatedSection;
    using Filters = std::array<Section, SimulatedSection::maxSections>;

    SimulatedLoudspeakerState();

    std::string name = "Calix 2";
    std::array<std::string, numSlots> slotNames;
    int activeSlot = -1;
    bool muted = false;
    bool zizozor = false;
    Filters working;
    std::array<Filters, numSlots> stored;

    // The slot names a loudspeaker has from the factory and after a format:
    // "Slot 1" to "Slot 4", so that every slot can be chosen at once.
    static std::array<std::string, numSlots> factorySlotNames();

    // Every section a pass-through (the factory setting).
    static Filters passThroughFilters();
    static Section passThroughSection (uint32_t index);

    // False (and the state unchanged) when the file is missing or not a valid state.
    bool loadFrom (const juce::File& file);
    // The same for the bytes of a state file: strict UTF-8 JSON within the parser's limits.
    bool loadFromBytes (const void* data, size_t size);
    // Written to a temporary file that then replaces the old one, so a crash
    // never leaves half a file.
    bool saveTo (const juce::File& file) const;

    // A state file is a few kilobytes; larger files are not read.
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;

    juce::var toVar() const;
    bool fromVar (const juce::var& value);
};

bool operator== (const SimulatedLoudspeakerState& a, const SimulatedLoudspeakerState& b);
