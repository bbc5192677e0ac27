#include "serial/EnumDevices.h"
#include "base/Utf8Text.h"

#if JUCE_LINUX

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Paths are handed around in buffers of 256 bytes on other platforms; keep the same limit here.
constexpr size_t maxPathBytes = 255;

// PORT_UNKNOWN in the serial core's "type" attribute: no UART answered at that port.
constexpr int unknownPortType = 0;

void reportListingError (const fs::path& folder, const std::error_code& error)
{
    std::fprintf (stderr, "enumDevices: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
}

// The names in a folder, in byte order. A missing folder is an empty folder.
std::vector<std::string> sortedEntryNames (const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entry (folder, error);

    for (; ! error && entry != fs::directory_iterator(); entry.increment (error))
        names.push_back (entry->path().filename().string());

    if (error && error != std::errc::no_such_file_or_directory)
        reportListingError (folder, error);

    std::sort (names.begin(), names.end());
    return names;
}

bool isLegacySerial8250 (const fs::path& device)
{
    std::error_code error;
    const auto driver = fs::read_symlink (device / "driver", error);
    if (! error && driver.filename() == "serial8250")
        return true;

    // Newer kernels put a serial-base port device between the tty and the serial8250 platform device.
    const auto resolved = fs::canonical (device, error);
    if (error)
        return false;

    return std::any_of (resolved.begin(), resolved.end(), [] (const fs::path& part)
                        {
            const auto name = part.string();
            return name == "serial8250" || name.rfind ("serial8250:", 0) == 0; });
}

// The kernel creates ttyS0..ttyS<n> for the legacy 8250 driver whether or not a UART is
// there; those without hardware report the unknown port type and cannot be opened usefully.
bool isPortWithoutHardware (const fs::path& ttyEntry)
{
    if (! isLegacySerial8250 (ttyEntry / "device"))
        return false;

    std::ifstream typeAttribute (ttyEntry / "type");
    int type = -1;
    if (! (typeAttribute >> type))
        return false;

    return type == unknownPortType;
}

bool hasDeviceLink (const fs::path& ttyEntry)
{
    std::error_code error;
    return fs::is_symlink (fs::symlink_status (ttyEntry / "device", error));
}

void addPath (juce::StringArray& result, const std::string& path)
{
    if (path.size() > maxPathBytes || path.find ("DialupNetwork") != std::string::npos)
        return;

    // A path that is not strict UTF-8 has no text form that opens it again.
    if (const auto text = Utf8Text::decodeStrict (path.data(), path.size()); text.has_value() && text->getNumBytesAsUTF8() == path.size())
        result.add (*text);
}
} // namespace

juce::StringArray enumDevices (const juce::File& ttyClassFolder, const juce::String& extraFolder)
{
    juce::StringArray result;

    const fs::path ttyClass (ttyClassFolder.getFullPathName().toStdString());

    for (const auto& name : sortedEntryNames (ttyClass))
    {
        const auto entry = ttyClass / name;

        if (! hasDeviceLink (entry) || isPortWithoutHardware (entry))
            continue;

        // sysfs writes '/' in a device name as '!' (devices in a subfolder of /dev).
        auto nodeName = name;
        std::replace (nodeName.begin(), nodeName.end(), '!', '/');
        addPath (result, "/dev/" + nodeName);
    }

    if (extraFolder.isNotEmpty())
    {
        // Full paths even when the folder was given relative to the working directory.
        std::error_code error;
        auto folder = fs::absolute (fs::path (extraFolder.toStdString()), error).lexically_normal();
        if (error)
            folder = fs::path (extraFolder.toStdString());

        for (const auto& name : sortedEntryNames (folder))
            addPath (result, (folder / name).string());
    }

    return result;
}

juce::StringArray enumDevices()
{
    const auto* extraFolder = std::getenv ("TRELLIS_SERIAL_DIR");

    return enumDevices (juce::File ("/sys/class/tty"),
                        extraFolder != nullptr ? juce::String::fromUTF8 (extraFolder) : juce::String());
}

#endif
