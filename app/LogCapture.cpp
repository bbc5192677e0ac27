/*
 * Keeps a process-wide list of live LogCapture objects and copies each delivered message into
 * every one of them. The list's lock guards registration and delivery, while each capture's own
 * lock guards its messages and is taken inside the list's lock during delivery.
 */
#include "app/LogCapture.h"

namespace
{
// Function-local statics, so the lock and the list exist on first use whatever the order of static
// initialisation.
juce::CriticalSection& capturesLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::Array<LogCapture*>& activeCaptures()
{
    static juce::Array<LogCapture*> captures;
    return captures;
}
} // namespace

LogCapture::LogCapture()
{
    const juce::ScopedLock sl (capturesLock());
    activeCaptures().add (this);
}

LogCapture::~LogCapture()
{
    const juce::ScopedLock sl (capturesLock());
    activeCaptures().removeFirstMatchingValue (this);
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

void LogCapture::deliver (const juce::String& message)
{
    const juce::ScopedLock sl (capturesLock());

    // A capture being destroyed waits in its destructor for the list's lock, so no capture is
    // written to after it has left the list.
    for (auto* capture : activeCaptures())
    {
        const juce::ScopedLock captureLock (capture->lock);
        capture->messages.add (message);
    }
}
