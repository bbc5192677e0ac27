/*
 * Tracks each port's last warning text and its time, to tell repeats within the quiet period.
 */
#include "device/RepeatedWarnings.h"

bool RepeatedWarnings::repeats (const juce::String& port, const juce::String& text)
{
    const auto now = juce::Time::getMillisecondCounter();
    auto& [lastText, lastTime] = lastWarning[port];
    // Unsigned subtraction stays correct when the millisecond counter wraps.
    const auto repeated = lastText == text && now - lastTime < quietMs;
    lastText = text;
    lastTime = now;
    return repeated;
}

void RepeatedWarnings::forget (const juce::String& port)
{
    lastWarning.erase (port);
}
