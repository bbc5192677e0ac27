#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Which process holds a serial port, as far as this user may see: the owner of
// the advisory lock on the device node (<proc>/locks, which names the
// processes of every user), else a process of this user that has the node
// open (<proc>/<pid>/fd). Trellis locks every port it opens, so a Trellis
// holding a port is always found through its lock.
class PortHolder
{
public:
    struct Process
    {
        int id = 0;
        juce::String command; // <proc>/<pid>/comm: the program's file name, cut to 15 bytes

        // The window's program is "trellis"; trellis-cli and others are not the window.
        bool isTrellisWindow() const { return command == "trellis"; }
    };

    // Nothing when the port cannot be examined or no holder is visible.
    static std::optional<Process> find (const juce::String& portPath, const juce::File& proc = juce::File ("/proc"));

    // The process id of one line of <proc>/locks when it is a lock held (not
    // waited for) on the file with these numbers, else 0.
    static int lockHolderIn (const juce::String& line, unsigned int major, unsigned int minor, unsigned long long inode);
};
