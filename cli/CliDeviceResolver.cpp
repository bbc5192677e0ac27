/*
 * Resolves command-line DEVICE operands against the ports a listing found and the names the
 * loudspeakers gave. Paths are compared by their realpath form, so a link and its target count as
 * one file. A path spelled another way still maps onto the listed port, and no file is added
 * twice. findMissingPath and needsNames are cheap checks a caller can run before asking any
 * loudspeaker. resolve then walks the operands in order and stops at the first one it cannot turn
 * into a port.
 */
#include "cli/CliDeviceResolver.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
// The file a path finally names (a simulated loudspeaker's link names its pseudo-terminal).
juce::String canonical (const juce::String& path)
{
    // realpath fails when any part of the path does not exist, so an empty result also means the
    // path names nothing.
    char resolved[PATH_MAX];
    if (::realpath (path.toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::String::fromUTF8 (resolved);
}

juce::StringArray portsOf (const juce::Array<CliDeviceResolver::Found>& found)
{
    juce::StringArray ports;
    for (const auto& entry : found)
        ports.add (entry.port);
    return ports;
}

juce::String knownNames (const juce::Array<CliDeviceResolver::Found>& found)
{
    juce::StringArray names;
    for (const auto& entry : found)
        if (entry.name.isNotEmpty())
            names.add ("'" + entry.name + "'");
    // With the names Left and Right known, this gives found: 'Left', 'Right'; loudspeakers whose
    // name is unknown are left out.
    return names.isEmpty() ? juce::String ("no named loudspeaker was found") : "found: " + names.joinIntoString (", ");
}
} // namespace

// An operand already in the listing is returned as it is, and one without a slash yields empty
// here. Otherwise it is compared by realpath form, and the listing's spelling is returned. For
// example, with a link ./spk pointing at /dev/ttyACM0 and /dev/ttyACM0 listed, ./spk gives
// /dev/ttyACM0.
juce::String CliDeviceResolver::findPort (const juce::String& operand, const juce::StringArray& foundPorts)
{
    if (foundPorts.contains (operand))
        return operand;

    if (! operand.containsChar ('/'))
        return {};

    // Relative operands are taken from the working directory; getChildFile keeps an absolute
    // operand as it is.
    const auto given = canonical (juce::File::getCurrentWorkingDirectory().getChildFile (operand).getFullPathName());
    if (given.isEmpty())
        return {};
    for (const auto& port : foundPorts)
        if (canonical (port) == given)
            return port;

    // A port outside the listing, named by its path: the user knows what it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (operand).getFullPathName();
}

// True only for an operand that is not "all", holds no slash and is not a listed port; an operand
// with a slash never needs names.
bool CliDeviceResolver::needsNames (const juce::StringArray& operands, const juce::StringArray& foundPorts)
{
    for (const auto& operand : operands)
        if (operand != everyLoudspeaker && ! operand.containsChar ('/') && findPort (operand, foundPorts).isEmpty())
            return true;
    return false;
}

juce::String CliDeviceResolver::findMissingPath (const juce::StringArray& operands)
{
    for (const auto& operand : operands)
    {
        if (! operand.containsChar ('/'))
            continue;

        // A path that cannot be examined for another reason (no permission) is left to the open, which says why.
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (operand).getFullPathName();
        struct stat info
        {
        };
        // Only ENOENT and ENOTDIR count as missing; the operand is returned as typed, not made
        // absolute.
        if (::stat (path.toRawUTF8(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return operand;
    }
    return {};
}

CliDeviceResolver::Resolution CliDeviceResolver::resolve (const juce::StringArray& operands, const juce::Array<Found>& found)
{
    Resolution result;
    const auto foundPorts = portsOf (found);
    juce::StringArray seen; // canonical files, so a link and its target count once

    // Removes duplicates by realpath form, or by the port text when realpath fails, and keeps the
    // first spelling in result.ports.
    const auto add = [&] (const juce::String& port)
    {
        const auto file = canonical (port);
        if (! seen.contains (file.isNotEmpty() ? file : port))
        {
            seen.add (file.isNotEmpty() ? file : port);
            result.ports.add (port);
        }
    };

    for (const auto& operand : operands)
    {
        if (operand == everyLoudspeaker)
        {
            // With nothing found, "all" ends the resolution with status 1; ports added for earlier
            // operands are not cleared here.
            if (found.isEmpty())
            {
                result.error = "no loudspeaker was found";
                result.exitStatus = 1;
                return result;
            }
            for (const auto& port : foundPorts)
                add (port);
            continue;
        }

        const auto port = findPort (operand, foundPorts);
        // A listed port is taken before any loudspeaker whose name equals the operand.
        if (foundPorts.contains (port))
        {
            add (port);
            continue;
        }

        // Names are compared exactly, and entries with no known name never match.
        juce::StringArray named;
        for (const auto& entry : found)
            if (entry.name.isNotEmpty() && entry.name == operand)
                named.add (entry.port);

        // Two loudspeakers sharing a name cannot be told apart, so the whole resolution fails with
        // status 2 and no ports instead of picking one.
        if (named.size() > 1)
        {
            result.error = "'" + operand + "' names " + juce::String (named.size()) + " loudspeakers: "
                + named.joinIntoString (" and ") + "; give the port instead";
            result.exitStatus = 2;
            result.ports.clear();
            return result;
        }
        if (named.size() == 1)
        {
            add (named[0]);
            continue;
        }

        // Empty means no listed port, no name and no existing path. A non-empty port here is an
        // existing path outside the listing, and it is added below.
        if (port.isEmpty())
        {
            result.error = operand.containsChar ('/') ? "no loudspeaker port " + operand
                                                      : "no loudspeaker is named '" + operand + "' (" + knownNames (found) + ")";
            result.exitStatus = 2;
            result.ports.clear();
            return result;
        }
        add (port);
    }
    return result;
}
