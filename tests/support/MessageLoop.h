#pragma once

#include <juce_events/juce_events.h>

// Runs the message loop until the condition holds or the time is up.
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = 20000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return true;
}
