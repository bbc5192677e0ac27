#pragma once

#include "base/InputFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// What the program remembers between runs: the last folder of each file chooser
// and the main window's position. Kept with juce::ApplicationProperties in
// $XDG_CONFIG_HOME/VireoAudioTrellis/settings.xml (~/.config when that is unset).
// Every change is written at once, through a temporary file that replaces the
// old one, so a crash never leaves half a file. A file that cannot be read (also
// one that is not a regular file or is larger than maxFileBytes) is moved aside
// and the program starts with defaults, saying so in one log line.
class UserSettings
{
public:
    struct Position
    {
        int x = 0, y = 0;
    };

    // A few folders and a position take a few hundred bytes; JUCE loads a
    // settings file whole, each key in time that grows with the keys before
    // it, and its XML parser recurses once per nesting level: the limit keeps
    // the deepest file it admits (about 2,300 levels) well within the stack,
    // also under AddressSanitizer's larger frames.
    static constexpr size_t maxFileBytes = 16 * 1024;

    // Opens the settings of this user. Write the log's start-up lines first.
    UserSettings();
    // Opens the settings file in `folder`.
    explicit UserSettings (const juce::File& folder);
    ~UserSettings();

    // $XDG_CONFIG_HOME/VireoAudioTrellis, or ~/.config/VireoAudioTrellis when
    // XDG_CONFIG_HOME is unset or not absolute.
    static juce::File getDefaultFolder();
    juce::File getFile() const;

    // The folder a chooser showed a file from last; empty when there is none or
    // it is gone. `chooserKey` tells the choosers apart (their title will do).
    juce::File getLastFolder (const juce::String& chooserKey) const;
    void setLastFolder (const juce::String& chooserKey, const juce::File& folder);

    std::optional<Position> getWindowPosition() const;
    void setWindowPosition (Position position);

    // The settings the application has open, or nullptr (before start-up, in tests).
    static UserSettings* getCurrent();

private:
    juce::PropertiesFile& file() const;
    // Why the file is not to be handed to JUCE; nothing when it is a regular
    // file within the limit, or there is none.
    static std::optional<InputFile::Refusal> refusalOf (const juce::File& settingsFile);
    void setAsideUnreadableFile (const juce::File& settingsFile, const juce::String& reason);

    juce::ApplicationProperties properties;
    UserSettings* previousCurrent = nullptr;

    JUCE_DECLARE_NON_COPYABLE (UserSettings)
};
