/*
 * Moves a reader result into a profile list and its combo box, keeping the box's item ids aligned
 * with the list, and shows the reader's failure text as a warning.
 */
#include "gui/SoundProfileLoader.h"

#include "gui/Dialogs.h"

void SoundProfileLoader::load (const juce::String& path,
                               juce::OwnedArray<SonaworksProfile>& profiles,
                               juce::ComboBox& profileBox)
{
    auto result = SonaworksProfileReader::readFile (path);
    apply (result, profiles, profileBox);
}

void SoundProfileLoader::apply (SonaworksProfileReader::Result& result,
                                juce::OwnedArray<SonaworksProfile>& profiles,
                                juce::ComboBox& profileBox)
{
    // The box is emptied without notification and the old profiles are deleted before the swap, so
    // the box never points into a changing list.
    if (result.replacesList)
    {
        profileBox.clear (juce::dontSendNotification);
        profiles.clear();
        profiles.swapWith (result.profiles);

        // Each item is selected as it is added, so the last one ends up selected unless the result
        // names another.
        for (const auto& item : result.items)
        {
            profileBox.addItem (item.text, item.itemId);
            profileBox.setSelectedId (item.itemId, juce::sendNotificationAsync);
        }

        if (result.selectedItemId != 0)
            profileBox.setSelectedId (result.selectedItemId, juce::sendNotificationAsync);
    }

    // A failure is shown even when the list was kept.
    if (result.failure.isNotEmpty())
        Dialogs::get().showMessageAsync (Dialogs::Icon::warning, SonaworksProfileReader::messageTitle, result.failure);
}
