#include "serial/LoudspeakerPath.h"

bool isLoudspeakerPath (const juce::String& devicePath)
{
    if (devicePath.contains ("usbmodem"))
        return true;

    const auto fileName = devicePath.substring (devicePath.lastIndexOfChar ('/') + 1);
    return fileName.startsWith ("ttyACM");
}
