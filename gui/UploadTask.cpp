#include "gui/UploadTask.h"

#include "device/UploadLine.h"

#include <atomic>

UploadTask::UploadTask (const juce::String& windowTitle,
                        std::shared_ptr<LoudspeakerSession> uploadingSession,
                        LoudspeakerSession::UploadRequest uploadRequest)
    : juce::ThreadWithProgressWindow (windowTitle, true, true, 10000, {}, nullptr)
    , session (std::move (uploadingSession))
    , request (std::move (uploadRequest))
{
}

juce::String UploadTask::checkChoice (const juce::OwnedArray<SonaworksProfile>& profiles, int profileId, int channelId)
{
    if (profileId == 0)
        return "No sound profile was chosen. Please open a sound profile file with a 192 kHz profile and choose "
               "a profile and a channel.";

    if (! juce::isPositiveAndNotGreaterThan (profileId, profiles.size()))
        return "The chosen sound profile is not in the file. Please choose another profile.";

    const auto* profile = profiles[profileId - 1];
    const auto channelCount = profile->configurations.isEmpty() ? 0 : profile->configurations.getFirst()->channels.size();

    if (channelId == 0 || ! juce::isPositiveAndNotGreaterThan (channelId, channelCount))
        return "No channel was chosen. Please choose a profile and one of its channels.";

    const auto& channel = *profile->configurations.getFirst()->channels[channelId - 1];
    if (const auto fault = UploadLine::rangeFault (channel))
        return "Channel " + channel.type + " cannot be uploaded: " + juce::String (*fault)
            + ". The loudspeaker would receive a different filter. Please choose another channel or profile.";

    return {};
}

void UploadTask::run()
{
    setProgress (0.0);
    setStatusMessage ("Uploading...");

    result = runAndWait (*this, *session, [this] (LoudspeakerSession::Progress report)
                         { return session->upload (request, std::move (report)); });
}

LoudspeakerSession::Result UploadTask::runAndWait (juce::ThreadWithProgressWindow& task, LoudspeakerSession& session, const Start& start)
{
    // The worker reports into a value of its own, which outlives this window
    // even if the window gives up waiting for its thread.
    const auto progress = std::make_shared<std::atomic<double>> (0.0);
    const auto done = start ([progress] (double value)
                             { progress->store (value); });

    bool cancelled = false;
    while (done.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
    {
        task.setProgress (progress->load());
        if (! cancelled && task.threadShouldExit())
        {
            session.cancelTransfer();
            cancelled = true;
        }
    }

    task.setProgress (progress->load());
    return done.get();
}
