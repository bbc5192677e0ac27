#include "tests/app/AppUnderTest.h"

#include <gtest/gtest.h>

namespace
{
const juce::String mainWindowName = "^Vireo Audio Trellis 1\\.2\\.0$";
const juce::String programmerAlertName = "^avrdude$";

juce::String currentTestName()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return juce::String (info->test_suite_name()) + "." + info->name();
}
} // namespace

TEST (Application, OpensTitledWindowOfModeSize)
{
    struct Case
    {
        juce::StringArray arguments;
        int contentHeight;
    };

    // Factory mode is any "-f" inside the command line.
    const Case cases[] = { { {}, 700 }, { { "-f" }, 900 }, { { "--fast" }, 900 }, { { "/tmp/x", "a-fb" }, 900 } };

    for (const auto& c : cases)
    {
        const auto label = c.arguments.isEmpty() ? juce::String ("no arguments") : c.arguments.joinIntoString (" ");
        SCOPED_TRACE (label);

        AppUnderTest app (currentTestName() + "/" + label);
        app.putProgrammerOnPath();
        const auto pid = app.start (c.arguments);
        ASSERT_GT (pid, 0);

        const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
        ASSERT_TRUE (window.isNotEmpty()) << "no window titled \"Vireo Audio Trellis 1.2.0\"";
        app.takeScreenshot ("window");

        // No window manager runs, so the window is exactly the content.
        const auto geometry = AppUnderTest::getGeometry (window);
        ASSERT_TRUE (geometry.has_value());
        EXPECT_EQ (geometry->width, 750);
        EXPECT_EQ (geometry->height, c.contentHeight);
        EXPECT_TRUE (app.isRunning (pid));
    }
}

TEST (Application, LogFileHoldsStartupLines)
{
    AppUnderTest app (currentTestName());
    app.putProgrammerOnPath();
    const auto pid = app.start();
    ASSERT_TRUE (AppUnderTest::waitForWindow (mainWindowName, 30000, pid).isNotEmpty());

    const auto lines = juce::StringArray::fromLines (app.readLog());
    const auto header = lines.indexOf (juce::String::repeatedString ("*", 58));
    ASSERT_GE (header, 0) << app.readLog();
    ASSERT_GE (lines.size(), header + 8);

    EXPECT_TRUE (lines[header + 2].startsWith ("Log started: "));
    EXPECT_EQ (lines[header + 4], app.getStateFolder().getFullPathName());
    EXPECT_EQ (juce::File (lines[header + 5]), AppUnderTest::getApplicationBinary().getParentDirectory());
    EXPECT_TRUE (lines[header + 6].startsWith ("Version 1.2.0 built on ")) << lines[header + 6];
    EXPECT_EQ (lines[header + 6].length(), juce::String ("Version 1.2.0 built on Jan  1 2024").length());

    // Lines end in CR LF; a second start appends to the same file.
    const auto firstRun = app.readLog();
    EXPECT_TRUE (firstRun.contains (lines[header + 6] + "\n\r\n"));
    app.stopAll();

    const auto pid2 = app.start();
    ASSERT_TRUE (AppUnderTest::waitForWindow (mainWindowName, 30000, pid2).isNotEmpty());
    const auto secondRun = app.readLog();
    EXPECT_TRUE (secondRun.startsWith (firstRun));
    // The new header follows the first run's last line (the device listing) after its empty lines.
    EXPECT_TRUE (secondRun.substring (firstRun.length()).trimStart().startsWith (lines[header])) << secondRun;
}

TEST (Application, WarnsWhenProgrammerIsMissing)
{
    AppUnderTest app (currentTestName());
    // Neither beside the executable nor on PATH; a folder of that name does not count.
    ASSERT_FALSE (AppUnderTest::getApplicationBinary().getSiblingFile ("avrdude").existsAsFile());
    ASSERT_TRUE (app.getPathFolder().getChildFile ("avrdude").createDirectory());

    const auto pid = app.start();
    const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
    ASSERT_TRUE (window.isNotEmpty());

    const auto alert = AppUnderTest::waitForWindow (programmerAlertName, 30000, pid);
    ASSERT_TRUE (alert.isNotEmpty()) << "no alert titled \"avrdude\"";
    app.takeScreenshot ("alert");
    EXPECT_EQ (AppUnderTest::findWindows (programmerAlertName, pid).size(), 1);

    // Return presses the alert's OK; the main window stays.
    AppUnderTest::sendKeys (alert, { "Return" });
    EXPECT_TRUE (AppUnderTest::waitForNoWindow (programmerAlertName, 30000, pid));
    EXPECT_EQ (AppUnderTest::findWindows (mainWindowName, pid).size(), 1);
    EXPECT_TRUE (app.isRunning (pid));
}

TEST (Application, NoWarningWhenProgrammerIsOnPath)
{
    AppUnderTest app (currentTestName());
    ASSERT_TRUE (app.putProgrammerOnPath()) << "Debian's avrdude is not installed";

    const auto pid = app.start();
    ASSERT_TRUE (AppUnderTest::waitForWindow (mainWindowName, 30000, pid).isNotEmpty());

    // The warning would be posted before the window is shown; give it ample time.
    juce::Thread::sleep (3000);
    EXPECT_TRUE (AppUnderTest::findWindows (programmerAlertName, pid).isEmpty());
    app.takeScreenshot ("window");
}

TEST (Application, SecondStartOpensNoSecondWindow)
{
    AppUnderTest app (currentTestName());
    app.putProgrammerOnPath();

    const auto first = app.start();
    const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, first);
    ASSERT_TRUE (window.isNotEmpty());
    const auto before = AppUnderTest::getGeometry (window);

    const auto second = app.start ({ "-f" });
    const auto status = app.waitForExit (second, 30000);
    ASSERT_TRUE (status.has_value()) << "the second copy kept running";
    EXPECT_EQ (*status, 0);

    EXPECT_EQ (AppUnderTest::findWindows (mainWindowName).size(), 1);
    EXPECT_TRUE (app.isRunning (first));
    const auto after = AppUnderTest::getGeometry (window);
    ASSERT_TRUE (before && after);
    EXPECT_EQ (after->height, before->height);
    app.takeScreenshot ("after-second-start");
}
