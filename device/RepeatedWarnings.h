#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <utility>

// A port that fails the same way again and again (a loudspeaker plugged in and
// out quickly, each time a new row) gets one box while the failures keep coming
// within the quiet period of each other; the log has every one.
//
// Not thread-safe: the loudspeaker list uses it on the message thread.
class RepeatedWarnings
{
public:
    static constexpr juce::uint32 defaultQuietMs = 5000;

    explicit RepeatedWarnings (juce::uint32 quietPeriodMs = defaultQuietMs)
        : quietMs (quietPeriodMs)
    {
    }

    // Records the warning; true when the port had the same text within the quiet period.
    bool repeats (const juce::String& port, const juce::String& text);
    // The next warning of the port is shown whatever came before (the user asked to retry).
    void forget (const juce::String& port);

private:
    juce::uint32 quietMs;
    std::map<juce::String, std::pair<juce::String, juce::uint32>> lastWarning;
};
