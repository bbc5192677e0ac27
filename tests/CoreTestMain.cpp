#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Runs the tests that need no window: no X display is opened. JUCE's message
// manager runs on this thread, with HOME and XDG_STATE_HOME in a private folder
// so that nothing touches the user's files.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = juce::File::createTempFile ("trellis-test-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_STATE_HOME", home.getChildFile ("state").getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
