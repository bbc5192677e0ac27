/*
 * Builds a device's identity from the path's own entry (lstat) and the node it leads to (stat), as
 * five colon-separated numbers.
 */
#include "serial/DeviceIdentity.h"

#include <sys/stat.h>

juce::String DeviceIdentity::of (const juce::String& path)
{
    struct stat entry
    {
    };
    struct stat node
    {
    };

    if (::lstat (path.toRawUTF8(), &entry) != 0)
        return {};

    // A dangling link fails stat, so the entry stands in for the node.
    if (::stat (path.toRawUTF8(), &node) != 0)
        node = entry;

    return juce::String::formatted ("%llu:%llu:%llu:%llu:%llu",
                                    (unsigned long long) entry.st_dev,
                                    (unsigned long long) entry.st_ino,
                                    (unsigned long long) node.st_dev,
                                    (unsigned long long) node.st_ino,
                                    (unsigned long long) node.st_rdev);
}
