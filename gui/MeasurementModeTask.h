#pragma once

#include "gui/SessionTask.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The progress window around a loudspeaker session's measurement mode: the
// session's worker mutes the loudspeaker, fills its working filter set with 20
// pass-through sections, so that it plays without correction, and unmutes.
// Nothing is stored. Cancel stops before the next section.
class MeasurementModeTask : public SessionTask
{
public:
    static constexpr int sectionCount = 20;

    MeasurementModeTask (const juce::String& windowTitle, std::shared_ptr<LoudspeakerSession> session);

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
};
