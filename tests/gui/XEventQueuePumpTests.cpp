// The X11 declarations of JUCE's window system; must come before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib's macros (None, Bool) are defined.
#include <gtest/gtest.h>

#include "app/XEventQueuePump.h"
#include "tests/support/MessageLoop.h"

namespace
{
int queuedInXlib (::Display* display)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}
} // namespace

// An event that Xlib read while waiting for a reply stays in its queue with the socket
// quiet; here a move made by another client, as a window manager makes it.
TEST (XEventQueuePump, AnEventXlibHasAlreadyReadReachesTheWindow)
{
    juce::Component window;
    const XEventQueuePump pump (window);
    window.setBounds (100, 100, 200, 150);
    window.addToDesktop (0);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    ASSERT_EQ (window.getScreenPosition(), juce::Point<int> (100, 100));

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    XMoveWindow (other, (::Window) window.getPeer()->getNativeHandle(), 300, 250);
    XSync (other, False);
    XCloseDisplay (other);

    // A round trip on JUCE's own connection reads the ConfigureNotify, which the server
    // sent before the reply, into Xlib's queue.
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }
    ASSERT_GT (queuedInXlib (display), 0);

    EXPECT_TRUE (pumpUntil ([&]
                            { return window.getScreenPosition() == juce::Point<int> (300, 250); },
                            10000))
        << window.getScreenPosition().toString();
    EXPECT_EQ (queuedInXlib (display), 0);
}
