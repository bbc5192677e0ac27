#pragma once

#include "device/LoudspeakerSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <future>
#include <memory>

// The progress window over one operation of a loudspeaker session that reports
// its progress (an upload, measurement mode): the session's worker does the
// work; the window's own thread only waits for it. Cancel stops the transfer
// before its next section.
class SessionTask : public juce::ThreadWithProgressWindow
{
public:
    // Queues the operation on the session with the given progress report.
    using Start = std::function<std::shared_future<LoudspeakerSession::Result> (LoudspeakerSession&, LoudspeakerSession::Progress)>;

    SessionTask (const juce::String& windowTitle,
                 const juce::String& statusMessage,
                 std::shared_ptr<LoudspeakerSession> session,
                 Start start);

    void run() override;

    // The session's result, once the window has closed.
    const LoudspeakerSession::Result& getResult() const noexcept { return result; }

private:
    juce::String status;
    std::shared_ptr<LoudspeakerSession> session;
    Start start;
    LoudspeakerSession::Result result;
};
