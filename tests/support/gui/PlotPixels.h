#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <utility>

// Finding curves in a rendered plot by the colour of their pixels.
namespace PlotPixels
{
using Test = std::function<bool (juce::Colour)>;

// Opaque and close to `colour`.
inline Test near (juce::Colour colour)
{
    return [colour] (juce::Colour pixel)
    {
        return pixel.getAlpha() > 200
            && std::abs (pixel.getRed() - colour.getRed()) + std::abs (pixel.getGreen() - colour.getGreen())
                + std::abs (pixel.getBlue() - colour.getBlue())
            < 60;
    };
}

// A light pixel that is not the accent: a thin muted curve (or a label or the
// 0 dB line) on the dark plot, not another grid line and not the faint fill.
inline bool muted (juce::Colour pixel)
{
    return pixel.getAlpha() > 200 && pixel.getBrightness() > 0.35f && ! near (juce::Colour (0xff0e85c5)) (pixel);
}

// Every pixel that passes, as (x, y).
inline std::set<std::pair<int, int>> pixels (const juce::Image& image, const Test& test)
{
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
                found.insert ({ x, y });
    return found;
}

// The mean row of the passing pixels in one column, within the rows of
// `area` when given; nothing when none passes.
inline std::optional<float> rowInColumn (const juce::Image& image, int x, const Test& test, juce::Rectangle<int> area = {})
{
    const auto top = area.isEmpty() ? 0 : area.getY();
    const auto bottom = area.isEmpty() ? image.getHeight() : area.getBottom();
    float sum = 0.0f;
    int count = 0;
    for (int y = top; y < bottom; ++y)
    {
        if (test (image.getPixelAt (x, y)))
        {
            sum += (float) y;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / (float) count;
}
} // namespace PlotPixels
