#include "app/Dialogs.h"
#include "app/Log.h"
#include "app/TextInputComponent.h"
#include "device/DeviceComponent.h"
#include "device/LoudspeakerOperations.h"

void DeviceComponent::switch_profile (int slot)
{
    setListEnabled (false);

    auto state = operationState();
    // A loudspeaker the user has muted stays muted, as its button shows.
    const auto result = LoudspeakerOperations::switchSlot (link(), state, slot, textButtonMute.getToggleState());
    if (state.currentSlot.has_value())
        current_profile = *state.currentSlot;
    showNotices (result);

    setListEnabled (true);
}

void DeviceComponent::store_profile (int slot)
{
    showNotices (LoudspeakerOperations::store (link(), slot, comboBoxProfiles.getText()));
}

void DeviceComponent::clear_all_profiles()
{
    const BusyScope busy (*this);
    if (! Dialogs::get().confirmOkCancel ("Format Memory",
                                          "This operation will clear all profiles on your loudspeaker. Are you sure you want to continue?"))
        return;

    setListEnabled (false);

    auto state = operationState();
    const auto result = LoudspeakerOperations::format (link(), state);
    if (result.succeeded)
    {
        // The format command went through: the box is emptied and holds what was read back.
        comboBoxProfiles.clear (juce::sendNotificationAsync);
        profile_names = state.slotNames;
        if (state.slotNames.size() == 4)
            fillProfileBox();
    }
    showNotices (result);

    setListEnabled (true);
}

void DeviceComponent::rename_loudspeaker()
{
    const BusyScope busy (*this);
    if (renaming)
        return;

    renaming = true;

    if (! Dialogs::get().confirmYesNo ("Changing loudpseaker name", "Are you sure that you want to change the loudspeaker name?"))
    {
        textEditorName.setText (device_name, false);
        renaming = false;
        return;
    }

    auto state = operationState();
    const auto result = LoudspeakerOperations::renameLoudspeaker (link(), state, textEditorName.getText());
    device_name = state.name;
    showNotices (result);

    renaming = false;
}

void DeviceComponent::rename_profile()
{
    const BusyScope busy (*this);
    // Only a named slot can be renamed: "Factory EQ" and an empty selection
    // have no place in profile_names.
    const int selectedId = comboBoxProfiles.getSelectedId();
    const int index = selectedId - 2;
    if (! juce::isPositiveAndBelow (index, profile_names.size()))
        return;

    const auto entered = TextInputComponent::askForText ("Rename Profile",
                                                         "Rename the current profile:",
                                                         comboBoxProfiles.getText(),
                                                         this);
    if (! entered.has_value())
        return;

    auto state = operationState();
    const auto result = LoudspeakerOperations::renameSlot (link(), state, index, *entered);
    profile_names = state.slotNames;

    // The asynchronous notification switches the loudspeaker to the slot again
    // once the name is stored.
    comboBoxProfiles.clear (juce::sendNotificationAsync);
    fillProfileBox();
    comboBoxProfiles.setSelectedId (selectedId, juce::dontSendNotification);
    showNotices (result);
}
