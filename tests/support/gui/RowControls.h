#pragma once

#include "gui/DeviceComponent.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// A control of a device row, found by its component ID; null when the row
// has none of that kind.
template <class Control>
Control* findControl (const DeviceComponent& row, const char* id)
{
    return dynamic_cast<Control*> (row.findChildWithID (id));
}

// The same for a control the row must have: a missing one fails the test with its ID.
template <class Control>
Control& control (const DeviceComponent& row, const char* id)
{
    if (auto* found = findControl<Control> (row, id))
        return *found;

    ADD_FAILURE() << "the row has no control \"" << id << "\" of the kind asked for";
    throw std::logic_error (std::string ("no row control ") + id);
}

// The row's controls by what they are.
inline juce::GroupComponent& frameOf (const DeviceComponent& row) { return control<juce::GroupComponent> (row, "groupDevice"); }
inline juce::TextEditor& nameEditorOf (const DeviceComponent& row) { return control<juce::TextEditor> (row, "textEditorName"); }
inline juce::TextButton& muteButtonOf (const DeviceComponent& row) { return control<juce::TextButton> (row, "textButtonMute"); }
inline MyComboBox& profileBoxOf (const DeviceComponent& row) { return control<MyComboBox> (row, "comboBoxProfiles"); }
inline juce::ToggleButton& linkButtonOf (const DeviceComponent& row) { return control<juce::ToggleButton> (row, "toggleButtonLink"); }
inline juce::TextButton& uploadButtonOf (const DeviceComponent& row) { return control<juce::TextButton> (row, "textButtonUpload"); }
inline juce::TextButton& clearAllButtonOf (const DeviceComponent& row) { return control<juce::TextButton> (row, "textButtonClearAllProfiles"); }
inline juce::TextButton& footswitchButtonOf (const DeviceComponent& row) { return control<juce::TextButton> (row, "textButtonFootswitch"); }
inline juce::TextButton& firmwareButtonOf (const DeviceComponent& row) { return control<juce::TextButton> (row, "textButtonUpdateFirmware"); }
inline juce::Label& noSlotNamesLabelOf (const DeviceComponent& row) { return control<juce::Label> (row, "labelNoSlotNames"); }
// Only while the row's port cannot be opened.
inline juce::Label& accessProblemLabelOf (const DeviceComponent& row) { return control<juce::Label> (row, "labelAccessProblem"); }
inline juce::TextButton& retryButtonOf (const DeviceComponent& row) { return control<juce::TextButton> (row, "textButtonRetry"); }

// Gives the row a new session on its port (the old one closes the port
// first); connected again, the row shows the loudspeaker as read afresh.
inline void renewSession (DeviceComponent& row)
{
    row.setSession (std::make_shared<LoudspeakerSession> (row.getPortName()));
}

// The slot names of the row's loudspeaker as its session holds them, which
// the profile box shows (the unnamed ones left out).
inline juce::StringArray slotNamesOf (DeviceComponent& row)
{
    return row.getSession()->getState().slotNames;
}
