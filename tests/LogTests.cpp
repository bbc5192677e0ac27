#include "app/Log.h"
#include "app/LogCapture.h"

#include <gtest/gtest.h>

TEST (LogFolder, FollowsXdgStateHome)
{
    const auto state = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    EXPECT_EQ (getLogFolder().getFullPathName(), state);
    EXPECT_EQ (getLogFile().getFullPathName(), state + "/VireoAudioTrellis/log.txt");
}
