#pragma once

#include "serial/TimeoutSerial.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The progress window around measurement mode's transfer (SectionTransfer):
// mutes the loudspeaker and fills its working filter set with 20 pass-through
// sections, so that it plays without correction. Nothing is stored. Cancel
// stops before the next section or during a pause.
class MeasurementModeTask : public juce::ThreadWithProgressWindow
{
public:
    static constexpr int sectionCount = 20;

    explicit MeasurementModeTask (const juce::String& windowTitle);

    void run() override;

    // True when a section was not acknowledged or its exchange threw.
    bool hasFailed() const noexcept { return failed; }

    TimeoutSerial* serial = nullptr;

    enum class SwitchResult
    {
        switched,
        cancelled,
        failed
    };

    // Switches one loudspeaker into measurement mode: runs the task with its
    // progress window, then unmutes while `row` is disabled. After Cancel or a
    // failed transfer the loudspeaker stays muted. Message thread only.
    static SwitchResult switchRowToMeasurementMode (TimeoutSerial& serial, juce::Component& row);

private:
    std::atomic<bool> failed{ false };
};
