/*
 * Starts the real application binary as a separate process through AppUnderTest and checks it from
 * outside. It looks at window titles and geometry on the X server, the log and settings files in
 * the per-test folders, standard output and exit status, and a simulated loudspeaker's serial
 * port. Each test names its AppUnderTest after itself and, in loops, after the case. The cases
 * cover window size per mode, the log header, one running copy per user, command-line answers
 * without a display, restoring the window's place, and quitting on signals.
 */
#include "tests/app/AppTestSteps.h"
#include "tests/app/AppUnderTest.h"
#include "tests/support/PlainOpen.h"
#include "tests/support/SimulatedLoudspeakers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The pattern is anchored, so only a window titled exactly with the programmer's name matches, not
// one whose title merely contains it.
const juce::String programmerAlertName = "^avrdude$";
} // namespace

TEST (Application, OpensTitledWindowOfModeSize)
{
    struct Case
    {
        juce::StringArray arguments;
        int contentHeight;
    };

    // Factory mode is any "-f" inside the command line.
    const Case cases[] = { { {}, 700 }, { { "-f" }, 900 }, { { "--factory" }, 900 }, { { "--fast" }, 900 }, { { "/tmp/x", "a-fb" }, 900 } };

    // Each case starts its own instance. "--fast" and the argument "a-fb" both contain "-f", so
    // they count as factory mode and expect a height of 900 rather than 700.
    for (const auto& c : cases)
    {
        const auto label = c.arguments.isEmpty() ? juce::String ("no arguments") : c.arguments.joinIntoString (" ");
        SCOPED_TRACE (label);

        AppUnderTest app (currentTestName() + "/" + label);
        // With the programmer on PATH the missing-programmer alert stays away, so it cannot
        // interfere with the window checks.
        app.putProgrammerOnPath();
        const auto pid = app.start (c.arguments);
        ASSERT_GT (pid, 0);

        const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
        ASSERT_TRUE (window.isNotEmpty()) << "no window titled \"Vireo Audio Trellis 1.2.0\"";
        app.takeScreenshot ("window");

        // No window manager runs, so the window is exactly the content.
        const auto geometry = AppUnderTest::getGeometry (window);
        ASSERT_TRUE (geometry.has_value());
        // The width is 750 in both modes; only the height depends on the mode.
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
    // The header is a row of 58 asterisks. The lines checked below sit at fixed offsets after it,
    // so at least eight lines must start there.
    const auto header = lines.indexOf (juce::String::repeatedString ("*", 58));
    ASSERT_GE (header, 0) << app.readLog();
    ASSERT_GE (lines.size(), header + 8);

    EXPECT_TRUE (lines[header + 2].startsWith ("Log started: "));
    EXPECT_EQ (lines[header + 4], app.getStateFolder().getFullPathName());
    EXPECT_EQ (juce::File (lines[header + 5]), AppUnderTest::getApplicationBinary().getParentDirectory());
    EXPECT_TRUE (lines[header + 6].startsWith ("Version 1.2.0 built on ")) << lines[header + 6];
    // The date part must be exactly as long as in the sample text, whose day is padded to two
    // characters, so a one-digit day must not shorten the line.
    EXPECT_EQ (lines[header + 6].length(), juce::String ("Version 1.2.0 built on Jan  1 2024").length());

    // Lines end in CR LF; a second start appends to the same file.
    app.stopAll();
    // This is read only after every copy has stopped, so it holds the whole first run, including
    // its quitting.
    const auto firstRun = app.readLog();
    EXPECT_TRUE (firstRun.contains (lines[header + 6] + "\n\r\n"));

    const auto pid2 = app.start();
    ASSERT_TRUE (AppUnderTest::waitForWindow (mainWindowName, 30000, pid2).isNotEmpty());
    const auto secondRun = app.readLog();
    // The second run appends: its log starts with the whole first log unchanged.
    EXPECT_TRUE (secondRun.startsWith (firstRun));
    // The new header follows the first run's last line (its quitting) after its empty lines.
    EXPECT_TRUE (secondRun.substring (firstRun.length()).trimStart().startsWith (lines[header])) << secondRun;
}

// A menu entry starts the program by its bare name through PATH, from
// wherever: the log still names the folder the program really lies in.
TEST (Application, StartedByNameLogsItsRealFolder)
{
    AppUnderTest app (currentTestName());
    app.putProgrammerOnPath();
    const auto pid = app.startByName();
    ASSERT_TRUE (AppUnderTest::waitForWindow (mainWindowName, 30000, pid).isNotEmpty());

    const auto lines = juce::StringArray::fromLines (app.readLog());
    // The binary's real folder must appear as a whole line even though the program was started by
    // bare name.
    EXPECT_TRUE (lines.contains (AppUnderTest::getApplicationBinary().getParentDirectory().getFullPathName())) << app.readLog();
    // No line may be a bare "/" standing in for that folder.
    EXPECT_FALSE (lines.contains ("/")) << app.readLog();
}

TEST (Application, WarnsWhenProgrammerIsMissing)
{
    AppUnderTest app (currentTestName());
    // Neither beside the executable nor on PATH; a folder of that name does not count.
    ASSERT_FALSE (AppUnderTest::getApplicationBinary().getSiblingFile ("avrdude").existsAsFile());
    // A directory with the programmer's name is put in the PATH folder; it must not be taken for
    // the program.
    ASSERT_TRUE (app.getPathFolder().getChildFile ("avrdude").createDirectory());

    const auto pid = app.start();
    const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
    ASSERT_TRUE (window.isNotEmpty());

    const auto alert = AppUnderTest::waitForWindow (programmerAlertName, 30000, pid);
    ASSERT_TRUE (alert.isNotEmpty()) << "no alert titled \"avrdude\"";
    app.takeScreenshot ("alert");
    // Exactly one alert may appear for this process.
    EXPECT_EQ (AppUnderTest::findWindows (programmerAlertName, pid).size(), 1);

    // Return presses the alert's OK; the main window stays.
    AppUnderTest::sendKeys (alert, { "Return" });
    // After Return the alert must close; the main window is still the only one, and the program
    // keeps running.
    EXPECT_TRUE (AppUnderTest::waitForNoWindow (programmerAlertName, 30000, pid));
    EXPECT_EQ (AppUnderTest::findWindows (mainWindowName, pid).size(), 1);
    EXPECT_TRUE (app.isRunning (pid));
}

TEST (Application, NoWarningWhenProgrammerIsOnPath)
{
    AppUnderTest app (currentTestName());
    // This returns false when the programmer is not installed on the machine, and the test then
    // fails here.
    ASSERT_TRUE (app.putProgrammerOnPath()) << "Debian's avrdude is not installed";

    const auto pid = app.start();
    ASSERT_TRUE (AppUnderTest::waitForWindow (mainWindowName, 30000, pid).isNotEmpty());

    // The warning would be posted before the window is shown; give it ample time.
    juce::Thread::sleep (3000);
    // Checked once, after the wait, for any alert belonging to this process.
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

    // The second copy gets "-f", so a changed window height below would show it had switched the
    // first copy into factory mode.
    const auto second = app.start ({ "-f" });
    // The second copy must end by itself with status 0 and print its notice instead of opening a
    // window.
    const auto status = app.waitForExit (second, 30000);
    ASSERT_TRUE (status.has_value()) << "the second copy kept running";
    EXPECT_EQ (*status, 0);
    EXPECT_EQ (app.readStandardOutput (second), "Trellis is already running; its window was brought to the front\n");

    // Without a pid, windows of all processes count, so a window opened by the second copy would
    // also count.
    EXPECT_EQ (AppUnderTest::findWindows (mainWindowName).size(), 1);
    EXPECT_TRUE (app.isRunning (first));
    // The first copy heard of the second and raised its window; it stays in normal mode.
    EXPECT_TRUE (app.waitForLog ("Another start of Trellis brought this window to the front.", 30000)) << app.readLog();
    const auto after = AppUnderTest::getGeometry (window);
    ASSERT_TRUE (before && after);
    // The unchanged height shows the first copy stayed in normal mode despite the second start's
    // "-f".
    EXPECT_EQ (after->height, before->height);
    app.takeScreenshot ("after-second-start");
}

TEST (Application, AnotherUserRunsItsOwnCopy)
{
    // Starting a copy as another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start the application as another user";

    AppUnderTest mine (currentTestName() + "/root");
    mine.putProgrammerOnPath();
    const auto myPid = mine.start();
    ASSERT_TRUE (AppUnderTest::waitForWindow (mainWindowName, 30000, myPid).isNotEmpty());

    // nobody, with its own HOME and XDG_RUNTIME_DIR, on the same X server.
    AppUnderTest theirs (currentTestName() + "/nobody");
    theirs.putProgrammerOnPath();
    theirs.runAsUser (65534, 65534);
    const auto theirPid = theirs.start();
    const auto theirWindow = AppUnderTest::waitForWindow (mainWindowName, 30000, theirPid);
    ASSERT_TRUE (theirWindow.isNotEmpty()) << "the other user's copy opened no window:\n"
                                           << theirs.readLog();
    // Two windows now exist, one per user: the first copy's single-copy check does not stop
    // another user's start.
    EXPECT_EQ (AppUnderTest::findWindows (mainWindowName).size(), 2);
    EXPECT_TRUE (mine.isRunning (myPid));
    theirs.takeScreenshot ("two-users");

    // One copy per user holds for a user who is not root as well.
    const auto again = theirs.start();
    // The other user's second start must also end with status 0 and raise that user's window.
    // Root's copy and log must be untouched.
    const auto status = theirs.waitForExit (again, 30000);
    ASSERT_TRUE (status.has_value()) << "the other user's second copy kept running";
    EXPECT_EQ (*status, 0);
    EXPECT_EQ (AppUnderTest::findWindows (mainWindowName).size(), 2);
    EXPECT_TRUE (theirs.waitForLog ("Another start of Trellis brought this window to the front.", 30000));
    EXPECT_FALSE (mine.readLog().contains ("Another start of Trellis"));
}

TEST (Application, HelpVersionAndUnknownOptionsNeedNoDisplay)
{
    struct Case
    {
        juce::StringArray arguments;
        int status;
        juce::String standardOutput; // the start of it
        juce::String standardError;  // the start of it
    };
    // Unknown options give status 2, also after a valid "-f". An empty expected output or error
    // means that stream must stay empty, as the checks below enforce.
    const Case cases[] = {
        { { "--help" }, 0, "Usage: trellis [-f | --factory] [-h | --help] [--version]\n\nConfigures", {} },
        { { "-h" }, 0, "Usage: trellis ", {} },
        { { "-f", "--help" }, 0, "Usage: trellis ", {} },
        { { "--version" }, 0, "Vireo Audio Trellis 1.2.0\n", {} },
        { { "--bogus" }, 2, {}, "trellis: unrecognised option '--bogus'\nUsage: trellis " },
        { { "-f", "--verbose" }, 2, {}, "trellis: unrecognised option '--verbose'\n" },
    };

    AppUnderTest app (currentTestName());
    const auto out = app.getHomeFolder().getChildFile ("out"), err = app.getHomeFolder().getChildFile ("err");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        // No display at all: these must be answered before JUCE needs one.
        juce::StringArray command{ "/bin/sh", "-c", "env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY \"$0\" \"$@\" >\"$OUT\" 2>\"$ERR\"; echo $?", AppUnderTest::getApplicationBinary().getFullPathName() };
        command.addArray (c.arguments);
        // OUT and ERR are set here so the shell started by runTool can read them from its
        // environment.
        setenv ("OUT", out.getFullPathName().toRawUTF8(), 1);
        setenv ("ERR", err.getFullPathName().toRawUTF8(), 1);
        const auto status = AppUnderTest::runTool (command).trim();

        EXPECT_EQ (status, juce::String (c.status));
        EXPECT_TRUE (out.loadFileAsString().startsWith (c.standardOutput)) << out.loadFileAsString();
        EXPECT_TRUE (err.loadFileAsString().startsWith (c.standardError)) << err.loadFileAsString();
        if (c.standardOutput.isEmpty())
        {
            EXPECT_EQ (out.loadFileAsString(), "");
        }
        if (c.standardError.isEmpty())
        {
            EXPECT_EQ (err.loadFileAsString(), "");
        }
    }
    // Nothing was started: no log was written.
    EXPECT_FALSE (app.getLogFile().exists());
}

TEST (Application, WindowOpensWhereItWasLeftWhenThatIsOnScreen)
{
    AppUnderTest app (currentTestName());
    app.putProgrammerOnPath();

    // Starts a copy, waits for its window and records the geometry it opened with, then lets the
    // caller act on the window. It closes the window and waits for the program to end before the
    // settings file is read. The geometry returned is the one from opening, so it shows where the
    // window was placed at start.
    const auto runAndClose = [&app] (std::function<void (const juce::String&)> whileOpen)
    {
        const auto pid = app.start();
        const auto window = AppUnderTest::waitForWindow (mainWindowName, 30000, pid);
        EXPECT_TRUE (window.isNotEmpty());
        const auto geometry = AppUnderTest::getGeometry (window);
        whileOpen (window);
        EXPECT_TRUE (AppUnderTest::closeWindow (window));
        EXPECT_TRUE (app.waitForExit (pid, 30000).has_value());
        return geometry;
    };

    // Moved, closed and started again: at the same place.
    runAndClose ([] (const juce::String& window)
                 {
        // --sync makes xdotool wait until the move has happened, so the geometry read next
        // reflects it.
        AppUnderTest::runTool ({ "xdotool", "windowmove", "--sync", window, "40", "60" });
        const auto moved = AppUnderTest::getGeometry (window);
        EXPECT_TRUE (moved && moved->x == 40 && moved->y == 60); });
    const auto settingsFile = app.getConfigFolder().getChildFile ("VireoAudioTrellis/settings.xml");
    // The moved position is stored in the settings file as the text "40 60".
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("40 60")) << settingsFile.loadFileAsString();

    const auto reopened = runAndClose ([] (const juce::String&) {});
    ASSERT_TRUE (reopened.has_value());
    EXPECT_EQ (reopened->x, 40);
    EXPECT_EQ (reopened->y, 60);

    // A place on a monitor that is gone or beyond what int holds, or a settings
    // file that cannot be read (a FIFO last: nothing may wait for its writer): centred on the screen.
    const auto screen = juce::StringArray::fromTokens (AppUnderTest::runTool ({ "xdotool", "getdisplaygeometry" }).trim(), " ", {});
    ASSERT_EQ (screen.size(), 2);
    const auto saved = settingsFile.loadFileAsString();
    // The four spoilers each make a run that must fall back to centring. One sets x to 6000, off
    // the screen. One sets x to 2147483600, 47 below the largest 32-bit int, so adding the window
    // width would overflow. One cuts the XML off inside an attribute. One puts a FIFO in place of
    // the file.
    const std::function<bool (const juce::File&)> spoilers[] = {
        [saved] (const juce::File& f)
        { return f.replaceWithText (saved.replace ("40 60", "6000 60")); },
        [saved] (const juce::File& f)
        { return f.replaceWithText (saved.replace ("40 60", "2147483600 60")); },
        [] (const juce::File& f)
        { return f.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"windowPos"); },
        [] (const juce::File& f)
        { return f.deleteFile() && ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; },
    };
    for (const auto& spoil : spoilers)
    {
        ASSERT_TRUE (spoil (settingsFile));
        // Each spoiled file is read by a fresh run of the program.
        const auto centred = runAndClose ([] (const juce::String&) {});
        ASSERT_TRUE (centred.has_value());
        // The centre is (screen size - window size) / 2, with 1 pixel of slack for rounding; a
        // 1920 wide screen and a 750 wide window give 585.
        EXPECT_NEAR (centred->x, (screen[0].getIntValue() - centred->width) / 2, 1);
        EXPECT_NEAR (centred->y, (screen[1].getIntValue() - centred->height) / 2, 1);
    }
    EXPECT_TRUE (app.readLog().contains ("Settings file " + settingsFile.getFullPathName() + " could not be read")) << app.readLog();
    // The FIFO run must log the extra reason "(not a regular file)".
    EXPECT_TRUE (app.readLog().contains ("Settings file " + settingsFile.getFullPathName() + " could not be read (not a regular file)")) << app.readLog();
}

// Without a display the window cannot appear: it says so and ends, also in a
// fresh home, before JUCE would crash or wait.
TEST (Application, WithoutADisplayItSaysSoAndEnds)
{
    struct Case
    {
        juce::StringArray environment; // for env(1)
        juce::String standardError;
    };
    const Case cases[] = {
        { { "-u", "DISPLAY" }, "trellis: cannot open display (DISPLAY is not set)\n" },
        { { "DISPLAY=" }, "trellis: cannot open display (DISPLAY is not set)\n" },
        { { "DISPLAY=:987" }, "trellis: cannot open display :987\n" },
    };

    AppUnderTest app (currentTestName());
    const auto out = app.getRuntimeFolder().getChildFile ("out"), err = app.getRuntimeFolder().getChildFile ("err");
    setenv ("OUT", out.getFullPathName().toRawUTF8(), 1);
    setenv ("ERR", err.getFullPathName().toRawUTF8(), 1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.environment.joinIntoString (" "));
        // timeout kills the program after 60 s if it hangs, and runTool's 90000 limit leaves room
        // for the shell to print the status. "sh" becomes $0, so env(1) gets the case's settings,
        // then HOME and the XDG folders of this test, then the binary.
        juce::StringArray command{ "/bin/sh", "-c", "timeout -s KILL 60 env \"$@\" >\"$OUT\" 2>\"$ERR\"; echo $?", "sh" };
        command.addArray (c.environment);
        command.addArray ({ "HOME=" + app.getHomeFolder().getFullPathName(),
                            "XDG_CONFIG_HOME=" + app.getConfigFolder().getFullPathName(),
                            "XDG_STATE_HOME=" + app.getStateFolder().getFullPathName(),
                            "XDG_RUNTIME_DIR=" + app.getRuntimeFolder().getFullPathName(),
                            AppUnderTest::getApplicationBinary().getFullPathName() });
        const auto status = AppUnderTest::runTool (command, 90000).trim();

        // Every case must end with status 1, the exact message on standard error and nothing on
        // standard output.
        EXPECT_EQ (status, "1");
        EXPECT_EQ (err.loadFileAsString(), c.standardError);
        EXPECT_EQ (out.loadFileAsString(), "");
    }
}

// kill or Ctrl-C end the program as closing its window does: status 0, the
// window's place saved, and the loudspeaker's port given back, so that any
// program of any user can open it afterwards.
TEST (Application, QuitsOnSigtermAndSigintAsWhenItsWindowIsClosed)
{
    // Root passes a port's exclusive mode: look at the port as nobody then.
    const auto prober = ::geteuid() == 0 ? static_cast<uid_t> (65534) : ::geteuid();

    for (const auto signalNumber : { SIGTERM, SIGINT })
    {
        const juce::String name = signalNumber == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE (name);

        AppUnderTest app (currentTestName() + "/" + name);
        app.putProgrammerOnPath();
        // The simulated loudspeaker's device lies in the app's serial folder. Its mode is opened
        // to everyone so the prober user may try to open it.
        SimulatedLoudspeakers speakers (app.getSerialFolder());
        auto& speaker = speakers.plug ({}, 1);
        const auto port = speaker.getDevicePath();
        ASSERT_EQ (::chmod (port.c_str(), 0666), 0);

        const auto pid = app.start();
        ASSERT_TRUE (AppUnderTest::waitForWindow (mainWindowName, 30000, pid).isNotEmpty());
        // Waiting until the last device listing in the log holds exactly this port makes sure the
        // program has taken the port before it is checked as busy.
        ASSERT_TRUE (waitUntil (30000, [&]
                                { return lastListing (app.readLog()) == juce::StringArray (juce::String (port)); }))
            << app.readLog();
        // While the program holds the port, a plain open by the prober fails with EBUSY.
        EXPECT_EQ (plainOpenError (port, prober), EBUSY) << "the row holds its port";

        ASSERT_EQ (::kill (pid, signalNumber), 0);
        const auto status = app.waitForExit (pid, 30000);
        ASSERT_TRUE (status.has_value()) << "still running after " << name;
        // Either signal must end the program with status 0, as closing its window does.
        EXPECT_EQ (*status, 0);

        EXPECT_TRUE (app.readLog().contains ("Quitting on " + name + ".")) << app.readLog();
        const auto settingsFile = app.getConfigFolder().getChildFile ("VireoAudioTrellis/settings.xml");
        // The window's place was saved on the way out.
        EXPECT_TRUE (settingsFile.loadFileAsString().contains ("windowPosition")) << settingsFile.loadFileAsString();
        // After quitting, the port opens again without error, so the program released it.
        EXPECT_EQ (plainOpenError (port, prober), 0) << "the port stayed in use after " << name;
    }
}
