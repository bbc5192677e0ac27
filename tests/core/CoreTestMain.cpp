#include "tests/support/UniqueTempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Runs the tests that need no window: no X display is opened. JUCE's message
// manager runs on this thread, with HOME, XDG_STATE_HOME and XDG_DATA_HOME in a private folder
// so that nothing touches the user's files.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = createUniqueTempFolder ("trellis-test-home");
    if (home == juce::File())
        return 1;
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_STATE_HOME", home.getChildFile ("state").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    // Temporary files of this process and the programs it starts stay apart
    // from those of the test processes running beside it.
    const auto temporary = home.getChildFile ("tmp");
    temporary.createDirectory();
    setenv ("TMPDIR", temporary.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
