/*
 * Runs the "Upload Profile" flow. It picks a file, loads its profiles into sonaworks_profiles and
 * lets the user choose a profile and channel in a modal dialog. It checks the choice and the
 * selected slot, then runs UploadTask. After success it stores the slot name, reads the names back
 * and unmutes unless the user has muted. Each failure or refusal ends with a warning box, except a
 * task failure, which has already shown why.
 */
#include "app/Dialogs.h"
#include "app/Log.h"
#include "device/CommandProtocol.h"
#include "device/DeviceComponent.h"
#include "device/LoudspeakerOperations.h"
#include "profiles/SoundProfileComponent.h"
#include "profiles/SoundProfileLoader.h"
#include "profiles/UploadTask.h"

namespace
{
constexpr const char* uploadTitle = "Uploading Sound Profile";

void warnUpload (const juce::String& text)
{
    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, uploadTitle, text);
}
} // namespace

void DeviceComponent::load_sonarworks_json (juce::String path, SoundProfileComponent* chooser)
{
    if (chooser != nullptr)
    {
        SoundProfileLoader::load (path, sonaworks_profiles, chooser->getProfileBox());
        return;
    }

    // Without a chooser, the profile entries go into a throwaway box and only sonaworks_profiles
    // keeps the result.
    juce::ComboBox unseen;
    SoundProfileLoader::load (path, sonaworks_profiles, unseen);
}

void DeviceComponent::upload_profile()
{
    const BusyScope busy (*this);
    const auto file = Dialogs::get().chooseFileToOpen ("Select a sound profile...", "*.json, *.bin");
    if (! file.has_value())
        return;

    int profileId = 0;
    int channelId = 0;
    juce::String profileName;

    auto chooser = std::make_unique<SoundProfileComponent> (&profileId, &channelId, &profileName);
    load_sonarworks_json (file->getFullPathName(), chooser.get());
    chooser->setSize (400, 200);
    chooser->profiles = &sonaworks_profiles;

    juce::DialogWindow::LaunchOptions options;
    SoundProfileComponent::setDialogOptions (options, std::move (chooser), this);
    // A dialog result of 0 counts as cancelled. serial is checked after the modal loop, while the
    // row may have lost its link.
    if (Dialogs::get().runModalDialog (options) == 0 || serial == nullptr)
        return;

    printToLog ("sw_profile_id: " + juce::String (profileId) + "\n");
    printToLog ("sw_channel_id: " + juce::String (channelId) + "\n");
    printToLog ("sw_profile_name:" + profileName + "\n");

    const auto refusal = UploadTask::checkChoice (sonaworks_profiles, profileId, channelId);
    if (refusal.isNotEmpty())
    {
        warnUpload (refusal);
        return;
    }

    // The profile goes into the selected slot; "Factory EQ" cannot take one.
    const int slotId = comboBoxProfiles.getSelectedId();
    const int slot = slotId - 2;
    // Ids 2 to 5 become slots 0 to 3, also limited by how many names were read. "Factory EQ" (id
    // 1) gives -1, and no selection (id 0) gives -2; both are refused.
    if (! juce::isPositiveAndBelow (slot, juce::jmin (4, profile_names.size())))
    {
        warnUpload ("A sound profile can only be stored in one of the profile slots 1 to 4. Please select a "
                    "profile slot before you upload a sound profile.");
        return;
    }

    UploadTask task ("Uploading sound profile");
    // profileId and channelId are one-based, hence the minus one.
    task.profile = sonaworks_profiles[profileId - 1];
    task.channelIndex = channelId - 1;
    task.serial = serial.get();

    if (! Dialogs::get().runTask (task))
    {
        warnUpload ("You canceled the upload. Please power off and on your loudspeaker before you continue.");
        return;
    }

    // The task has shown why. The loudspeaker holds part of the profile in its
    // working filters, so it stays muted and the slot keeps what it had.
    if (task.hasFailed())
        return;

    setListEnabled (false);

    // The box is rebuilt with the new name before store_profile, which sends the box's current
    // text as the slot name.
    profile_names.set (slot, LoudspeakerOperations::storedName (profileName));

    comboBoxProfiles.clear (juce::dontSendNotification);
    fillProfileBox();
    comboBoxProfiles.setSelectedId (slotId, juce::dontSendNotification);

    printToLog (profileName);

    store_profile (slot);

    // A failed read-back would leave the box empty; the names as stored stay then.
    const auto namesBefore = profile_names;
    // request_profile_names adds items without clearing, so the box is emptied first.
    comboBoxProfiles.clear (juce::dontSendNotification);
    if (! request_profile_names (true))
    {
        // After a failed read-back the names as stored are restored and the box is rebuilt, so it
        // does not stay empty.
        profile_names = namesBefore;
        comboBoxProfiles.clear (juce::dontSendNotification);
        fillProfileBox();
    }
    comboBoxProfiles.setSelectedId (slotId, juce::dontSendNotification);

    // The success box is shown only after the unmute step, so an unmute failure gives a warning
    // instead of the success message.
    try
    {
        // A loudspeaker the user has muted stays muted, as its button shows.
        if (! textButtonMute.getToggleState())
            CommandProtocol::plainExchange (link(), CommandProtocol::commandLine ("UMT"));

        Dialogs::get().showMessageAsync (Dialogs::Icon::info, "Upload", "Sound profile upload completed successfully.");
    }
    catch (const std::exception& e) // the link throws boost::system::system_error and timeout_exception
    {
        logAndWarn ("Uploading profile", "Unmuting DSP failed with error: ", e.what());
    }

    setListEnabled (true);
}
