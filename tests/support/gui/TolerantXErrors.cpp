// A test process is not a JUCE standalone application, so JUCE leaves Xlib's
// default error handler in place, which ends the process on the first X error.
// On a fresh X server without a window manager JUCE's window set-up sends
// properties whose atoms nobody has created yet (WM_PROTOCOLS), which the
// application itself survives because JUCE installs its own handler there.
// Tests get the same tolerance.
#include <X11/Xlib.h>

#include <cstdio>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    if (event->error_code == BadAtom)
        return 0;

    std::fprintf (stderr,
                  "ignored X error %d (request %d)\n",
                  (int) event->error_code,
                  (int) event->request_code);
    return 0;
}

const auto installed = XSetErrorHandler (reportXError);
} // namespace
