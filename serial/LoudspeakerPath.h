#pragma once

#include <juce_core/juce_core.h>

// True for the serial devices that are loudspeakers: a path that contains
// "usbmodem" (the macOS naming, also used by the simulator's links) or whose
// file name starts with "ttyACM" (a Linux CDC-ACM port).
bool isLoudspeakerPath (const juce::String& devicePath);

// The loudspeaker ports the system offers right now, in listing order: the one
// listing of the window, trellis-cli and the doctor. Safe on any thread.
juce::StringArray listLoudspeakerPorts();

#if JUCE_LINUX
// The same, with the listing's two sources given (see enumDevices).
juce::StringArray listLoudspeakerPorts (const juce::File& ttyClassFolder, const juce::String& extraFolder);
#endif
