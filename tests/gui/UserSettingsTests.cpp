/*
 * Tests UserSettings, which keeps a settings file in a per-user folder chosen from
 * XDG_CONFIG_HOME. Each change is written straight away by saving a new file beside the old one
 * and renaming it over, so a new instance reads back the last folders and window position. While
 * an instance exists it is returned by getCurrent, which returns null again once it is destroyed.
 * An unreadable file is renamed aside with one log line and defaults are used; window positions
 * outside -32767 to 32767, or malformed, are dropped; and a deeply nested file within maxFileBytes
 * is parsed without harm. Each test works inside its own TestFolder.
 */
#include "tests/support/LogCapture.h"
#include "gui/UserSettings.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST (UserSettings, LivesInTheConfigFolderOfTheUser)
{
    {
        // An absolute XDG_CONFIG_HOME is used as is, with the application's folder appended.
        const ScopedEnvironment config ("XDG_CONFIG_HOME", "/somewhere/config");
        EXPECT_EQ (UserSettings::getDefaultFolder(), juce::File ("/somewhere/config/VireoAudioTrellis"));
    }
    // Unset or relative, the variable is ignored as the XDG base directory rules require, and the
    // folder falls back to .config under home.
    for (const auto& value : { std::optional<juce::String>(), std::optional<juce::String> ("relative") })
    {
        const ScopedEnvironment config ("XDG_CONFIG_HOME", value);
        EXPECT_EQ (UserSettings::getDefaultFolder(),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/VireoAudioTrellis"));
    }
}

TEST (UserSettings, FoldersAndPositionSurviveARestart)
{
    TestFolder root;
    const auto folder = root.getFile().getChildFile ("VireoAudioTrellis");
    const auto profiles = root.getFile().getChildFile ("profiles");
    const auto firmware = root.getFile().getChildFile ("firmware");
    profiles.createDirectory();
    firmware.createDirectory();

    {
        UserSettings settings (folder);
        EXPECT_EQ (UserSettings::getCurrent(), &settings);
        // Folders are keyed by the chooser's title text; a key never set gives an empty File.
        EXPECT_EQ (settings.getLastFolder ("Select a sound profile..."), juce::File());
        EXPECT_FALSE (settings.getWindowPosition().has_value());

        settings.setLastFolder ("Select a sound profile...", profiles);
        settings.setLastFolder ("Select firmware...", firmware);
        // Negative coordinates are kept, as a window can sit on a screen to the left of the main
        // one.
        settings.setWindowPosition ({ -40, 300 });
        // Written at once, not only at the end: a crash later loses nothing.
        EXPECT_TRUE (settings.getFile().loadFileAsString().contains (profiles.getFullPathName()));
    }
    // Destroying the instance clears the current pointer.
    EXPECT_EQ (UserSettings::getCurrent(), nullptr);

    UserSettings restarted (folder);
    EXPECT_EQ (restarted.getLastFolder ("Select a sound profile..."), profiles);
    EXPECT_EQ (restarted.getLastFolder ("Select firmware..."), firmware);
    ASSERT_TRUE (restarted.getWindowPosition().has_value());
    EXPECT_EQ (restarted.getWindowPosition()->x, -40);
    EXPECT_EQ (restarted.getWindowPosition()->y, 300);

    // A folder that has gone since is not offered.
    firmware.deleteRecursively();
    EXPECT_EQ (restarted.getLastFolder ("Select firmware..."), juce::File());
}

TEST (UserSettings, UnreadableFileIsSetAsideWithOneLogLine)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> spoil;
    };
    // Three ways to spoil the file: cut off mid-tag, not XML at all, and a directory where the
    // file should be.
    const Case cases[] = {
        { "half a file", [] (const juce::File& f)
          { f.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"window"); } },
        { "not XML", [] (const juce::File& f)
          { f.replaceWithText ("\x01\x02 garbage"); } },
        { "a folder", [] (const juce::File& f)
          { f.createDirectory(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestFolder root;
        const auto folder = root.getFile().getChildFile ("VireoAudioTrellis");
        folder.createDirectory();
        const auto file = folder.getChildFile ("settings.xml");
        c.spoil (file);

        LogCapture log;
        UserSettings settings (folder);
        // Exactly one log line per unreadable file.
        EXPECT_EQ (log.getMessages().size(), 1) << log.getText();
        EXPECT_TRUE (log.getText().startsWith ("Settings file " + file.getFullPathName() + " could not be read")) << log.getText();
        EXPECT_TRUE (folder.getChildFile ("settings.xml.unreadable").exists());

        // Defaults, and the next change writes a good file.
        EXPECT_FALSE (settings.getWindowPosition().has_value());
        settings.setWindowPosition ({ 10, 20 });
        // A fresh instance reads what setWindowPosition wrote, so the spoiled file did not block
        // saving.
        UserSettings restarted (folder);
        ASSERT_TRUE (restarted.getWindowPosition().has_value());
        EXPECT_EQ (restarted.getWindowPosition()->y, 20);
    }
}

TEST (UserSettings, SavingReplacesTheFileInsteadOfWritingIntoIt)
{
    TestFolder root;
    const auto folder = root.getFile().getChildFile ("VireoAudioTrellis");
    {
        UserSettings settings (folder);
        settings.setWindowPosition ({ 1, 2 });
    }

    // A second name for the old file keeps the old content: the new one was
    // written beside it and renamed over it, so no reader ever sees half a file.
    const auto file = folder.getChildFile ("settings.xml");
    const auto oldLink = root.getFile().getChildFile ("old-settings.xml");
    // A hard link shares the old file's data; if the save wrote into that file, the link would
    // show the new text.
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), oldLink.getFullPathName().toRawUTF8()), 0);
    const auto before = oldLink.loadFileAsString();

    UserSettings settings (folder);
    settings.setWindowPosition ({ 300, 400 });

    EXPECT_EQ (oldLink.loadFileAsString(), before);
    EXPECT_TRUE (file.loadFileAsString().contains ("300 400"));
    // Only settings.xml may remain.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "a temporary file was left";
}

TEST (UserSettings, WindowPositionsOutsideSixteenBitsAreForgotten)
{
    const struct
    {
        const char* saved;
        std::optional<std::pair<int, int>> read;
    } cases[] = {
        { "-32767 32767", std::pair (-32767, 32767) },
        { "0 -0", std::pair (0, 0) },
        { "32768 0", std::nullopt },
        { "0 -32768", std::nullopt },
        { "2147483647 0", std::nullopt },
        { "99999999999 0", std::nullopt },
        { "-2147483648 5", std::nullopt },
        { "--5 3", std::nullopt },
        { "5- 3", std::nullopt },
        { "12", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved);
        TestFolder root;
        const auto folder = root.getFile().getChildFile ("VireoAudioTrellis");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("settings.xml")
                         .replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowPosition\" val=\"")
                                           + c.saved + "\"/>\n</PROPERTIES>\n"));

        const UserSettings settings (folder);
        const auto position = settings.getWindowPosition();
        ASSERT_EQ (position.has_value(), c.read.has_value());
        if (position.has_value())
        {
            EXPECT_EQ (std::pair (position->x, position->y), *c.read);
        }
    }
}

TEST (UserSettings, ElementsNestedAsDeepAsTheSizeLimitAllowsAreReadWithoutHarm)
{
    TestFolder root;
    const auto folder = root.getFile().getChildFile ("VireoAudioTrellis");
    ASSERT_TRUE (folder.createDirectory());

    // JUCE's XML parser recurses once per level.
    const auto levels = (int) (UserSettings::maxFileBytes - 100) / 7;
    ASSERT_TRUE (folder.getChildFile ("settings.xml")
                     .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + juce::String::repeatedString ("<a>", levels)
                                       + juce::String::repeatedString ("</a>", levels) + "</PROPERTIES>\n"));
    // Keeps the file within the size limit so it is parsed rather than refused for its size.
    ASSERT_LE (folder.getChildFile ("settings.xml").getSize(), (juce::int64) UserSettings::maxFileBytes);

    const UserSettings settings (folder);
    // No position is stored, so the default comes back; the test passes only if the deep parse
    // completes.
    EXPECT_FALSE (settings.getWindowPosition().has_value());
}
