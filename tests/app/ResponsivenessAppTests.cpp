#include "tests/app/AppTestSteps.h"
#include "tests/app/AppUnderTest.h"
#include "tests/support/SimulatedLoudspeakers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace
{
// Whether another program may open the port and take its lock: the
// application holds its ports exclusively (TIOCEXCL and flock) while open.
bool opensExclusively (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    ::close (fd);
    return locked;
}
} // namespace

// A loudspeaker plugged in waits 10 s before its handshake; meanwhile the
// other rows answer at once.
TEST (ResponsiveWindow, AClickDuringAPlugInsSettleDelayReachesItsLoudspeakerAtOnce)
{
    AppUnderTest app (currentTestName());
    app.putProgrammerOnPath();
    SimulatedLoudspeakers speakers (app.getSerialFolder());
    auto& first = speakers.plug ({}, 1);

    const auto pid = app.start();
    const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (waitUntil (30000, [&]
                            { return lastListing (app.readLog()).size() == 1; }))
        << app.readLog();

    auto& second = speakers.plug ({}, 2);
    ASSERT_TRUE (app.waitForLog ("deviceConnected() " + juce::String (second.getDevicePath()), 30000)) << app.readLog();
    first.clearTranscript();

    const auto mute = muteButtonOfRow (0);
    AppUnderTest::click (window, mute.first, mute.second);
    EXPECT_TRUE (waitUntil (5000, [&]
                            { return hasReceived (first, "MT"); }))
        << "the click waited for the other loudspeaker";
    EXPECT_TRUE (second.getReceivedLines().empty()) << "the new loudspeaker was not given its settle delay";
    app.takeScreenshot ("connecting-row");

    // Then the new loudspeaker gets its handshake and its row.
    EXPECT_TRUE (waitUntil (40000, [&]
                            { return lastListing (app.readLog()).size() == 2; }))
        << app.readLog();
    EXPECT_TRUE (hasReceived (second, "PRFL"));

    ASSERT_TRUE (AppUnderTest::closeWindow (window));
    EXPECT_TRUE (app.waitForExit (pid, 10000).has_value());
}

// Eight slow loudspeakers mid-handshake when the window is closed: the
// program ends at once and every port is free again.
TEST (ResponsiveWindow, ClosingTheWindowDuringEightHandshakesEndsTheProgram)
{
    AppUnderTest app (currentTestName());
    app.putProgrammerOnPath();
    SimulatedLoudspeakers speakers (app.getSerialFolder());
    for (int n = 1; n <= 8; ++n)
        speakers.plug ({}, n).setReplyLatency (1500);

    const auto pid = app.start();
    const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (waitUntil (30000, [&]
                            { return std::all_of (speakers.begin(), speakers.end(), [] (const auto& s)
                                                  { return ! s->getReceivedLines().empty(); }); }))
        << "the handshakes did not all begin: they do not run in parallel";

    ASSERT_TRUE (AppUnderTest::closeWindow (window));
    const auto status = app.waitForExit (pid, 10000);
    ASSERT_TRUE (status.has_value()) << "still running 10 s after the window was closed";
    EXPECT_EQ (*status, 0);

    for (const auto& speaker : speakers)
    {
        EXPECT_FALSE (hasReceived (*speaker, "PRFL")) << speaker->getDevicePath();
        EXPECT_TRUE (opensExclusively (speaker->getDevicePath())) << speaker->getDevicePath();
    }
}
