#pragma once

#include <juce_core/juce_core.h>

// True for the serial devices that are loudspeakers: a path that contains
// "usbmodem" (the macOS naming, also used by the simulator's links) or whose
// file name starts with "ttyACM" (a Linux CDC-ACM port).
bool isLoudspeakerPath (const juce::String& devicePath);
