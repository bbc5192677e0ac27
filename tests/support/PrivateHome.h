#pragma once

#include "tests/support/UniqueTempFolder.h"

#include <cstdlib>

// Gives this test process HOME, XDG_STATE_HOME, XDG_DATA_HOME and TMPDIR in a
// fresh folder of its own, so that nothing touches the user's files and the
// temporary files of test processes running side by side stay apart (the
// programs a test starts inherit them). Returns the folder, for removing it at
// the end; an empty File when none could be made.
inline juce::File usePrivateHome()
{
    const auto home = createUniqueTempFolder ("trellis-test-home");
    if (home == juce::File())
        return {};
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_STATE_HOME", home.getChildFile ("state").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    const auto temporary = home.getChildFile ("tmp");
    temporary.createDirectory();
    setenv ("TMPDIR", temporary.getFullPathName().toRawUTF8(), 1);
    return home;
}
