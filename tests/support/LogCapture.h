#pragma once

#include "base/Log.h"

#include <juce_core/juce_core.h>

// Records every message that reaches printToLog while it exists, so that code
// can be checked for what it logs without a window. Thread-safe.
class LogCapture : private LogSink
{
public:
    LogCapture();
    ~LogCapture() override;

    juce::StringArray getMessages() const;
    // All messages joined as they would appear in the log view.
    juce::String getText() const;
    bool contains (const juce::String& message) const;
    void clear();

private:
    // Called on the logging thread, under the log's lock.
    void logged (const juce::String& message) override;

    mutable juce::CriticalSection lock;
    juce::StringArray messages;

    JUCE_DECLARE_NON_COPYABLE (LogCapture)
};
