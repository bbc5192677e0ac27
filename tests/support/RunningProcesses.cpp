#include "tests/support/RunningProcesses.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
// Files below /proc claim a size of 0; they are read to their end.
std::string readProcFile (const juce::File& file)
{
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}
} // namespace

namespace RunningProcesses
{
bool isRunning (int pid)
{
    // The state follows the command name, which is in parentheses and may hold any character.
    const auto stat = readProcFile (juce::File ("/proc/" + juce::String (pid) + "/stat"));
    const auto nameEnd = stat.rfind (") ");
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size())
        return false;
    const auto state = stat[nameEnd + 2];
    return state != 'Z' && state != 'X';
}

std::vector<int> withArgumentContaining (const juce::String& text)
{
    std::vector<int> found;
    const auto self = juce::String ((int) ::getpid());

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto name = entry.getFileName();
        if (! name.containsOnly ("0123456789") || name == self)
            continue;

        // The arguments are separated by NUL characters.
        auto commandLine = readProcFile (entry.getChildFile ("cmdline"));
        std::replace (commandLine.begin(), commandLine.end(), '\0', '\n');
        const auto arguments = juce::StringArray::fromLines (juce::String::fromUTF8 (commandLine.data(), (int) commandLine.size()));
        const bool holds = std::any_of (arguments.begin(), arguments.end(), [&text] (const juce::String& argument)
                                        { return argument.contains (text); });
        if (holds && isRunning (name.getIntValue()))
            found.push_back (name.getIntValue());
    }

    return found;
}
} // namespace RunningProcesses
