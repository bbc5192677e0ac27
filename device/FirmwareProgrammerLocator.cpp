/*
 * Finds avrdude and its configuration. The programmer is looked for first beside the running
 * executable and then in each absolute PATH directory where the file is executable; the
 * configuration is looked for in the Resources folder. Both are checked on disk again at every
 * call.
 */
#include "device/FirmwareProgrammerLocator.h"

#include <unistd.h>

namespace
{
bool isExecutableFile (const juce::String& path)
{
    return juce::File (path).existsAsFile() && ::access (path.toRawUTF8(), X_OK) == 0;
}
} // namespace

FirmwareProgrammerLocator::FirmwareProgrammerLocator()
    : FirmwareProgrammerLocator (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(),
                                 juce::SystemStats::getEnvironmentVariable ("PATH", {}))
{
}

FirmwareProgrammerLocator::FirmwareProgrammerLocator (const juce::File& folder, const juce::String& path)
    : executableFolder (folder.getFullPathName())
    , searchPath (path)
{
}

juce::String FirmwareProgrammerLocator::findProgrammer() const
{
    // The file beside the executable is taken on existence alone, without the execute check that
    // PATH entries get.
    const auto beside = executableFolder + "/avrdude";

    if (juce::File (beside).existsAsFile())
        return beside;

    for (const auto& directory : juce::StringArray::fromTokens (searchPath, ":", ""))
    {
        // An empty or relative entry would depend on the working directory, which the file chooser changes.
        if (! juce::File::isAbsolutePath (directory))
            continue;

        const auto candidate = directory + "/avrdude";

        if (isExecutableFile (candidate))
            return candidate;
    }

    return {};
}

juce::String FirmwareProgrammerLocator::getProgrammerPath() const
{
    const auto found = findProgrammer();
    return found.isNotEmpty() ? found : executableFolder + "/avrdude";
}

juce::String FirmwareProgrammerLocator::findConfiguration() const
{
    // The path is built from the executable folder without normalising, so "/App/Contents/MacOS"
    // gives "/App/Contents/MacOS/../Resources/avrdude.conf".
    const auto configuration = executableFolder + "/../Resources/avrdude.conf";
    return juce::File (configuration).existsAsFile() ? configuration : juce::String();
}
