#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// Where the main window opens: at its remembered position when the user can
// still reach it there, else centred (nothing).
class WindowPlacement
{
public:
    // The remembered top-left corner is used when at least half of the window's
    // top strip (where the title bar is grabbed) lies on the screens' usable areas
    // and both coordinates (and the window's size) lie within ±maxCoordinate.
    static std::optional<juce::Point<int>> restorablePosition (std::optional<juce::Point<int>> remembered,
                                                               juce::Point<int> windowSize,
                                                               const juce::RectangleList<int>& screens);

    static constexpr int topStripHeight = 32;
    // X11 keeps window positions in 16 bits; a position beyond is a broken
    // setting, and rectangles from it would overflow int.
    static constexpr int maxCoordinate = 32767;

    static bool isCoordinate (juce::int64 value) { return value >= -maxCoordinate && value <= maxCoordinate; }
};
