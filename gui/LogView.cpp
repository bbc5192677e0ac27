/*
 * Shows log messages in a text editor, from any thread. logged() queues each message under
 * pendingLock, then inserts the queue at once on the message thread or triggers an async update
 * that inserts it there.
 */
#include "gui/LogView.h"

LogView::LogView (juce::TextEditor& textView)
    : view (textView)
{
    addLogSink (this);
}

LogView::~LogView()
{
    removeLogSink (this);
    cancelPendingUpdate();
}

void LogView::logged (const juce::String& message)
{
    {
        const juce::ScopedLock sl (pendingLock);
        pending.add (message);
    }

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        insertPending();
    else
        triggerAsyncUpdate();
}

void LogView::handleAsyncUpdate()
{
    insertPending();
}

void LogView::insertPending()
{
    juce::StringArray messages;
    {
        const juce::ScopedLock sl (pendingLock);
        // The lock is held only for the swap, so other threads can keep logging while the text is
        // inserted.
        messages.swapWith (pending);
    }

    for (const auto& message : messages)
        view.insertTextAtCaret (message);
}
