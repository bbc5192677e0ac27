/*
 * Starts a session upload inside SessionTask's progress window, and checks a chooser's choice
 * before an upload is started.
 */
#include "gui/UploadTask.h"

#include "device/UploadLine.h"

// The request is moved into the lambda, so the task keeps its own request for the worker that
// calls upload with it.
UploadTask::UploadTask (const juce::String& windowTitle,
                        std::shared_ptr<LoudspeakerSession> uploadingSession,
                        LoudspeakerSession::UploadRequest uploadRequest)
    : SessionTask (windowTitle, "Uploading...", std::move (uploadingSession), [request = std::move (uploadRequest)] (LoudspeakerSession& target, LoudspeakerSession::Progress report)
                   { return target.upload (request, std::move (report)); })
{
}

juce::String UploadTask::checkChoice (const juce::OwnedArray<SonaworksProfile>& profiles, int profileId, int channelId)
{
    if (profileId == 0)
        return "No sound profile was chosen. Please open a sound profile file with a 192 kHz profile and choose "
               "a profile and a channel.";

    // Checked before indexing: with 3 profiles, id 4 is rejected here, while id 3 reads
    // profiles[2].
    if (! juce::isPositiveAndNotGreaterThan (profileId, profiles.size()))
        return "The chosen sound profile is not in the file. Please choose another profile.";

    const auto* profile = profiles[profileId - 1];
    // A profile without configurations counts as having no channels, so every channel id fails the
    // next check.
    const auto channelCount = profile->configurations.isEmpty() ? 0 : profile->configurations.getFirst()->channels.size();

    if (channelId == 0 || ! juce::isPositiveAndNotGreaterThan (channelId, channelCount))
        return "No channel was chosen. Please choose a profile and one of its channels.";

    const auto& channel = *profile->configurations.getFirst()->channels[channelId - 1];
    // Channels whose coefficients fall out of range are refused here rather than sent.
    if (const auto fault = UploadLine::rangeFault (channel))
        return "Channel " + channel.type + " cannot be uploaded: " + juce::String (*fault)
            + ". The loudspeaker would receive a different filter. Please choose another channel or profile.";

    return {};
}
