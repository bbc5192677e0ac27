#include "base/ProgrammerLocator.h"

#include <unistd.h>

namespace
{
constexpr const char* configurationSuffix = "/../Resources/avrdude.conf";
} // namespace

ProgrammerLocator::ProgrammerLocator (juce::File executableFolder_, juce::String searchPath_)
    : executableFolder (std::move (executableFolder_))
    , searchPath (std::move (searchPath_))
{
}

ProgrammerLocator ProgrammerLocator::forThisProcess()
{
    // hostApplicationPath is /proc/self/exe on Linux; currentExecutableFile trusts the name the
    // program was started by, which for a start through PATH gives the working directory.
    return { juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory(),
             juce::SystemStats::getEnvironmentVariable ("PATH", {}) };
}

std::optional<juce::File> ProgrammerLocator::findProgrammer() const
{
    const juce::File beside (besideExecutable ("/avrdude"));

    if (beside.existsAsFile())
        return beside;

    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        // Empty and relative entries would make the result depend on the working
        // directory, which file choosers change; they are skipped.
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (programmerName);

        // Like the shell, pass over files that cannot be run and keep looking.
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return std::nullopt;
}

std::optional<juce::File> ProgrammerLocator::findConfiguration() const
{
    const juce::File conf (besideExecutable (configurationSuffix));

    if (conf.existsAsFile())
        return conf;

    return std::nullopt;
}

juce::String ProgrammerLocator::getProgrammerPath() const
{
    const auto found = findProgrammer();
    return found.has_value() ? found->getFullPathName() : besideExecutable ("/avrdude");
}

juce::String ProgrammerLocator::getConfigurationPath() const
{
    return findConfiguration().has_value() ? besideExecutable (configurationSuffix) : juce::String();
}

juce::String ProgrammerLocator::besideExecutable (const char* suffix) const
{
    // Built as text: the ".." stays as it is in what avrdude is given.
    return executableFolder.getFullPathName() + suffix;
}
