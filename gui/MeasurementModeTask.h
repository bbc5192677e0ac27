#pragma once

#include "device/LoudspeakerSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The progress window around a loudspeaker session's measurement mode: the
// session's worker mutes the loudspeaker, fills its working filter set with 20
// pass-through sections, so that it plays without correction, and unmutes.
// Nothing is stored. Cancel stops before the next section.
class MeasurementModeTask : public juce::ThreadWithProgressWindow
{
public:
    static constexpr int sectionCount = 20;

    MeasurementModeTask (const juce::String& windowTitle, std::shared_ptr<LoudspeakerSession> session);

    void run() override;

    // The session's result, once the window has closed.
    const LoudspeakerSession::Result& getResult() const noexcept { return result; }

    enum class SwitchResult
    {
        switched,
        cancelled,
        failed
    };

    // Switches one loudspeaker into measurement mode behind the progress window
    // and shows the result's boxes. After Cancel or a failed transfer the
    // loudspeaker stays muted. Message thread only.
    static SwitchResult switchToMeasurementMode (std::shared_ptr<LoudspeakerSession> session);

private:
    std::shared_ptr<LoudspeakerSession> session;
    LoudspeakerSession::Result result;
};
