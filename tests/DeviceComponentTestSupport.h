#pragma once

#include "device/DeviceComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What the device-row tests need around a row: a list that records being
// disabled and enabled, and a listener that records the row's reports.

struct RecordingList : public juce::Component
{
    std::vector<bool> enablementChanges;
    void enablementChanged() override { enablementChanges.push_back (isEnabled()); }
};

struct RecordingListener : public DeviceComponent::Listener
{
    juce::StringArray calls;
    void deviceLinkStatusChanged (DeviceComponent*) override { calls.add ("link"); }
    void deviceProfileChanged (DeviceComponent*) override { calls.add ("profile"); }
    void deviceMuteChanged (DeviceComponent*) override { calls.add ("mute"); }
    void deviceFirmwareUpdate (DeviceComponent*) override { calls.add ("firmware"); }
};

// The ids and texts of a combo box's entries, as "id:text" strings.
inline juce::StringArray entriesOf (const juce::ComboBox& box)
{
    juce::StringArray entries;
    for (int i = 0; i < box.getNumItems(); ++i)
        entries.add (juce::String (box.getItemId (i)) + ":" + box.getItemText (i));
    return entries;
}

// A mouse release on the profile box, with or without the command modifier.
inline void releaseMouseOn (MyComboBox& box, bool commandDown)
{
    const auto mods = commandDown ? juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier)
                                  : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> position (5.0f, 5.0f);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(),
                                 position,
                                 mods,
                                 0.0f,
                                 0.0f,
                                 0.0f,
                                 0.0f,
                                 0.0f,
                                 &box,
                                 &box,
                                 now,
                                 position,
                                 now,
                                 1,
                                 false);
    box.mouseDown (down);
    box.mouseUp (down);
}

// PLACEHOLDER-SIM: adapter over the simulated loudspeaker, filled in once it lands.
