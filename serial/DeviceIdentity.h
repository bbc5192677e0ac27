#pragma once

#include <juce_core/juce_core.h>

// What tells two devices apart that appear under one path in turn: the node
// the path leads to (its device number and file) and the path's own entry.
// A loudspeaker unplugged and plugged in again between two scans comes back
// as another device behind the same name, because the port the old one left
// behind is still held open.
class DeviceIdentity
{
public:
    // Empty when the path does not exist.
    static juce::String of (const juce::String& path);
};
