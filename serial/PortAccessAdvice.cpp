/*
 * Turns a failed open's errno into advice about a loudspeaker port. classify sorts the error into
 * a cause, and shortReason and forOpenFailure each switch on that cause. For permission errors
 * both ask groupToJoin, which stats the node and accepts its owning group only when that group may
 * read and write it and is not privileged. When there is no such group, the advice points at the
 * udev rule instead, and forOpenFailure adds whyNotTheGroup's explanation.
 */
#include "serial/PortAccessAdvice.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>

PortAccessAdvice::Cause PortAccessAdvice::classify (int errorNumber)
{
    // Values not listed, including 0, fall to Cause::other.
    switch (errorNumber)
    {
        case EACCES:
        case EPERM:
            return Cause::permissionDenied;
        // Both land in busy, so the advice names other programs that may hold the port.
        case EBUSY:
        case EWOULDBLOCK:
            return Cause::busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return Cause::gone;
        case ENOTTY:
            return Cause::notASerialPort;
        default:
            return Cause::other;
    }
}

juce::String PortAccessAdvice::groupOf (const juce::String& path)
{
    struct stat info
    {
    };
    // stat follows links, so for a link the group of the node it leads to is reported. A missing
    // path or an unknown gid gives empty.
    if (::stat (path.toRawUTF8(), &info) != 0)
        return {};

    if (const auto* group = ::getgrgid (info.st_gid))
        return group->gr_name;
    return {};
}

bool PortAccessAdvice::isPrivilegedGroup (const juce::String& groupName)
{
    // Names are matched exactly and case-sensitively. A group not in the list counts as joinable
    // if its permission bits allow.
    static const juce::StringArray privileged{ "root", "sudo", "wheel", "admin", "adm", "disk", "shadow", "staff", "kmem", "mem", "sys", "tty", "input", "utmp", "systemd-journal", "docker", "lxd", "libvirt", "bin", "daemon", "operator" };
    return privileged.contains (groupName);
}

bool PortAccessAdvice::isGroupToJoin (const juce::String& groupName, unsigned int mode)
{
    // Both group bits are required: mode 0660 passes, but 0640 (read only) does not.
    const auto groupReadWrite = (unsigned int) (S_IRGRP | S_IWGRP);
    return groupName.isNotEmpty() && (mode & groupReadWrite) == groupReadWrite && ! isPrivilegedGroup (groupName);
}

juce::String PortAccessAdvice::groupToJoin (const juce::String& portPath)
{
    struct stat info
    {
    };
    if (::stat (portPath.toRawUTF8(), &info) != 0)
        return {};

    const auto group = groupOf (portPath);
    // The node is stat-ed here for its mode, and again inside groupOf for its group name.
    return isGroupToJoin (group, info.st_mode) ? group : juce::String();
}

namespace
{
constexpr const char* udevRuleCommand = "sudo trellis-cli doctor --write-udev-rule /etc/udev/rules.d/71-vireo-trellis-local.rules";

// Why joining the port's group is not the advice, or nothing when its group cannot be told.
juce::String whyNotTheGroup (const juce::String& portPath)
{
    // Called only when groupToJoin gave nothing. An empty owning group means the node could not be
    // examined, so no sentence is added.
    const auto owning = PortAccessAdvice::groupOf (portPath);
    if (owning.isEmpty())
        return {};
    if (PortAccessAdvice::isPrivilegedGroup (owning))
        return "It belongs to the group " + owning + ", which grants far more than this port: do not join it for this. ";
    // A non-privileged owning group reaching here lacks the read and write bits that groupToJoin
    // requires.
    return "Its group " + owning + " may not read and write it, so joining that group would not help. ";
}
} // namespace

juce::String PortAccessAdvice::shortReason (const juce::String& portPath, int errorNumber)
{
    // cause is the system's message for the error number, and every reason quotes it.
    const juce::String cause (std::strerror (errorNumber));

    switch (classify (errorNumber))
    {
        case Cause::permissionDenied:
        {
            const auto group = groupToJoin (portPath);
            // With no joinable group, the udev rule is the only advice; a privileged or
            // non-writable group is never suggested.
            if (group.isEmpty())
                return "No access to " + portPath + " (" + cause + "). Install the udev rule (see trellis-cli doctor); "
                    + "Trellis tries again by itself.";
            return "No access to " + portPath + " (" + cause + "). Join the group " + group
                + " or install the udev rule; Trellis tries again by itself.";
        }

        case Cause::busy:
            return portPath + " is in use by another program (" + cause + "). Close it; Trellis tries again by itself.";

        case Cause::gone:
        case Cause::notASerialPort:
        case Cause::other:
            // These causes share the plain "Could not open" line after the switch.
            break;
    }

    return "Could not open " + portPath + " (" + cause + ").";
}

juce::String PortAccessAdvice::forOpenFailure (const juce::String& portPath, int errorNumber)
{
    const juce::String cause (std::strerror (errorNumber));

    // Each cause returns its own paragraph here; only Cause::other reaches the generic sentence
    // after the switch.
    switch (classify (errorNumber))
    {
        case Cause::permissionDenied:
        {
            const auto group = groupToJoin (portPath);
            // Without a group to join, the text says why not (via whyNotTheGroup) and gives the
            // command that writes the udev rule. It also warns that remote sessions need a group
            // set up by an administrator.
            if (group.isEmpty())
                return "Trellis may not open the loudspeaker port " + portPath + " (" + cause + "). "
                    + whyNotTheGroup (portPath)
                    + "To fix it, install the udev rule for your loudspeakers, which gives the user at this computer access:\n"
                    + "    " + udevRuleCommand + "\n"
                    + "and do what it prints then. A remote session (ssh, remote desktop) does not get that access: "
                      "there an administrator must give the port to a group of its own, with read and write for that group.";

            // With a joinable group, usermod -aG appends the group without dropping the user's
            // other groups. The new membership applies only from the next login.
            return "Trellis may not open the loudspeaker port " + portPath + " (" + cause + "). "
                + "To fix it, add your user to the group " + group + " that owns the port:\n"
                + "    sudo usermod -aG " + group + " $USER\n"
                + "then log out and in again. Or install the udev rule for your loudspeakers "
                  "(70-vireo-trellis.rules, extended with the lines that \"trellis-cli doctor\" prints), "
                  "which gives the user at this computer access. "
                  "A remote session (ssh, remote desktop) needs the group: the udev rule only "
                  "serves the user sitting at the computer.";
        }

        case Cause::busy:
            return "The loudspeaker port " + portPath + " is in use by another program (" + cause + "). "
                + "Usually that is another Trellis (perhaps of another user), a serial monitor "
                  "(screen, minicom, picocom, the Arduino IDE) or ModemManager, which probes a new "
                  "serial port for a few seconds after it appears. Close that program, or wait a "
                  "moment, and try again.";

        case Cause::gone:
            return "The loudspeaker port " + portPath + " is gone (" + cause + "): the loudspeaker was "
                + "unplugged or is restarting. Plug it in again.";

        case Cause::notASerialPort:
            return "Trellis talks to a loudspeaker only through its serial port (such as /dev/ttyACM0); "
                   "it never takes over an ordinary file or a terminal that is in use.";

        case Cause::other:
            break;
    }

    return "Trellis could not open the loudspeaker port " + portPath + " (" + cause + ").";
}

juce::String PortAccessAdvice::forPortHeldByTrellisWindow (const juce::String& portPath, int processId)
{
    // Used instead of the busy paragraph when the holder is known to be the window's process, so
    // the other usual holders are not listed.
    return "The Trellis window (process " + juce::String (processId) + ") holds the loudspeaker port " + portPath
        + ": while it runs, only the window talks to this loudspeaker. Do it in the window, or close the window and try again.";
}
