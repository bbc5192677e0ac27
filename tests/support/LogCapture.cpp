/*
 * Registers itself as a log sink for as long as it exists. It appends each message under lock,
 * which every reader also takes before returning a copy or an answer.
 */
#include "tests/support/LogCapture.h"

LogCapture::LogCapture()
{
    addLogSink (this);
}

LogCapture::~LogCapture()
{
    removeLogSink (this);
}

juce::StringArray LogCapture::getMessages() const
{
    const juce::ScopedLock sl (lock);
    return messages;
}

juce::String LogCapture::getText() const
{
    const juce::ScopedLock sl (lock);
    return messages.joinIntoString ({});
}

bool LogCapture::contains (const juce::String& message) const
{
    const juce::ScopedLock sl (lock);
    return messages.contains (message);
}

void LogCapture::clear()
{
    const juce::ScopedLock sl (lock);
    messages.clear();
}

void LogCapture::logged (const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    messages.add (message);
}
