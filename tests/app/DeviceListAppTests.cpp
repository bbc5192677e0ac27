#include "tests/app/AppTestSteps.h"
#include "tests/app/AppUnderTest.h"
#include "tests/support/SimulatedLoudspeakers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Two loudspeakers at start-up, a third plugged in later, one pulled out, then
// the window closed: what a user sees and what reaches the loudspeakers.
TEST (DeviceListApp, RowsFollowLoudspeakersComingAndGoing)
{
    AppUnderTest app (currentTestName());
    app.putProgrammerOnPath();

    SimulatedLoudspeakers speakers (app.getSerialFolder());
    const auto plug = [&] (int number)
    {
        SimulatedLoudspeaker::Options options;
        options.number = number;
        options.name = "Calix 2 SIM" + std::to_string (number);
        speakers.plug (options);
    };
    const auto path = [&] (int number)
    { return speakers.pathOf (number); };

    plug (1);
    plug (2);

    const auto pid = app.start();
    const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (app.waitForLog ("devices:", 30000));
    EXPECT_EQ (lastListing (app.readLog()), juce::StringArray (path (1), path (2)));
    // Let the first paint land before the screenshot.
    juce::Thread::sleep (1000);
    app.takeScreenshot ("two-rows");

    // "M" on the first row mutes that loudspeaker only.
    speakers.byNumber (1).clearTranscript();
    speakers.byNumber (2).clearTranscript();
    const auto firstMute = muteButtonOfRow (0);
    AppUnderTest::click (window, firstMute.first, firstMute.second);
    EXPECT_TRUE (waitUntil (10000, [&]
                            { return hasReceived (speakers.byNumber (1), "MT"); }))
        << "the click on the first row's M did not reach its loudspeaker";
    EXPECT_TRUE (speakers.byNumber (2).getReceivedLines().empty());

    // A third loudspeaker gets a row once the scan has seen it and it has settled.
    plug (3);
    EXPECT_TRUE (app.waitForLog ("deviceConnected() " + path (3), 30000));
    EXPECT_TRUE (waitUntil (40000, [&]
                            { return lastListing (app.readLog()).size() == 3; }))
        << app.readLog();
    EXPECT_EQ (lastListing (app.readLog()), juce::StringArray (path (1), path (2), path (3)));
    const auto thirdMute = muteButtonOfRow (2);
    AppUnderTest::click (window, thirdMute.first, thirdMute.second);
    EXPECT_TRUE (waitUntil (10000, [&]
                            { return hasReceived (speakers.byNumber (3), "MT"); }))
        << "the third row is not where the layout puts it";
    app.takeScreenshot ("three-rows");

    // Pulling out the second one removes its row; the third moves up.
    speakers.byNumber (2).unplug();
    EXPECT_TRUE (app.waitForLog ("deviceRemoved() " + path (2), 30000));
    EXPECT_TRUE (waitUntil (10000, [&]
                            { return lastListing (app.readLog()) == juce::StringArray (path (1), path (3)); }))
        << app.readLog();
    speakers.byNumber (3).clearTranscript();
    const auto secondMute = muteButtonOfRow (1);
    AppUnderTest::click (window, secondMute.first, secondMute.second);
    EXPECT_TRUE (waitUntil (10000, [&]
                            { return hasReceived (speakers.byNumber (3), "UMT"); }))
        << "the third loudspeaker's row did not move up";
    app.takeScreenshot ("after-unplug");

    // Closing the window ends the program promptly, scan thread and all.
    ASSERT_TRUE (AppUnderTest::closeWindow (window));
    const auto status = app.waitForExit (pid, 10000);
    ASSERT_TRUE (status.has_value()) << "still running 10 s after the window was closed";
    EXPECT_EQ (*status, 0);
}

// The firmware chooser opens in the folder a package was last taken from, also
// after a restart: a bare file name typed into it is found there.
TEST (DeviceListApp, FirmwareChooserRemembersItsFolderAcrossRestarts)
{
    AppUnderTest app (currentTestName());
    app.putProgrammerOnPath();

    SimulatedLoudspeakers speakers (app.getSerialFolder());
    auto& speaker = speakers.plug ({}, 1);

    const auto folder = app.getHomeFolder().getChildFile ("downloads/calix");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("broken.fw").replaceWithText ("not a firmware package"));

    const juce::String chooserName = "^Select firmware\\.\\.\\.$";
    const juce::String packageError = "^Opening Update File$";
    const auto updateButton = std::make_pair (12 + 702 - 210 + 75, 160 + 96 + 12);

    // Opens the chooser on the row, types into its file name box and returns whether the package was read.
    const auto chooseFirmware = [&] (const juce::String& typed, const juce::String& screenshot)
    {
        // The log file lives on across restarts: this start's listing is the next one.
        const auto listingsBefore = countListings (app.readLog());
        const auto pid = app.start();
        const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
        EXPECT_TRUE (window.isNotEmpty());
        EXPECT_TRUE (waitUntil (30000, [&]
                                { return countListings (app.readLog()) > listingsBefore; }));
        EXPECT_EQ (lastListing (app.readLog()), juce::StringArray (juce::String (speaker.getDevicePath())));
        juce::Thread::sleep (1000);

        AppUnderTest::click (window, updateButton.first, updateButton.second);
        const auto chooser = AppUnderTest::waitForWindow (chooserName, 30000, pid);
        EXPECT_TRUE (chooser.isNotEmpty());
        // In front of the "Programming Firmware..." window that opened first, with the keyboard.
        EXPECT_TRUE (AppUnderTest::runTool ({ "xprop", "-id", chooser, "_NET_WM_STATE" }).contains ("_NET_WM_STATE_ABOVE"));
        EXPECT_EQ (AppUnderTest::runTool ({ "xdotool", "getwindowfocus" }).trim(), chooser);
        const auto geometry = AppUnderTest::getGeometry (chooser);
        EXPECT_TRUE (geometry.has_value());
        // JUCE's own chooser: its file name box runs along the bottom, above the buttons.
        if (geometry)
            AppUnderTest::click (chooser, geometry->width / 2, geometry->height - 68);
        AppUnderTest::sendKeys (chooser, { "ctrl+a", "BackSpace" });
        AppUnderTest::typeText (chooser, typed);
        app.takeScreenshot (screenshot);
        // Return takes the name; a full path needs a second one for Open.
        AppUnderTest::sendKeys (chooser, { "Return" });
        auto error = AppUnderTest::waitForWindow (packageError, 3000, pid);
        if (error.isEmpty() && ! AppUnderTest::findWindows (chooserName, pid).isEmpty())
            AppUnderTest::sendKeys (chooser, { "Return" });
        if (error.isEmpty())
            error = AppUnderTest::waitForWindow (packageError, 15000, pid);
        const bool read = error.isNotEmpty();
        if (read)
            AppUnderTest::sendKeys (error, { "Return" });
        else
            AppUnderTest::sendKeys (chooser, { "Escape" });

        AppUnderTest::closeWindow (window);
        EXPECT_TRUE (app.waitForExit (pid, 30000).has_value());
        return read;
    };

    // First run: the full path.
    ASSERT_TRUE (chooseFirmware (folder.getChildFile ("broken.fw").getFullPathName(), "full-path"));
    // After a restart the bare name is found, because the chooser starts in that folder.
    EXPECT_TRUE (chooseFirmware ("broken.fw", "bare-name")) << app.readLog();
}

// A user who may not open a loudspeaker's port (not in its group, no access
// rule) sees why and what to do, keeps a row for it, and gets a working row by
// itself once the port admits them.
TEST (DeviceListApp, APortTheUserMayNotOpenKeepsARowUntilAccessIsGiven)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start the application as another user";

    AppUnderTest app (currentTestName());
    app.putProgrammerOnPath();
    app.runAsUser (65534, 65534);

    SimulatedLoudspeakers speakers (app.getSerialFolder());
    auto& speaker = speakers.plug ({}, 1);
    const juce::String port (speaker.getDevicePath());
    ASSERT_EQ (::chmod (port.toRawUTF8(), 0600), 0);

    const auto pid = app.start();
    const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (app.waitForLog ("Keeping the row of " + port + " until its port can be opened", 30000)) << app.readLog();
    const auto log = app.readLog();
    EXPECT_TRUE (log.contains ("open: Permission denied")) << log;
    // A 0600 port gives its group nothing: the udev rule is the way in, not a group.
    EXPECT_TRUE (log.contains ("--write-udev-rule")) << log;
    EXPECT_FALSE (log.contains ("usermod")) << log;
    EXPECT_TRUE (waitUntil (10000, [&]
                            { return lastListing (app.readLog()) == juce::StringArray (port); }));
    const auto box = AppUnderTest::waitForWindow ("^Opening device$", 10000, pid);
    EXPECT_TRUE (box.isNotEmpty());
    juce::Thread::sleep (1000);
    app.takeScreenshot ("no-access");
    AppUnderTest::sendKeys (box, { "Return" });
    EXPECT_TRUE (AppUnderTest::waitForNoWindow ("^Opening device$", 10000, pid));
    app.takeScreenshot ("no-access-row");
    EXPECT_TRUE (speaker.getReceivedLines().empty());

    // As a udev rule or a group would, the port admits the user now.
    ASSERT_EQ (::chmod (port.toRawUTF8(), 0666), 0);
    EXPECT_TRUE (app.waitForLog ("The port of " + port + " can be opened now", 30000)) << app.readLog();
    EXPECT_TRUE (waitUntil (20000, [&]
                            { return app.readLog().fromLastOccurrenceOf ("can be opened now", false, false).contains ("devices:"); }))
        << app.readLog();
    EXPECT_TRUE (hasReceived (speaker, "PRFL"));

    const auto firstMute = muteButtonOfRow (0);
    AppUnderTest::click (window, firstMute.first, firstMute.second);
    EXPECT_TRUE (waitUntil (10000, [&]
                            { return hasReceived (speaker, "MT"); }))
        << "the row that waited for access does not work";
    app.takeScreenshot ("access-given");
}
