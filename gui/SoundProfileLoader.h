#pragma once

#include "profiles/SonaworksProfileReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Puts what SonaworksProfileReader read into a device row's profile list and
// the chooser's profile box, and shows the reader's warning.
class SoundProfileLoader
{
public:
    // Reads the file at `path` and applies the result.
    static void load (const juce::String& path,
                      juce::OwnedArray<SonaworksProfile>& profiles,
                      juce::ComboBox& profileBox);

    // The list and the box stay as they were when the result does not replace
    // them; otherwise both are emptied and refilled. Selections are sent
    // asynchronously, so the box's listener hears once, after all is in place.
    static void apply (SonaworksProfileReader::Result& result,
                       juce::OwnedArray<SonaworksProfile>& profiles,
                       juce::ComboBox& profileBox);
};
