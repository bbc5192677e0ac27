#include "tests/app/AppUnderTest.h"

// Xlib's macros clash with JUCE's names, so it stays in a file of its own.
#include <X11/Xlib.h>

void AppUnderTest::internWindowManagerAtoms()
{
    // JUCE looks these up only if they exist when it starts; without a window
    // manager nobody has created them, and the close request would go unseen.
    // The connection stays open: Xvfb resets, forgetting the atoms, when its
    // last client leaves.
    static auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    XInternAtom (display, "WM_PROTOCOLS", False);
    XInternAtom (display, "WM_DELETE_WINDOW", False);
    // And the window state, through which a window asks to stay in front.
    XInternAtom (display, "_NET_WM_STATE", False);
    XInternAtom (display, "_NET_WM_STATE_ABOVE", False);
}

bool AppUnderTest::closeWindow (const juce::String& windowId)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    // What a window manager sends when the user clicks the close button.
    const auto window = (Window) windowId.getLargeIntValue();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    const bool sent = XSendEvent (display, window, False, NoEventMask, &event) != 0;
    XFlush (display);
    XCloseDisplay (display);
    return sent;
}
