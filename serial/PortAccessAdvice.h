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

    static juce::String forOpenFailure (const juce::String& portPath, int errorNumber);

    // The paragraph for a port that the Trellis window holds, in place of the
    // one that lists the usual other holders.
    static juce::String forPortHeldByTrellisWindow (const juce::String& portPath, int processId);

    // The reason in a line or two, for the row that waits until the port can
    // be opened.
    static juce::String shortReason (const juce::String& portPath, int errorNumber);

    // The group that owns a file, or empty.
    static juce::String groupOf (const juce::String& path);

    // The group whose membership gives access to the port: the group that owns
    // the node, when it may read and write it and is not a privileged one.
    // Empty otherwise (also when the node cannot be examined): then the udev
    // rule is the way in, never a group that grants far more than a port.
    static juce::String groupToJoin (const juce::String& portPath);
    // The same rule for a group's name and the node's permission bits.
    static bool isGroupToJoin (const juce::String& groupName, unsigned int mode);
    // Groups whose members may become root, read every disk, log or secret, or
    // reach other users' terminals and input.
    static bool isPrivilegedGroup (const juce::String& groupName);
};
