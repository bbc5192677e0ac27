#include "tests/support/LogCapture.h"
#include "gui/UserSettings.h"
#include "device/FirmwarePackage.h"
#include "profiles/SonaworksProfileReader.h"

#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Every reader of a file that a user names (profiles, containers, firmware
// packages) or that the program keeps (settings), given what is not a regular
// file: each says it could not read it, at once, and reads nothing from it.
namespace
{
using Kind = SpecialFiles::Kind;
using Reader = SonaworksProfileReader;

struct FileReader
{
    const char* name;
    // The entry's name where the reader looks for its kind of file.
    const char* entryName;
    // Reads the entry; what the user is told (for the settings, what the log says).
    std::function<juce::String (const juce::File& entry)> read;
    // What that must hold for an entry of this kind.
    std::function<juce::String (Kind kind)> expected;
};

juce::String firmwareMessage (const juce::File& package, const juce::File& temporary)
{
    FirmwarePackage reading (package, temporary);
    const auto message = FirmwarePackage::messageFor (reading.readDeviceList());
    return message.has_value() ? message->text : juce::String ("read");
}

juce::String settingsLog (const juce::File& entry)
{
    LogCapture log;
    const UserSettings settings (entry.getParentDirectory());
    const auto aside = entry.getSiblingFile ("settings.xml.unreadable");
    return log.getText() + (aside.exists() ? " [set aside]" : " [left in place]");
}

juce::String profileExpectation (Kind kind)
{
    // A folder is no file at all to the profile readers, as it always was.
    return kind == Kind::folder ? Reader::fileMissing : Reader::unreadableFile;
}

std::vector<FileReader> readers (const juce::File& temporary)
{
    return {
        { "profile file", "room.json", [] (const juce::File& entry)
          { return Reader::readFile (entry.getFullPathName()).failure; },
          profileExpectation },
        { "profile container", "room.bin", [] (const juce::File& entry)
          { return Reader::readFile (entry.getFullPathName()).failure; },
          profileExpectation },
        { "firmware package", "update.fw", [temporary] (const juce::File& entry)
          { return firmwareMessage (entry, temporary); },
          [] (Kind)
          { return juce::String ("File is invalid, no device list found."); } },
        { "settings", "settings.xml", settingsLog, [] (Kind)
          { return juce::String ("could not be read (not a regular file) and was moved to"); } },
    };
}
} // namespace

TEST (InputFileReaders, WhatIsNotARegularFileIsNotReadAndSaysSo)
{
    TestFolder root;
    const auto temporary = root.getFile().getChildFile ("temporary");
    ASSERT_TRUE (temporary.createDirectory());

    for (const auto& reader : readers (temporary))
    {
        for (const auto kind : SpecialFiles::allKinds)
        {
            SCOPED_TRACE (juce::String (reader.name) + ", " + SpecialFiles::describe (kind));
            const auto folder = root.getFile().getChildFile (juce::String (reader.name).replaceCharacter (' ', '-') + "-" + juce::String ((int) kind));
            ASSERT_TRUE (folder.createDirectory());
            const auto entry = folder.getChildFile (reader.entryName);
            ASSERT_TRUE (SpecialFiles::create (kind, entry));

            std::optional<SpecialFiles::FifoRescue> rescue;
            if (kind == Kind::fifo)
                rescue.emplace (entry);
            const auto outcome = reader.read (entry);
            EXPECT_TRUE (outcome.contains (reader.expected (kind))) << outcome;
            EXPECT_FALSE (outcome.contains ("[left in place]")) << outcome;
            EXPECT_FALSE (rescue.has_value() && rescue->wasNeeded()) << "the reader waited for a writer";
        }
    }

    // A device node under its own name, for the readers that take any name.
    EXPECT_EQ (Reader::readFile ("/dev/zero").failure, juce::String (Reader::unreadableFile));
    EXPECT_EQ (firmwareMessage (juce::File ("/dev/zero"), temporary), "File is invalid, no device list found.");
    EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (InputFileReaders, FilesOverTheirReadersLimitAreNotRead)
{
    TestFolder root;
    const auto grow = [&root] (const char* name, juce::int64 size)
    {
        const auto file = root.getFile().getChildFile (name);
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.setPosition (size - 1));
        out.writeByte (' ');
        return file;
    };

    EXPECT_EQ (Reader::readFile (grow ("huge.json", (juce::int64) Reader::maxTextBytes * 2 + 1).getFullPathName()).failure,
               juce::String (Reader::unreadableFile));

    const auto folder = root.getFile().getChildFile ("settings");
    ASSERT_TRUE (folder.createDirectory());
    // The start of a valid settings file, then more keys than settings ever hold.
    {
        juce::FileOutputStream out (folder.getChildFile ("settings.xml"));
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
        for (int i = 0; out.getPosition() <= (juce::int64) UserSettings::maxFileBytes; ++i)
            out << "  <VALUE name=\"key" << i << "\" val=\"" << i << "\"/>\n";
        out << "</PROPERTIES>\n";
    }
    EXPECT_TRUE (settingsLog (folder.getChildFile ("settings.xml")).contains ("could not be read (too large) and was moved to"));
}
