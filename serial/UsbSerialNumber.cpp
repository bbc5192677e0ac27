/*
 * Finds the serial number of the USB device behind a serial port path. It follows links to get the
 * tty's name, resolves that tty's sysfs "device" folder, and climbs at most six parents to the
 * first folder holding idVendor. It then reads that folder's "serial" attribute. Every failure
 * along the way gives an empty string, never an exception.
 */
#include "serial/UsbSerialNumber.h"

#include "base/InputFile.h"
#include "base/Utf8Text.h"

#include <filesystem>
#include <system_error>

namespace
{
// Parents of a tty's device folder searched for the USB device: interface, device, hub.
constexpr int maxParents = 6;
constexpr size_t maxAttributeBytes = 256;

// The path with every link followed; empty when it cannot be resolved.
juce::File resolved (const juce::String& path)
{
    // canonical fails on a missing target, so a dangling link gives an empty File, whose empty
    // file name the caller rejects.
    std::error_code error;
    const auto target = std::filesystem::canonical (path.toStdString(), error);
    return error ? juce::File() : juce::File (juce::String (target.string()));
}

juce::String attribute (const juce::File& file)
{
    // Reads at most maxAttributeBytes; any result other than a MemoryBlock yields an empty string.
    const auto read = InputFile::read (file, maxAttributeBytes);
    const auto* bytes = std::get_if<juce::MemoryBlock> (&read);
    if (bytes == nullptr)
        return {};
    // Bytes that are not valid UTF-8 give an empty string; trim drops the trailing newline sysfs
    // attributes end with.
    const auto text = Utf8Text::decodeStrict (static_cast<const char*> (bytes->getData()), bytes->getSize());
    return text.has_value() ? text->trim() : juce::String();
}

bool isPrintableAscii (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Space, control characters, DEL and anything outside ASCII all fail, so "AB 12" is
        // rejected.
        if (c <= 0x20 || c >= 0x7f)
            return false;
    }
    return true;
}
} // namespace

juce::String UsbSerialNumber::of (const juce::String& portPath)
{
    return of (portPath, juce::File ("/sys/class/tty"));
}

juce::String UsbSerialNumber::of (const juce::String& portPath, const juce::File& ttyClassFolder)
{
    if (! juce::File::isAbsolutePath (portPath))
        return {};

    // A link such as /dev/serial/by-id/... leads to the tty itself.
    const auto tty = resolved (portPath).getFileName();
    // "." or ".." would make getChildFile step out of the class folder instead of into a tty's
    // entry.
    if (tty.isEmpty() || tty == "." || tty == "..")
        return {};

    auto folder = ttyClassFolder.getChildFile (tty).getChildFile ("device");
    if (! folder.isDirectory())
        return {};
    // "device" is a link; following it lets getParentDirectory climb the real device tree rather
    // than the class folder.
    folder = resolved (folder.getFullPathName());

    for (int i = 0; i < maxParents && folder.isDirectory(); ++i, folder = folder.getParentDirectory())
    {
        if (! folder.getChildFile ("idVendor").existsAsFile())
            continue;
        const auto serial = attribute (folder.getChildFile ("serial"));
        // The first folder with idVendor decides: an unusable serial there returns empty instead
        // of searching higher parents.
        if (serial.isEmpty() || serial.length() > maxLength || ! isPrintableAscii (serial))
            return {};
        return serial;
    }
    return {};
}
