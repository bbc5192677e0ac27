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

    // Every section a pass-through (the factory setting).
    static Filters passThroughFilters();
    static Section passThroughSection (uint32_t index);

    // False (and the state unchanged) when the file is missing or not a valid state.
    bool loadFrom (const juce::File& file);
    bool saveTo (const juce::File& file) const;

    juce::var toVar() const;
    bool fromVar (const juce::var& value);
};

bool operator== (const SimulatedLoudspeakerState& a, const SimulatedLoudspeakerState& b);
