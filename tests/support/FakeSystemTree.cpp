/*
 * Builds a fake sysfs, udev database and /proc under a test folder, for PortDoctor to read through
 * roots. The constructor always adds the class and udev folders and two processes, and adds the
 * two ports only when asked; startModemManager adds a process later.
 */
#include "tests/support/FakeSystemTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

FakeSystemTree::FakeSystemTree (Ports ports)
{
    // These folders are made even without ports, so a system without serial hardware still has
    // them.
    file ("sys/class/tty").createDirectory();
    file ("udev").createDirectory();
    if (ports == Ports::twoLoudspeakers)
    {
        addPort ("ttyACM0", "1-2", "2341", "8036", "166:0");
        addPort ("ttyACM1", "1-3", "1b4f", "9206", "166:1");
        write ("udev/c166:0", "I:123\nE:ID_MM_DEVICE_IGNORE=1\nE:ID_VENDOR_ID=2341\nG:systemd\n");
        write ("udev/c166:1", "I:124\nE:ID_VENDOR_ID=1b4f\nE:ID_MM_CANDIDATE=1\n");
    }
    write ("proc/1/comm", "systemd\n");
    write ("proc/812/comm", "bash\n");
    write ("proc/sys/comm", "ModemManager\n"); // not a process folder
}

PortDoctor::Roots FakeSystemTree::roots() const
{
    return { file ("sys"), file ("udev"), file ("proc") };
}

void FakeSystemTree::startModemManager()
{
    write ("proc/977/comm", "ModemManager\n");
}

void FakeSystemTree::write (const juce::String& path, const juce::String& text) const
{
    file (path).getParentDirectory().createDirectory();
    file (path).replaceWithText (text);
}

void FakeSystemTree::addPort (const juce::String& name, const juce::String& usbDevice, const juce::String& vendor, const juce::String& product, const juce::String& numbers)
{
    // Each port gets a USB device folder with its ids, and a tty folder under its interface that
    // holds the device numbers. It also gets a device link back to the interface and a relative
    // class/tty link.
    const auto device = "sys/devices/pci0000:00/0000:00:14.0/usb1/" + usbDevice;
    write (device + "/idVendor", vendor + "\n");
    write (device + "/idProduct", product + "\n");
    const auto tty = device + "/" + usbDevice + ":1.0/tty/" + name;
    write (tty + "/dev", numbers + "\n");
    ASSERT_TRUE (file (device + "/" + usbDevice + ":1.0").createSymbolicLink (file (tty + "/device"), true));
    // Real sysfs links are relative; so are these.
    ASSERT_EQ (::symlink (("../../devices/pci0000:00/0000:00:14.0/usb1/" + usbDevice + "/" + usbDevice + ":1.0/tty/" + name).toRawUTF8(),
                          file ("sys/class/tty/" + name).getFullPathName().toRawUTF8()),
               0);
}
