/*
 * Keeps the linked ports in join order, the first being master; leave hands back the new master so
 * the caller can show it.
 */
#include "device/LinkGroup.h"

bool LinkGroup::join (const juce::String& port)
{
    if (! contains (port))
        members.add (port);
    return isMaster (port);
}

juce::String LinkGroup::leave (const juce::String& port)
{
    const bool wasMaster = isMaster (port);
    members.removeString (port);
    return wasMaster ? master() : juce::String();
}

juce::StringArray LinkGroup::followers() const
{
    juce::StringArray result (members);
    // Drops the master, leaving the followers in join order.
    result.remove (0);
    return result;
}

juce::StringArray LinkGroup::copiersOf (const juce::String& port) const
{
    return isMaster (port) ? followers() : juce::StringArray();
}
