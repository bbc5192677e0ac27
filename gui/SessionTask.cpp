#include "gui/SessionTask.h"

#include <atomic>

SessionTask::SessionTask (const juce::String& windowTitle,
                          const juce::String& statusMessage,
                          std::shared_ptr<LoudspeakerSession> sessionToWaitFor,
                          Start startOperation)
    : juce::ThreadWithProgressWindow (windowTitle, true, true, 10000, {}, nullptr)
    , status (statusMessage)
    , session (std::move (sessionToWaitFor))
    , start (std::move (startOperation))
{
}

void SessionTask::run()
{
    setProgress (0.0);
    setStatusMessage (status);

    // The worker reports into a value of its own, which outlives this window
    // even if the window gives up waiting for its thread.
    const auto reported = std::make_shared<std::atomic<double>> (0.0);
    const auto done = start (*session, [reported] (double value)
                             { reported->store (value); });

    bool cancelled = false;
    while (done.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
    {
        setProgress (reported->load());
        if (! cancelled && threadShouldExit())
        {
            session->cancelTransfer();
            cancelled = true;
        }
    }

    setProgress (reported->load());
    result = done.get();
}
