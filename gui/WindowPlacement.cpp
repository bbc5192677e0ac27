#include "gui/WindowPlacement.h"

std::optional<juce::Point<int>> WindowPlacement::restorablePosition (std::optional<juce::Point<int>> remembered,
                                                                     juce::Point<int> windowSize,
                                                                     const juce::RectangleList<int>& screens)
{
    if (! remembered.has_value() || windowSize.x <= 0 || ! isCoordinate (remembered->x) || ! isCoordinate (remembered->y)
        || ! isCoordinate (windowSize.x))
        return std::nullopt;

    const juce::Rectangle<int> strip (remembered->x, remembered->y, windowSize.x, topStripHeight);

    juce::RectangleList<int> visible (screens);
    visible.clipTo (strip);

    juce::int64 visibleArea = 0;
    for (const auto& part : visible)
        visibleArea += (juce::int64) part.getWidth() * part.getHeight();

    const auto stripArea = (juce::int64) strip.getWidth() * strip.getHeight();
    if (visibleArea * 2 < stripArea)
        return std::nullopt;

    return remembered;
}
