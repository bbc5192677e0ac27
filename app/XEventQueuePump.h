#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Hands JUCE the X events that Xlib has read from the server but JUCE has not yet seen.
//
// JUCE dispatches X events only when its connection's socket becomes readable. An Xlib
// call that waits for a reply outside that dispatch (a repaint's shared-memory check,
// a pointer query in a timer) first reads every event that arrived before the reply
// into Xlib's own queue, and the socket goes quiet. Such an event, a window manager's
// close request for instance, then waits for the next X traffic: on an idle desktop the
// window ignores its close button until the mouse moves.
//
// Looks at the queue on the message thread at each vertical blank of the window's
// display: JUCE's window wakes for those anyway (to paint), so the pump adds no timer
// and no wake-up of its own. It does nothing where there is no X11, and while the
// window is not on the desktop.
class XEventQueuePump
{
public:
    // The window must outlive the pump.
    explicit XEventQueuePump (juce::Component& window);

private:
    // Called on the message thread: dispatches the events waiting in Xlib's queue, if any.
    static void dispatchQueuedEvents();

    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XEventQueuePump)
};
