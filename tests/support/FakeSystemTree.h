#pragma once

#include "serial/PortDoctor.h"
#include "tests/support/TestFolder.h"

// A sysfs, udev database and /proc as Linux lays them out. With ports, it
// holds ttyACM0 (USB 2341:8036, hidden from ModemManager) and ttyACM1
// (USB 1b4f:9206); without, it is a system with no serial hardware.
class FakeSystemTree
{
public:
    enum class Ports
    {
        twoLoudspeakers,
        none
    };

    explicit FakeSystemTree (Ports ports = Ports::twoLoudspeakers);

    PortDoctor::Roots roots() const;

    void startModemManager();

    juce::File file (const juce::String& path) const { return root.getFile().getChildFile (path); }
    void write (const juce::String& path, const juce::String& text) const;

private:
    void addPort (const juce::String& name, const juce::String& usbDevice, const juce::String& vendor, const juce::String& product, const juce::String& numbers);

    TestFolder root;
};
