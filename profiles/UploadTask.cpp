/*
 * Checks a chooser's profile and channel choice, and uploads the chosen channel over the serial
 * link on the window's worker thread. The caller sets profile, channelIndex and serial before the
 * thread starts. run() takes the channel from the profile's first configuration, hands the
 * transfer progress, cancellation and warnings, and stores whether it completed.
 */
#include "profiles/UploadTask.h"

#include "app/Dialogs.h"
#include "profiles/SectionTransfer.h"

UploadTask::UploadTask (const juce::String& windowTitle)
    : juce::ThreadWithProgressWindow (windowTitle, true, true, 10000, {}, nullptr)
{
}

juce::String UploadTask::checkChoice (const juce::OwnedArray<SonaworksProfile>& profiles, int profileId, int channelId)
{
    if (profileId == 0)
        return "No sound profile was chosen. Please open a sound profile file with a 192 kHz profile and choose "
               "a profile and a channel.";

    if (! juce::isPositiveAndNotGreaterThan (profileId, profiles.size()))
        return "The chosen sound profile is not in the file. Please choose another profile.";

    // The 1-based id becomes an index, so id 2 is profiles[1].
    const auto* profile = profiles[profileId - 1];
    const auto channelCount = profile->configurations.isEmpty() ? 0 : profile->configurations.getFirst()->channels.size();

    if (channelId == 0 || ! juce::isPositiveAndNotGreaterThan (channelId, channelCount))
        return "No channel was chosen. Please choose a profile and one of its channels.";

    return {};
}

const SonaworksProfile::Channel* UploadTask::findChannel() const
{
    if (profile == nullptr || profile->configurations.isEmpty())
        return nullptr;

    const auto& channels = profile->configurations.getFirst()->channels;
    // channelIndex is 0-based here. An index out of range gives null, which run() counts as a
    // failure.
    return juce::isPositiveAndBelow (channelIndex, channels.size()) ? channels[channelIndex] : nullptr;
}

void UploadTask::run()
{
    setProgress (0.0);
    setStatusMessage ("Uploading...");

    const auto* channel = findChannel();
    if (channel == nullptr || serial == nullptr)
    {
        failed = true;
        return;
    }

    SectionTransfer::Observer observer;
    observer.progress = [this] (double value)
    { setProgress (value); };
    observer.shouldStop = [this]
    { return threadShouldExit(); };
    // run() is on a worker thread, so the warning is shown asynchronously.
    observer.warn = [] (const juce::String& title, const juce::String& text)
    { Dialogs::get().showMessageAsync (Dialogs::Icon::warning, title, text); };

    failed = SectionTransfer::run (*serial, SectionTransfer::uploadPlan (*channel), observer)
        != SectionTransfer::Outcome::completed;
}
