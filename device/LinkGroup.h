#pragma once

#include <juce_core/juce_core.h>

// The loudspeakers the user has linked, by port, in the order they were
// linked. The first is the master; the others are its followers and take what
// the master's loudspeaker has taken. When the master leaves (unlinked or
// unplugged) the next linked loudspeaker takes its place.
//
// A plain value: not thread-safe; the loudspeaker list uses it on the message thread.
class LinkGroup
{
public:
    // Adds the port at the end; true when it became the master (the group was
    // empty). A port already linked stays where it is.
    bool join (const juce::String& port);

    // Removes the port. Returns the port that became master because the master
    // left, or an empty string when the master stayed (or the group is empty now).
    juce::String leave (const juce::String& port);

    bool contains (const juce::String& port) const { return members.contains (port); }
    bool isEmpty() const noexcept { return members.isEmpty(); }
    bool isMaster (const juce::String& port) const { return ! members.isEmpty() && members[0] == port; }

    // Empty while no loudspeaker is linked.
    juce::String master() const { return members[0]; }
    juce::StringArray followers() const;

    // Who copies a change the port's loudspeaker has taken: the followers when
    // the port is the master; nobody for a follower's own change or an unlinked port.
    juce::StringArray copiersOf (const juce::String& port) const;

    // Master first, then the followers in the order they joined.
    const juce::StringArray& getMembers() const noexcept { return members; }

private:
    juce::StringArray members;
};
