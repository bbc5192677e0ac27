// The X11 declarations of JUCE's window system; must come before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/DisplayCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

std::optional<juce::String> DisplayCheck::unopenableDisplay()
{
    const auto name = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    if (name.isEmpty())
        return juce::String ("(DISPLAY is not set)");

    // The Xlib that JUCE loads at run time; JUCE loads it again for its own use.
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = x11->loadAllSymbols() ? x11->xOpenDisplay (name.toRawUTF8()) : nullptr;
    if (display != nullptr)
        x11->xCloseDisplay (display);
    juce::X11Symbols::deleteInstance();

    if (display == nullptr)
        return name;
    return std::nullopt;
}
