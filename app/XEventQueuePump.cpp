// The X11 declarations of JUCE's window system; must come before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/XEventQueuePump.h"

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

XEventQueuePump::XEventQueuePump (juce::Component& window)
    : vBlank (&window, &XEventQueuePump::dispatchQueuedEvents)
{
}

void XEventQueuePump::dispatchQueuedEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    bool queued = false;
    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready looks at Xlib's queue only: no request, no read.
        queued = x11->xEventsQueued (display, QueuedAlready) > 0;
        connection = x11->xConnectionNumber (display);
    }

    // JUCE's own handler for the connection drains the queue, as if the socket had woken it.
    if (queued)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
#endif
}
