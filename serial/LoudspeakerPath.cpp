/*
 * Filters the platform's serial listing down to loudspeaker paths, keeping the listing order.
 */
#include "serial/LoudspeakerPath.h"

#include "serial/EnumDevices.h"

bool isLoudspeakerPath (const juce::String& devicePath)
{
    // "usbmodem" anywhere in the path counts, not just at the start of the file name.
    if (devicePath.contains ("usbmodem"))
        return true;

    // With no '/', lastIndexOfChar gives -1, so the whole path is the name; "/dev/ttyACM0" gives
    // "ttyACM0".
    const auto fileName = devicePath.substring (devicePath.lastIndexOfChar ('/') + 1);
    return fileName.startsWith ("ttyACM");
}

namespace
{
juce::StringArray loudspeakersOf (const juce::StringArray& devices)
{
    juce::StringArray ports;
    for (const auto& path : devices)
        if (isLoudspeakerPath (path))
            ports.add (path);
    return ports;
}
} // namespace

juce::StringArray listLoudspeakerPorts()
{
    return loudspeakersOf (enumDevices());
}

#if JUCE_LINUX
juce::StringArray listLoudspeakerPorts (const juce::File& ttyClassFolder, const juce::String& extraFolder)
{
    return loudspeakersOf (enumDevices (ttyClassFolder, extraFolder));
}
#endif
