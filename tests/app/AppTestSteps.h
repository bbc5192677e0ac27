#pragma once

// Small steps shared by the tests that drive the real application binary.

#include "sim/SimulatedLoudspeaker.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>
#include <utility>

inline const juce::String mainWindowName = "^Vireo Audio Trellis 1\\.2\\.0$";

// Window coordinates of row i's "M" button: the viewport sits at (12, 160),
// rows are 140 high and 702 wide, and "M" is 24 x 24 at (702 - 48, 24) in its row.
inline std::pair<int, int> muteButtonOfRow (int i)
{
    return { 12 + 702 - 48 + 12, 160 + i * 140 + 24 + 12 };
}

// The paths of the last "devices:" listing in the log text.
inline juce::StringArray lastListing (const juce::String& log)
{
    juce::StringArray lines;
    lines.addLines (log);
    lines.removeEmptyStrings();

    int start = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i] == "devices:")
            start = i;

    juce::StringArray paths;
    for (int i = start + 1; start >= 0 && i < lines.size() && lines[i].contains ("tty.usbmodemSIM"); ++i)
        paths.add (lines[i]);
    return paths;
}

// How many "devices:" listings the log text holds.
inline int countListings (const juce::String& log)
{
    juce::StringArray lines;
    lines.addLines (log);
    return (int) std::count (lines.begin(), lines.end(), juce::String ("devices:"));
}

template <typename Condition>
bool waitUntil (int timeoutMs, Condition&& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (100);
    }
    return true;
}

inline bool hasReceived (const SimulatedLoudspeaker& speaker, const std::string& line)
{
    const auto lines = speaker.getReceivedLines();
    return std::find (lines.begin(), lines.end(), line) != lines.end();
}

inline juce::String currentTestName()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return juce::String (info->test_suite_name()) + "." + info->name();
}
