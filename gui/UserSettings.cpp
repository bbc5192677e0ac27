/*
 * Keeps the user's settings in one juce::ApplicationProperties file, checking that file before
 * JUCE opens it and moving an unreadable one aside. The most recently constructed instance is the
 * one getCurrent returns. Its destructor hands that role back to the instance that held it before.
 */
#include "gui/UserSettings.h"

#include "base/Log.h"
#include "gui/WindowPlacement.h"
#include "base/InputFile.h"

namespace
{
// Set by each constructor and restored by the destructor of the instance it points to.
UserSettings* currentSettings = nullptr;

// One key per chooser, e.g. "lastFolder Open profile" for the chooser key "Open profile".
juce::String lastFolderKey (const juce::String& chooserKey)
{
    return "lastFolder " + chooserKey;
}

const char* const windowPositionKey = "windowPosition";

// A whole number of at most five digits, optionally negative, within
// ±WindowPlacement::maxCoordinate; longer digit runs would overflow int.
std::optional<int> coordinateIn (const juce::String& token)
{
    // The sign is stripped only for the digit check, while getIntValue reads the whole token.
    // "-12345" passes the length check; "123456" and "1e3" do not.
    const auto digits = token.startsWithChar ('-') ? token.substring (1) : token;
    if (digits.isEmpty() || digits.length() > 5 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    const auto value = token.getIntValue();
    // Five digits can still exceed the range that WindowPlacement admits.
    if (! WindowPlacement::isCoordinate (value))
        return std::nullopt;
    return value;
}
} // namespace

UserSettings::UserSettings()
    : UserSettings (getDefaultFolder())
{
}

UserSettings::UserSettings (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "settings";
    options.filenameSuffix = ".xml";
    // An absolute folder name is taken as it is (JUCE's own choice would be ~/<folder>).
    options.folderName = folder.getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Zero makes JUCE save on every change.
    options.millisecondsBeforeSaving = 0;
    properties.setStorageParameters (options);

    // JUCE would read a FIFO, a device or a huge file by its name and block or
    // take its time: such a file is set aside before JUCE opens it.
    const auto settingsFile = options.getDefaultFile();
    // Checked before file() is first called, since that call loads the file.
    const auto refusal = refusalOf (settingsFile);
    if (refusal.has_value())
        setAsideUnreadableFile (settingsFile, *refusal == InputFile::Refusal::unreadable ? "" : InputFile::describe (*refusal));
    else if (! file().isValidFile())
        setAsideUnreadableFile (settingsFile, {});

    previousCurrent = currentSettings;
    // The previous current instance is remembered, so nested settings, as in tests, restore it.
    currentSettings = this;
}

UserSettings::~UserSettings()
{
    // An instance that is no longer current leaves the pointer alone.
    if (currentSettings == this)
        currentSettings = previousCurrent;
}

UserSettings* UserSettings::getCurrent()
{
    return currentSettings;
}

juce::File UserSettings::getDefaultFolder()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (configHome)
        ? juce::File (configHome)
        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("VireoAudioTrellis");
}

juce::File UserSettings::getFile() const
{
    return file().getFile();
}

juce::PropertiesFile& UserSettings::file() const
{
    // Never null: the storage parameters are set in the constructor.
    return *const_cast<juce::ApplicationProperties&> (properties).getUserSettings();
}

std::optional<InputFile::Refusal> UserSettings::refusalOf (const juce::File& settingsFile)
{
    const auto read = InputFile::read (settingsFile, maxFileBytes);
    const auto* refusal = std::get_if<InputFile::Refusal> (&read);
    if (refusal == nullptr || *refusal == InputFile::Refusal::missing)
        return std::nullopt;
    return *refusal;
}

void UserSettings::setAsideUnreadableFile (const juce::File& settingsFile, const juce::String& reason)
{
    const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable");
    // An earlier set-aside file is deleted so that the move can take its name.
    aside.deleteFile();

    const bool moved = settingsFile.moveFileTo (aside);
    // When the move fails, the log line leaves out where the file went.
    printToLog ("Settings file " + settingsFile.getFullPathName() + " could not be read"
                + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String())
                + (moved ? " and was moved to " + aside.getFullPathName() : juce::String())
                + "; starting with default settings.\n");

    // Start empty: nothing half-read stays in memory.
    file().clear();
}

juce::File UserSettings::getLastFolder (const juce::String& chooserKey) const
{
    const auto path = file().getValue (lastFolderKey (chooserKey));
    // Empty or relative stored paths count as none.
    if (! juce::File::isAbsolutePath (path))
        return {};

    const juce::File folder (path);
    return folder.isDirectory() ? folder : juce::File();
}

void UserSettings::setLastFolder (const juce::String& chooserKey, const juce::File& folder)
{
    // Only an existing folder is remembered.
    if (folder.isDirectory())
        file().setValue (lastFolderKey (chooserKey), folder.getFullPathName());
}

std::optional<UserSettings::Position> UserSettings::getWindowPosition() const
{
    // The value is "x y": "100 -20" gives {100, -20}, while a missing value, a single number or
    // three numbers give nothing.
    const auto tokens = juce::StringArray::fromTokens (file().getValue (windowPositionKey), " ", {});
    if (tokens.size() != 2)
        return std::nullopt;

    const auto x = coordinateIn (tokens[0]);
    const auto y = coordinateIn (tokens[1]);
    if (! x.has_value() || ! y.has_value())
        return std::nullopt;

    return Position{ *x, *y };
}

void UserSettings::setWindowPosition (Position position)
{
    // Written in the format that getWindowPosition reads back.
    file().setValue (windowPositionKey, juce::String (position.x) + " " + juce::String (position.y));
}
