#pragma once

#include "base/Log.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Shows the log in a text view. Messages logged on the message thread are
// inserted at once; those of other threads are queued and inserted on the
// message thread, in the order they were logged.
class LogView : public LogSink, private juce::AsyncUpdater
{
public:
    // Registers itself with the log; the view must outlive this object.
    explicit LogView (juce::TextEditor& view);
    ~LogView() override;

    // Any thread.
    void logged (const juce::String& message) override;

private:
    void handleAsyncUpdate() override;
    void insertPending();

    juce::TextEditor& view;
    juce::CriticalSection pendingLock;
    juce::StringArray pending;

    JUCE_DECLARE_NON_COPYABLE (LogView)
};
