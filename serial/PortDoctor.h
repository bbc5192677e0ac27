#pragma once

#include "base/ProgrammerLocator.h"

#include <juce_core/juce_core.h>

#include <optional>

// The checks of "trellis-cli doctor", free of GUI code: can this user open a
// loudspeaker's port (and if not, which group owns it and is the user in it),
// does ModemManager run and does an ignore rule cover the port, is avrdude
// there and which version, is the log folder writable; and the exact udev rule
// for the plugged loudspeakers' USB ids. The system folders are parameters so
// the checks run against a fake tree too.
class PortDoctor
{
public:
    struct Roots
    {
        juce::File sys{ "/sys" };
        juce::File udevData{ "/run/udev/data" };
        juce::File proc{ "/proc" };
    };

    struct PortAccess
    {
        bool canOpen = false;
        int error = 0;              // errno of the failed open
        juce::String group;         // the group that owns the port
        bool inGroupNow = false;    // the running process has that group
        bool listedInGroup = false; // the group database lists the user (takes effect at the next login)
    };

    struct UsbIds
    {
        juce::String vendor, product; // four lower-case hex digits each
        bool operator== (const UsbIds& other) const { return vendor == other.vendor && product == other.product; }
    };

    struct Programmer
    {
        std::optional<juce::File> file;
        juce::String version; // "7.1"; empty when it could not be told
    };

    struct Finding
    {
        bool ok = true;
        juce::String text;   // what the check found
        juce::String advice; // what fixes it; empty when there is nothing to do
        juce::String check;  // which check: "loudspeakers", "port access", "ModemManager", "avrdude", "log folder"
        juce::String port;   // the port it is about, or empty
        bool adviceOnItsOwnLine = false;

        // The text and the advice as the report prints them.
        juce::String fullText() const;
    };

    struct Report
    {
        juce::Array<Finding> findings;
        juce::String udevRule; // empty when no loudspeaker's USB ids were found
        bool allWell() const;
        juce::String toText() const;
    };

    PortDoctor() = default;
    explicit PortDoctor (Roots roots);

    // Tries to open the port for reading and writing as this process.
    PortAccess checkAccess (const juce::File& port) const;

    // The ids of the USB device behind a tty port, from <sys>/class/tty/<name>/device.
    std::optional<UsbIds> findUsbIds (const juce::File& port) const;

    // Whether a process named ModemManager runs (from <proc>/<pid>/comm).
    bool isModemManagerRunning() const;
    // Whether udev gave the port ID_MM_DEVICE_IGNORE=1 (from <udevData>/c<major>:<minor>).
    bool isIgnoredByModemManager (const juce::File& port) const;

    static Programmer checkProgrammer (const ProgrammerLocator& locator);

    // Whether this user can write below the log folder (creating the missing part).
    static bool isWritableFolder (const juce::File& folder);

    // Lines for a rules file: each loudspeaker's USB ids get uaccess for the user at the
    // computer and are hidden from ModemManager. No MODE: nothing world-writable.
    static juce::String makeUdevRule (const juce::Array<UsbIds>& ids);
    // Writes the rule through a temporary file, so the file is whole or untouched.
    // Only into a rules file: the rule replaces the file whole, often as root.
    static juce::Result writeUdevRule (const juce::File& file, const juce::String& rule);
    // Whether udev reads the file: its name ends in ".rules" after something.
    static bool isRulesFile (const juce::File& file);

    // Every check for these loudspeaker ports.
    Report examine (const juce::StringArray& ports, const ProgrammerLocator& locator, const juce::File& logFolder) const;

private:
    juce::File getTtyEntry (const juce::File& port) const;

    Roots roots;
};
