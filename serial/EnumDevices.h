#pragma once

#include <juce_core/juce_core.h>

// A snapshot of the serial devices the system offers right now, as device
// paths that TimeoutSerial can open. Never fails: a platform error gives a
// shorter or empty list and a line on standard error. Keeps no state and
// holds nothing open between calls; safe to call from any thread.
// Each platform supplies it in a file of its own (EnumDevicesLinux.cpp, ...).
juce::StringArray enumDevices();

#if JUCE_LINUX
// The Linux listing with its two sources given explicitly: the kernel's tty
// class folder (normally /sys/class/tty) and an optional extra folder whose
// entries are all taken (normally $TRELLIS_SERIAL_DIR; empty for none).
juce::StringArray enumDevices (const juce::File& ttyClassFolder, const juce::String& extraFolder);
#endif
