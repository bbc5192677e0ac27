#pragma once

#include <juce_core/juce_core.h>

// The serial number a USB device reports for itself, found for its tty
// through sysfs: the tty's device folder and its parents up to the USB device
// (the folder with idVendor), whose "serial" attribute holds it. Empty for a
// port without one (a pseudo-terminal, a device that reports none).
class UsbSerialNumber
{
public:
    static juce::String of (const juce::String& portPath);
    // The same with the kernel's tty class folder given (normally /sys/class/tty).
    static juce::String of (const juce::String& portPath, const juce::File& ttyClassFolder);

    // A serial number is taken only when it is short printable ASCII.
    static constexpr int maxLength = 64;
};
