#pragma once

#include <juce_core/juce_core.h>

// Turns the DEVICE operands of a command line into the ports to work on.
// An operand is a port path (one the listing found, or any existing path
// given explicitly), a loudspeaker's name as `list` shows it (exact match),
// or "all". An operand that holds "/" is always a path, never a name. The
// same port named twice is worked on once.
class CliDeviceResolver
{
public:
    struct Found
    {
        juce::String port;
        juce::String name; // empty when it is not known (not asked, or no answer)
    };

    struct Resolution
    {
        juce::StringArray ports; // in the order of the operands, each once
        juce::String error;      // one line; empty on success
        int exitStatus = 0;      // 2 for an operand that names nothing or two, 1 when nothing was found for "all"
    };

    // Whether some operand can only be told by the loudspeakers' names, so they
    // must be asked first.
    static bool needsNames (const juce::StringArray& operands, const juce::StringArray& foundPorts);

    // The first operand that is a path to nothing, or empty. Such a command
    // line is refused (status 2) before any loudspeaker is asked.
    static juce::String findMissingPath (const juce::StringArray& operands);

    static Resolution resolve (const juce::StringArray& operands, const juce::Array<Found>& found);

    static constexpr const char* everyLoudspeaker = "all";

private:
    static juce::String findPort (const juce::String& operand, const juce::StringArray& foundPorts);
};
