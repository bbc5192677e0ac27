#pragma once

#include <juce_core/juce_core.h>

// The paragraph that follows "Opening device failed with error: ..." when a
// loudspeaker port cannot be opened: it names the port and the cause and says
// what fixes it. Free of GUI code, so the window and the command-line tool
// give the same advice.
class PortAccessAdvice
{
public:
    enum class Cause
    {
        permissionDenied,
        busy,
        gone,
        notASerialPort, // an ordinary file, or a terminal somebody types in
        other
    };

    // From the errno value of the failed open (an error_code's value() on Linux).
    static Cause classify (int errorNumber);

    // `owningGroup` is the group the port belongs to; empty means "look it up"
    // (dialout when that fails).
    static juce::String forOpenFailure (const juce::String& portPath, int errorNumber, juce::String owningGroup = {});

    // The reason in a line or two, for the row that waits until the port can
    // be opened.
    static juce::String shortReason (const juce::String& portPath, int errorNumber, juce::String owningGroup = {});

    // The group that owns a file, or empty.
    static juce::String groupOf (const juce::String& path);
};
