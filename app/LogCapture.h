#pragma once

#include <juce_core/juce_core.h>

// Records every message that reaches printToLog while it exists, so that code
// can be checked for what it logs without a window. Thread-safe.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    juce::StringArray getMessages() const;
    // All messages joined as they would appear in the log view.
    juce::String getText() const;
    bool contains (const juce::String& message) const;
    void clear();

    // Called by printToLog for every message.
    static void deliver (const juce::String& message);

private:
    mutable juce::CriticalSection lock;
    juce::StringArray messages;

    JUCE_DECLARE_NON_COPYABLE (LogCapture)
};
