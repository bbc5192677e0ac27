#include "tests/support/PrivateHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Runs the tests that need no window: no X display is opened. JUCE's message
// manager runs on this thread, with HOME, XDG_STATE_HOME and XDG_DATA_HOME in a private folder
// so that nothing touches the user's files.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = usePrivateHome();
    if (home == juce::File())
        return 1;

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
