#include "serial/PortAccessAdvice.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>

PortAccessAdvice::Cause PortAccessAdvice::classify (int errorNumber)
{
    switch (errorNumber)
    {
        case EACCES:
        case EPERM:
            return Cause::permissionDenied;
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
    if (::stat (path.toRawUTF8(), &info) != 0)
        return {};

    if (const auto* group = ::getgrgid (info.st_gid))
        return group->gr_name;
    return {};
}

namespace
{
// The group given, else the port's, else dialout (Debian's group of serial ports).
juce::String groupToJoin (const juce::String& portPath, const juce::String& given)
{
    if (given.isNotEmpty())
        return given;
    const auto owning = PortAccessAdvice::groupOf (portPath);
    return owning.isNotEmpty() ? owning : juce::String ("dialout");
}
} // namespace

juce::String PortAccessAdvice::shortReason (const juce::String& portPath, int errorNumber, juce::String owningGroup)
{
    const juce::String cause (std::strerror (errorNumber));

    switch (classify (errorNumber))
    {
        case Cause::permissionDenied:
            owningGroup = groupToJoin (portPath, owningGroup);
            return "No access to " + portPath + " (" + cause + "). Join the group " + owningGroup
                + " or install the udev rule; Trellis tries again by itself.";

        case Cause::busy:
            return portPath + " is in use by another program (" + cause + "). Close it; Trellis tries again by itself.";

        case Cause::gone:
        case Cause::notASerialPort:
        case Cause::other:
            break;
    }

    return "Could not open " + portPath + " (" + cause + ").";
}

juce::String PortAccessAdvice::forOpenFailure (const juce::String& portPath, int errorNumber, juce::String owningGroup)
{
    const juce::String cause (std::strerror (errorNumber));

    switch (classify (errorNumber))
    {
        case Cause::permissionDenied:
        {
            owningGroup = groupToJoin (portPath, owningGroup);
            return "Trellis may not open the loudspeaker port " + portPath + " (" + cause + "). "
                + "To fix it, add your user to the group " + owningGroup + " that owns the port:\n"
                + "    sudo usermod -aG " + owningGroup + " $USER\n"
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
