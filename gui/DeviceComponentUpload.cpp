#include "base/Log.h"
#include "device/LoudspeakerOperations.h"
#include "gui/DeviceComponent.h"
#include "gui/Dialogs.h"
#include "gui/SoundProfileComponent.h"
#include "gui/SoundProfileLoader.h"
#include "gui/UploadTask.h"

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
        SoundProfileLoader::load (path, profilesRead, chooser->getProfileBox());
        return;
    }

    juce::ComboBox unseen;
    SoundProfileLoader::load (path, profilesRead, unseen);
}

void DeviceComponent::upload_profile()
{
    // The loudspeaker may be unplugged while any of the dialogs below runs its
    // modal loop; the row is gone then, and the flow ends without touching it.
    const juce::Component::SafePointer<DeviceComponent> self (this);
    const auto file = Dialogs::get().chooseFileToOpen ("Select a sound profile...", "*.json, *.bin");
    if (self == nullptr || ! file.has_value())
        return;

    int profileId = 0;
    int channelId = 0;
    juce::String profileName;

    auto chooser = std::make_unique<SoundProfileComponent> (&profileId, &channelId, &profileName);
    load_sonarworks_json (file->getFullPathName(), chooser.get());
    chooser->setSize (400, 200);
    // While the chooser runs, the profiles live here: they outlive the row if it goes meanwhile.
    juce::OwnedArray<SonaworksProfile> profiles;
    profiles.swapWith (profilesRead);
    chooser->profiles = &profiles;

    juce::DialogWindow::LaunchOptions options;
    SoundProfileComponent::setDialogOptions (options, std::move (chooser), this);
    const bool chosen = Dialogs::get().runModalDialog (options) != 0;
    if (self == nullptr)
        return;

    profilesRead.swapWith (profiles);
    if (! chosen || session == nullptr)
        return;

    printToLog ("sw_profile_id: " + juce::String (profileId) + "\n");
    printToLog ("sw_channel_id: " + juce::String (channelId) + "\n");
    printToLog ("sw_profile_name:" + profileName + "\n");

    const auto refusal = UploadTask::checkChoice (profilesRead, profileId, channelId);
    if (refusal.isNotEmpty())
    {
        warnUpload (refusal);
        return;
    }

    // The profile goes into the selected slot; "Factory EQ" cannot take one.
    const int slotId = comboBoxProfiles.getSelectedId();
    const int slot = slotOf (slotId).value_or (-1);
    if (const auto refused = LoudspeakerOperations::refuseUploadSlot (session->getState(), slot))
    {
        Dialogs::get().showNotices (*refused);
        return;
    }

    const auto& channel = *profilesRead[profileId - 1]->configurations.getFirst()->channels[channelId - 1];
    // A loudspeaker the user has muted stays muted, as its button shows.
    auto request = LoudspeakerSession::UploadRequest::forChannel (channel, slot, profileName, mutedByUser);
    request.source = UploadSource::of (*file, profileName, channel.type);

    const auto namesBefore = session->getState().slotNames;
    LoudspeakerSession::Result result;
    ++pendingOperations;
    updateEnablement();
    {
        UploadTask task ("Uploading sound profile", session, std::move (request));
        Dialogs::get().runTask (task);
        result = task.getResult();
    }
    if (self == nullptr)
        return;
    --pendingOperations;

    // After a failed or cancelled transfer the loudspeaker stays muted and the
    // slot keeps what it had; after storing, the box shows the names read back.
    const auto names = session->getState().slotNames;
    if (result.succeeded || names != namesBefore)
    {
        comboBoxProfiles.clear (juce::dontSendNotification);
        fillProfileBox (names);
        comboBoxProfiles.setSelectedId (slotId, juce::dontSendNotification);
    }
    showState (session->getState());

    Dialogs::get().showNotices (result);
    updateEnablement();
}
