#pragma once

#include "device/LoudspeakerSession.h"
#include "profiles/SonaworksProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The progress window around a loudspeaker session's upload: the session's
// worker sends the sections, stores the slot, reads the names back and
// unmutes; this window shows how far it is. Cancel stops the transfer before
// its next section. The window's own thread only waits for the session.
class UploadTask : public juce::ThreadWithProgressWindow
{
public:
    UploadTask (const juce::String& windowTitle,
                std::shared_ptr<LoudspeakerSession> session,
                LoudspeakerSession::UploadRequest request);

    void run() override;

    // The session's result, once the window has closed.
    const LoudspeakerSession::Result& getResult() const noexcept { return result; }

    // Why a choice from the chooser cannot be uploaded (nothing chosen, an id
    // past the list, a profile without that channel, a channel whose
    // coefficients the loudspeaker's fixed point cannot hold); empty when it can.
    // Ids are 1-based positions, as the chooser returns them.
    static juce::String checkChoice (const juce::OwnedArray<SonaworksProfile>& profiles, int profileId, int channelId);

    // Runs a session operation that reports progress and waits for its result on
    // the calling thread (a progress window's), cancelling it once when the
    // thread is asked to exit. Progress goes to `task`.
    using Start = std::function<std::shared_future<LoudspeakerSession::Result> (LoudspeakerSession::Progress)>;
    static LoudspeakerSession::Result runAndWait (juce::ThreadWithProgressWindow& task, LoudspeakerSession& session, const Start& start);

private:
    std::shared_ptr<LoudspeakerSession> session;
    LoudspeakerSession::UploadRequest request;
    LoudspeakerSession::Result result;
};
