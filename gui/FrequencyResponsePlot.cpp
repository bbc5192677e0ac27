/*
 * Draws the gain of each channel of a profile against frequency on a logarithmic axis. setProfile
 * computes one curve per channel at fixed log-spaced frequencies and rederives the gain axis.
 * paint draws the background, grid and labels, then the curves and legend, or a hint text when
 * there are no curves. Unselected channels are drawn thin in palette tones; the selected one is
 * drawn last, bold and filled to 0 dB. Every point is placed through xForFrequency and yForGain,
 * which depend on the plot area and on the range set by updateGainAxis.
 */
#include "gui/FrequencyResponsePlot.h"

#include "profiles/FrequencyResponse.h"

#include <cmath>

namespace
{
constexpr float leftMargin = 40.0f;   // gain labels
constexpr float rightMargin = 16.0f;  // half of the "20k" label
constexpr float topMargin = 24.0f;    // legend
constexpr float bottomMargin = 22.0f; // frequency labels

// Labelled lines get full grid colour and a text below; unlabelled ones are fainter and have no
// text.
constexpr double labelledFrequencies[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
constexpr double unlabelledFrequencies[] = { 30, 40, 60, 70, 80, 90, 300, 400, 600, 700, 800, 900, 3000, 4000, 6000, 7000, 8000, 9000 };

constexpr float selectedThickness = 2.5f;
constexpr float mutedThickness = 1.2f;

juce::String frequencyLabel (double frequency)
{
    // Below 1000 the whole hertz value is shown, above it truncated kilohertz: 500 gives "500",
    // 2000 gives "2k", 20000 gives "20k".
    return frequency < 1000.0 ? juce::String ((int) frequency) : juce::String ((int) (frequency / 1000.0)) + "k";
}

juce::String gainLabel (double gainDb)
{
    const auto rounded = juce::roundToInt (gainDb);
    // Rounds to whole decibels and signs positive values only: 3.4 gives "+3", -2.6 gives "-3", 0
    // gives "0".
    return rounded > 0 ? "+" + juce::String (rounded) : juce::String (rounded);
}

juce::Font labelFont() { return juce::Font (12.0f); }

// Soft, unsaturated tones that stay apart from the accent blue; a channel
// keeps its tone whichever channel is selected.
juce::Colour mutedColour (int channelIndex)
{
    static const juce::Colour palette[] = { juce::Colour (0xff9a9a9a), juce::Colour (0xffb59a6e), juce::Colour (0xff8fa98a), juce::Colour (0xffa98fa9), juce::Colour (0xffa3a36f), juce::Colour (0xff8a9fa9) };
    // The index wraps around the six tones, so channel 7 takes the same tone as channel 1.
    return palette[(size_t) channelIndex % std::size (palette)].withAlpha (0.85f);
}
} // namespace

FrequencyResponsePlot::FrequencyResponsePlot()
    : frequencies (FrequencyResponse::logFrequencies (pointsPerCurve))
{
    setColour (backgroundColourId, juce::Colour (0xff232323));
    setColour (gridColourId, juce::Colour (0xff3e3e3e));
    setColour (textColourId, juce::Colour (0xffa9a9a9));
    setColour (selectedCurveColourId, juce::Colour (0xff0e85c5));
    // Starts with no curves, the hint text and the default gain axis.
    setProfile (nullptr);
}

void FrequencyResponsePlot::setProfile (const SonaworksProfile* profile)
{
    curves.clear();

    const auto* channels = profile != nullptr ? FrequencyResponse::channelsOf (*profile) : nullptr;
    // channelsOf may give null, and then no curve is added.
    for (int i = 0; channels != nullptr && i < channels->size(); ++i)
    {
        // A channel without a name is not offered for upload, but it is part of the profile.
        const auto& channel = *channels->getUnchecked (i);
        // An unnamed channel at index 2 is listed as "Channel 3".
        const auto name = channel.type.isNotEmpty() ? channel.type : TRANS ("Channel") + " " + juce::String (i + 1);
        curves.push_back ({ name, FrequencyResponse::gainsDb (channel, profile->sample_rate, frequencies) });
    }

    if (profile == nullptr)
        emptyText = TRANS ("Choose a profile to see its frequency response.");
    else if (curves.empty())
        emptyText = TRANS ("This profile has no channels.");
    else
        emptyText = {};

    updateGainAxis();
    repaint();
}

void FrequencyResponsePlot::setSelectedChannel (int channelIndex)
{
    if (channelIndex == selectedChannel)
        return;

    selectedChannel = channelIndex;
    repaint();
}

void FrequencyResponsePlot::updateGainAxis()
{
    // A little room above and below the curves keeps them off the frame.
    constexpr double headroom = 0.5;

    // The axis always spans at least minus to plus minimumGainExtent; finite gains widen it with
    // 0.5 dB to spare, non-finite ones are skipped, and the result is then held within the lowest
    // and highest gain shown.
    auto lowest = -minimumGainExtent;
    auto highest = minimumGainExtent;
    for (const auto& curve : curves)
    {
        for (const auto gain : curve.gains)
        {
            if (! std::isfinite (gain))
                continue;
            lowest = juce::jmin (lowest, gain - headroom);
            highest = juce::jmax (highest, gain + headroom);
        }
    }

    lowest = juce::jmax (lowest, lowestGainShown);
    highest = juce::jmin (highest, highestGainShown);

    // Spans up to 24 dB step by 3 dB, wider ones by 6, and the ends are rounded outwards to a
    // step: gains from -7.2 to +4.1, with limits outside those, give -7.7 to 4.6, step 3 and a
    // range of -9 to 6.
    gainStep = highest - lowest <= 24.0 ? 3.0 : 6.0;
    gainRange = { std::floor (lowest / gainStep) * gainStep, std::ceil (highest / gainStep) * gainStep };
}

juce::Rectangle<float> FrequencyResponsePlot::getPlotArea() const
{
    auto area = getLocalBounds().toFloat();
    area.removeFromLeft (leftMargin);
    area.removeFromRight (rightMargin);
    area.removeFromTop (topMargin);
    area.removeFromBottom (bottomMargin);
    return area;
}

float FrequencyResponsePlot::xForFrequency (double frequency) const
{
    const auto area = getPlotArea();
    // The lowest frequency maps to 0 and the highest to 1, so each decade takes the same width;
    // frequencies outside fall beyond the edges.
    const auto position = std::log (frequency / FrequencyResponse::lowestFrequency)
        / std::log (FrequencyResponse::highestFrequency / FrequencyResponse::lowestFrequency);
    return area.getX() + (float) position * area.getWidth();
}

float FrequencyResponsePlot::yForGain (double gainDb) const
{
    const auto area = getPlotArea();
    // The start of the gain range sits at the bottom; y grows downwards, so the share is
    // subtracted from the bottom.
    const auto position = (gainDb - gainRange.getStart()) / gainRange.getLength();
    return area.getBottom() - (float) position * area.getHeight();
}

void FrequencyResponsePlot::paint (juce::Graphics& g)
{
    const auto area = getPlotArea();
    // A plot with no area draws nothing; the label spacing below divides by its height.
    if (area.getWidth() < 1.0f || area.getHeight() < 1.0f)
        return;

    g.setColour (findColour (backgroundColourId));
    g.fillRoundedRectangle (area.expanded (1.0f), 3.0f);

    paintGrid (g, area);
    paintLabels (g, area);

    if (curves.empty())
    {
        g.setColour (findColour (textColourId));
        g.setFont (juce::Font (14.0f));
        g.drawFittedText (emptyText, area.reduced (12.0f).toNearestInt(), juce::Justification::centred, 2);
    }
    else
    {
        paintCurves (g, area);
        // The legend sits in the top margin, above the plot area.
        paintLegend (g, { area.getX(), 0.0f, area.getWidth(), topMargin - 4.0f });
    }

    g.setColour (findColour (gridColourId).brighter (0.2f));
    g.drawRoundedRectangle (area.expanded (0.5f), 3.0f, 1.0f);
}

void FrequencyResponsePlot::paintCurves (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // The bold curve goes last, over the others.
    const juce::Graphics::ScopedSaveState clipped (g);
    // Clipped to the plot area, so values pulled just beyond the frame are cut at its edge.
    g.reduceClipRegion (area.toNearestInt());

    for (int i = 0; i < (int) curves.size(); ++i)
        if (i != selectedChannel)
            paintCurve (g, curves[(size_t) i], mutedColour (i), mutedThickness);

    if (juce::isPositiveAndBelow (selectedChannel, (int) curves.size()))
    {
        const auto& selected = curves[(size_t) selectedChannel];
        paintSelectedFill (g, selected, findColour (selectedCurveColourId));
        paintCurve (g, selected, findColour (selectedCurveColourId), selectedThickness);
    }
}

void FrequencyResponsePlot::paintGrid (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // Lines on whole pixels stay one pixel wide and sharp.
    const auto grid = findColour (gridColourId);
    const auto vertical = [&] (double frequency, juce::Colour colour)
    {
        g.setColour (colour);
        // Rounding to whole pixels keeps each one-pixel line sharp.
        g.fillRect (juce::Rectangle<float> (std::round (xForFrequency (frequency)), area.getY(), 1.0f, area.getHeight()));
    };

    for (const auto frequency : unlabelledFrequencies)
        vertical (frequency, grid.withMultipliedAlpha (0.45f));
    for (const auto frequency : labelledFrequencies)
        vertical (frequency, grid);

    // The small tolerance keeps the last line, whose value is reached by adding steps repeatedly,
    // from being lost to rounding; the 0 dB line is drawn brighter.
    for (auto gain = gainRange.getStart(); gain <= gainRange.getEnd() + 1e-9; gain += gainStep)
    {
        g.setColour (std::abs (gain) < 1e-9 ? grid.brighter (0.5f) : grid);
        g.fillRect (juce::Rectangle<float> (area.getX(), std::round (yForGain (gain)), area.getWidth(), 1.0f));
    }
}

void FrequencyResponsePlot::paintLabels (juce::Graphics& g, juce::Rectangle<float> area) const
{
    g.setColour (findColour (textColourId));
    g.setFont (labelFont());

    for (const auto frequency : labelledFrequencies)
    {
        const auto x = xForFrequency (frequency);
        g.drawText (frequencyLabel (frequency),
                    juce::Rectangle<float> (x - 20.0f, area.getBottom() + 4.0f, 40.0f, 14.0f),
                    juce::Justification::centredTop,
                    false);
    }

    // Dense grids label every second or third line, so labels never touch.
    const auto pixelsPerStep = area.getHeight() * (float) (gainStep / gainRange.getLength());
    // Labels need about 16 pixels each: a height of 60 for a range of 60 dB with step 6 gives 6
    // pixels per step, so every third line is labelled.
    const auto labelEvery = juce::jmax (1, (int) std::ceil (16.0f / pixelsPerStep));
    int line = 0;
    for (auto gain = gainRange.getStart(); gain <= gainRange.getEnd() + 1e-9; gain += gainStep, ++line)
    {
        if (line % labelEvery != 0)
            continue;
        g.drawText (gainLabel (gain),
                    juce::Rectangle<float> (0.0f, yForGain (gain) - 7.0f, leftMargin - 7.0f, 14.0f),
                    juce::Justification::centredRight,
                    false);
    }

    // The unit goes in the top-left corner, above the gain labels.
    g.drawText ("dB", juce::Rectangle<float> (0.0f, 0.0f, leftMargin - 7.0f, topMargin - 4.0f), juce::Justification::centredRight, false);
}

std::vector<std::vector<juce::Point<float>>> FrequencyResponsePlot::segmentsOf (const Curve& curve) const
{
    // Far-off values are pulled in to just beyond the frame (the clip cuts
    // them); a point without a value (NaN) breaks the line.
    const auto span = gainRange.getLength();
    // The range is widened by its own span on each side: for -9 to 6 dB (span 15), a -40 dB value
    // is drawn at -24, off the frame.
    const juce::Range<double> drawable (gainRange.getStart() - span, gainRange.getEnd() + span);

    // A missing value starts a new segment only when the current one has points, so a run of NaNs
    // leaves one gap, not several empty segments.
    std::vector<std::vector<juce::Point<float>>> segments (1);
    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        const auto gain = curve.gains[i];
        if (std::isnan (gain))
        {
            if (! segments.back().empty())
                segments.emplace_back();
            continue;
        }
        segments.back().emplace_back (xForFrequency (frequencies[i]), yForGain (drawable.clipValue (gain)));
    }
    return segments;
}

void FrequencyResponsePlot::paintCurve (juce::Graphics& g, const Curve& curve, juce::Colour colour, float thickness) const
{
    juce::Path path;
    for (const auto& segment : segmentsOf (curve))
    {
        for (size_t i = 0; i < segment.size(); ++i)
        {
            // Each segment is its own subpath, so a gap is not bridged by a line.
            if (i == 0)
                path.startNewSubPath (segment[i]);
            else
                path.lineTo (segment[i]);
        }
    }

    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void FrequencyResponsePlot::paintSelectedFill (juce::Graphics& g, const Curve& curve, juce::Colour colour) const
{
    // The area between the curve and 0 dB, faintly: what the correction adds or takes away.
    const auto area = getPlotArea();
    // Held within the plot area, in case 0 dB lies outside the gain range.
    const auto zero = juce::jlimit (area.getY(), area.getBottom(), yForGain (0.0));

    juce::Path fill;
    for (const auto& segment : segmentsOf (curve))
    {
        if (segment.empty())
            continue;

        // Each segment is closed down to the 0 dB line on its own, so gaps stay unfilled.
        fill.startNewSubPath (segment.front().x, zero);
        for (const auto& point : segment)
            fill.lineTo (point);
        fill.lineTo (segment.back().x, zero);
        fill.closeSubPath();
    }

    g.setColour (colour.withAlpha (0.14f));
    g.fillPath (fill);
}

void FrequencyResponsePlot::paintLegend (juce::Graphics& g, juce::Rectangle<float> strip) const
{
    constexpr float swatchWidth = 16.0f;
    constexpr float gap = 5.0f;
    constexpr float spacing = 14.0f;
    constexpr float maxNameWidth = 140.0f;

    const auto fontFor = [this] (int i)
    { return i == selectedChannel ? labelFont().boldened() : labelFont(); };
    const auto nameWidth = [&] (int i)
    { return juce::jmin (maxNameWidth, (float) fontFor (i).getStringWidthFloat (curves[(size_t) i].name) + 1.0f); };

    float total = 0.0f;
    for (int i = 0; i < (int) curves.size(); ++i)
        total += swatchWidth + gap + nameWidth (i) + (i > 0 ? spacing : 0.0f);

    // The legend is right-aligned; when it is wider than the strip it starts at the left edge, the
    // loop stops at the right edge, and the last name is cut to the room left.
    auto x = juce::jmax (strip.getX(), strip.getRight() - total);
    const auto centreY = strip.getCentreY();
    for (int i = 0; i < (int) curves.size() && x < strip.getRight(); ++i)
    {
        const bool selected = i == selectedChannel;
        const auto colour = selected ? findColour (selectedCurveColourId) : mutedColour (i);

        g.setColour (colour);
        // The selected channel's swatch is thicker, matching its bolder curve.
        g.fillRoundedRectangle (x, centreY - (selected ? 1.5f : 1.0f), swatchWidth, selected ? 3.0f : 2.0f, 1.0f);
        x += swatchWidth + gap;

        const auto width = juce::jmin (nameWidth (i), strip.getRight() - x);
        g.setColour (selected ? colour.brighter (0.3f) : findColour (textColourId));
        g.setFont (fontFor (i));
        g.drawText (curves[(size_t) i].name, juce::Rectangle<float> (x, strip.getY(), width, strip.getHeight()), juce::Justification::centredLeft, true);
        x += width + spacing;
    }
}
