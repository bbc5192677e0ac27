#pragma once

#include <juce_core/juce_core.h>

// Where the programmer (avrdude) and its configuration are: "avrdude" beside
// the executable when that file exists, else the first "avrdude" on PATH; the
// configuration "../Resources/avrdude.conf" beside the executable when present
// (the macOS bundle layout), else none, and avrdude uses its own default.
class FirmwareProgrammerLocator
{
public:
    // For the running executable and the process's PATH.
    FirmwareProgrammerLocator();
    FirmwareProgrammerLocator (const juce::File& executableFolder, const juce::String& searchPath);

    // The programmer found, or nothing.
    juce::String findProgrammer() const;
    // The programmer to run: the one found, else the path beside the executable
    // (which then fails to start, so the update reports a failure).
    juce::String getProgrammerPath() const;
    // The configuration file's path, or empty when there is none.
    juce::String findConfiguration() const;

    bool isProgrammerPresent() const { return findProgrammer().isNotEmpty(); }

private:
    juce::String executableFolder;
    juce::String searchPath;
};
