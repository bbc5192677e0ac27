#include "serial/PortHolder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace
{
bool isProcessFolder (const juce::File& folder)
{
    return folder.getFileName().containsOnly ("0123456789");
}

// The owner of a lock on the node, from <proc>/locks; 0 when none is listed.
int findLockHolder (const struct stat& node, const juce::File& proc)
{
    // Files of /proc have no size, so they are read to their end rather than line by line.
    for (const auto& line : juce::StringArray::fromLines (proc.getChildFile ("locks").loadFileAsString()))
        if (const auto id = PortHolder::lockHolderIn (line, major (node.st_dev), minor (node.st_dev), (unsigned long long) node.st_ino))
            return id;
    return 0;
}

bool isSameDevice (const juce::File& descriptor, dev_t device)
{
    struct stat info
    {
    };
    return ::stat (descriptor.getFullPathName().toRawUTF8(), &info) == 0 && S_ISCHR (info.st_mode) && info.st_rdev == device;
}

// A process with the device open among those whose descriptors this user may read; 0 when none.
int findOpener (dev_t device, const juce::File& proc)
{
    for (const auto& entry : juce::RangedDirectoryIterator (proc, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        if (! isProcessFolder (folder))
            continue;
        for (const auto& descriptor : juce::RangedDirectoryIterator (folder.getChildFile ("fd"), false, "*", juce::File::findFilesAndDirectories))
            if (isSameDevice (descriptor.getFile(), device))
                return folder.getFileName().getIntValue();
    }
    return 0;
}
} // namespace

int PortHolder::lockHolderIn (const juce::String& line, unsigned int major, unsigned int minor, unsigned long long inode)
{
    // "1: FLOCK  ADVISORY  WRITE 4321 00:1a:5 0 EOF"; a waiter has "->" after the number.
    auto fields = juce::StringArray::fromTokens (line, " \t", "");
    fields.removeEmptyStrings();
    if (fields.size() < 6 || fields[1] == "->")
        return 0;

    const auto numbers = juce::StringArray::fromTokens (fields[5], ":", "");
    if (numbers.size() != 3 || ! numbers[0].containsOnly ("0123456789abcdef") || ! numbers[1].containsOnly ("0123456789abcdef")
        || ! numbers[2].containsOnly ("0123456789"))
        return 0;

    if ((unsigned int) numbers[0].getHexValue32() != major || (unsigned int) numbers[1].getHexValue32() != minor
        || (unsigned long long) numbers[2].getLargeIntValue() != inode)
        return 0;

    const auto id = fields[4].getIntValue();
    return fields[4].containsOnly ("0123456789") && id > 0 ? id : 0;
}

std::optional<PortHolder::Process> PortHolder::find (const juce::String& portPath, const juce::File& proc)
{
    struct stat node
    {
    };
    if (::stat (portPath.toRawUTF8(), &node) != 0 || ! S_ISCHR (node.st_mode))
        return std::nullopt;

    auto id = findLockHolder (node, proc);
    if (id == 0)
        id = findOpener (node.st_rdev, proc);
    if (id == 0)
        return std::nullopt;

    return Process{ id, proc.getChildFile (juce::String (id)).getChildFile ("comm").loadFileAsString().trim() };
}
