#pragma once

#include "profiles/SonaworksProfile.h"
#include "serial/TimeoutSerial.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

// Sends biquad sections to a loudspeaker's working filter set: mutes its DSP
// ("MT"), waits 500 ms, then writes one "BQD" line per section and waits for
// "ACK", pausing 250 ms after each reply. Nothing is stored and nothing is
// unmuted. The profile upload and measurement mode both run this one loop; they
// differ only in their lines, their log entries and their words (Plan).
//
// Runs on the caller's thread and blocks it. Free of GUI code: warnings,
// progress and the stop request go through the Observer.
class SectionTransfer
{
public:
    static constexpr int pauseAfterMuteMs = 500;
    static constexpr int pauseAfterSectionMs = 250;

    enum class Outcome
    {
        completed,  // every section acknowledged
        muteFailed, // "MT" was refused or its exchange threw; nothing else was sent; a warning was given
        failed,     // a section was refused or its exchange threw; a warning was given
        cancelled   // the stop request came first
    };

    struct Observer
    {
        // 0 to 1; after line k: k / (sections + 3), and 1 at the end.
        std::function<void (double)> progress;
        // Asked before each section and during the pauses.
        std::function<bool()> shouldStop;
        // A warning box for the user.
        std::function<void (const juce::String& title, const juce::String& text)> warn;
    };

    struct Plan
    {
        std::vector<std::string> lines;
        // Logged before line k is written (measurement mode's readable form); empty for none.
        std::vector<juce::String> logBeforeLine;
        // Whether the line itself is logged after it was written (the upload does).
        bool logLineAfterWrite = false;

        juce::String muteFailedTitle;
        juce::String refusedTitle, refusedPrefix;    // + the reply
        juce::String errorTitle;                     // a line's write or read threw
        juce::String portErrorPrefix, timeoutPrefix; // + the exception's text
    };

    // The channel's first 20 sections, with the balance gain folded into section 0.
    static Plan uploadPlan (const SonaworksProfile::Channel& channel);
    static Plan uploadPlan (const std::vector<SonaworksProfile::Biquad>& sections, float balanceGainDb);
    // Upload lines as they were sent before (without their line feed).
    static Plan uploadPlan (const std::vector<std::string>& lines);
    // 20 pass-through sections.
    static Plan measurementModePlan();

    static Outcome run (TimeoutSerial& serial, const Plan& plan, const Observer& observer);

    // Sleeps in short steps; false when the stop request came first.
    static bool pauseUnlessStopped (const std::function<bool()>& shouldStop, int milliseconds);

    // Measurement mode's log entry of section k: "k+1 0 0 1 0 0 ".
    static juce::String readablePassThrough (int k);
};
