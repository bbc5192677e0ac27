#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// Where the main window opens: at its remembered position when the user can
// still reach it there, else centred (nothing).
class WindowPlacement
{
public:
    // The remembered top-left corner is used when at least half of the window's
    // top strip (where the title bar is grabbed) lies on the screens' usable areas.
    static std::optional<juce::Point<int>> restorablePosition (std::optional<juce::Point<int>> remembered,
                                                               juce::Point<int> windowSize,
                                                               const juce::RectangleList<int>& screens);

    static constexpr int topStripHeight = 32;
};
