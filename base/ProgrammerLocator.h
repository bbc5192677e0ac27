#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Finds the external AVR programmer (avrdude) and its configuration file.
// The programmer is taken from beside the executable when it is there, else
// from the search path; only regular files count, a folder named avrdude does not.
class ProgrammerLocator
{
public:
    // Looks beside `executableFolder` first, then in the absolute folders of
    // `searchPath` (a colon-separated list like $PATH), in order.
    ProgrammerLocator (juce::File executableFolder, juce::String searchPath);

    // For the running program: the folder of its executable and $PATH.
    static ProgrammerLocator forThisProcess();

    std::optional<juce::File> findProgrammer() const;

    // ../Resources/avrdude.conf beside the executable when present; nothing
    // means avrdude's own default configuration.
    std::optional<juce::File> findConfiguration() const;

    // The programmer to run: the one found, else the path beside the
    // executable, which then fails to start and so reads as a failed update.
    juce::String getProgrammerPath() const;

    // The configuration as avrdude is given it (the executable's folder
    // followed by "/../Resources/avrdude.conf"), or empty when there is none.
    juce::String getConfigurationPath() const;

    static constexpr const char* programmerName = "avrdude";

    // How a Debian or Ubuntu user installs the programmer.
    static constexpr const char* installCommand = "sudo apt install avrdude";

private:
    juce::String besideExecutable (const char* suffix) const;

    juce::File executableFolder;
    juce::String searchPath;
};
