#include "base/Log.h"
#include "device/LoudspeakerOperations.h"
#include "gui/DeviceComponent.h"
#include "gui/Dialogs.h"
#include "gui/TextInputComponent.h"

void DeviceComponent::switch_profile (int slot, std::function<void()> afterwards)
{
    // A loudspeaker the user has muted stays muted, as its button shows.
    const bool stayMuted = mutedByUser;

    runOnSession ([slot, stayMuted] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.switchSlot (slot, stayMuted, std::move (done)); },
                  [this, slot, afterwards = std::move (afterwards)] (const Result&)
                  {
                      const auto current = session->getState().currentSlot;

                      // A switch the loudspeaker did not take: the box shows the slot it is on.
                      if (current != slot)
                      {
                          if (current.has_value())
                              showCurrentSlot (*current);
                          return;
                      }
                      if (afterwards != nullptr)
                          afterwards();
                  });
}

void DeviceComponent::store_profile (int slot)
{
    const auto name = comboBoxProfiles.getText();
    runOnSession ([slot, name] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.store (slot, name, std::move (done)); });
}

void DeviceComponent::clear_all_profiles()
{
    const juce::Component::SafePointer<DeviceComponent> self (this);
    if (! Dialogs::get().confirmOkCancel ("Format Memory",
                                          "This operation will clear all profiles on your loudspeaker. Are you sure you want to continue?")
        || self == nullptr)
        return;

    runOnSession ([] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.format (std::move (done)); },
                  [this, namesBefore = shownSlotNames()] (const Result& result)
                  {
                      // The format command went through when the names changed, even if
                      // reading them back failed: the box is emptied and holds what was read.
                      const auto names = session->getState().slotNames;
                      if (! result.succeeded && names == namesBefore)
                          return;

                      comboBoxProfiles.clear (juce::sendNotificationAsync);
                      showSlotNames (names);
                  });
}

void DeviceComponent::rename_loudspeaker()
{
    if (renaming)
        return;

    renaming = true;

    const juce::Component::SafePointer<DeviceComponent> self (this);
    const bool confirmed = Dialogs::get().confirmYesNo ("Changing loudpseaker name", "Are you sure that you want to change the loudspeaker name?");
    if (self == nullptr)
        return;

    if (! confirmed)
    {
        showName (getDisplayName());
        renaming = false;
        return;
    }

    // `renaming` stays set until the name is stored: the row is disabled
    // meanwhile, which takes the focus and must not start a second renaming.
    const auto name = textEditorName.getText();
    runOnSession ([name] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.renameLoudspeaker (name, std::move (done)); },
                  [this] (const Result&)
                  {
                      // What the loudspeaker keeps, which a long name is cut to.
                      showName (session->getState().name);
                      renaming = false;
                  });
}

void DeviceComponent::rename_profile()
{
    // Only a named slot can be renamed: "Factory EQ" and an empty selection
    // have no place among the slot names.
    const int selectedId = comboBoxProfiles.getSelectedId();
    const int index = slotOf (selectedId).value_or (-1);
    if (! juce::isPositiveAndBelow (index, shownSlotNames().size()))
        return;

    const juce::Component::SafePointer<DeviceComponent> self (this);
    const auto entered = TextInputComponent::askForText ("Rename Profile",
                                                         "Rename the current profile:",
                                                         comboBoxProfiles.getText(),
                                                         this);
    if (self == nullptr || ! entered.has_value())
        return;

    runOnSession ([index, name = *entered] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.renameSlot (index, name, std::move (done)); },
                  [this, selectedId] (const Result& result)
                  {
                      // The loudspeaker did not store the name (or is gone): nothing more is sent.
                      if (! result.succeeded)
                          return;

                      // The asynchronous notification switches the loudspeaker to the slot again
                      // once the name is stored.
                      comboBoxProfiles.clear (juce::sendNotificationAsync);
                      showSlotNames (session->getState().slotNames);
                      comboBoxProfiles.setSelectedId (selectedId, juce::dontSendNotification);
                  });
}
