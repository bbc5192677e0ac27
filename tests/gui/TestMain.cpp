#include "tests/support/PrivateHome.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Runs every test with JUCE initialised on this (the message) thread, with
// HOME, XDG_STATE_HOME and XDG_DATA_HOME in a private folder so nothing touches the user's files.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = usePrivateHome();
    if (home == juce::File())
        return 1;

    // Behave as the application does: JUCE sets up Xlib's thread support and its
    // own X error handlers only for a standalone application. Without them, a
    // progress window created under Xvfb (no window manager) ends the process.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return nullptr; };

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
