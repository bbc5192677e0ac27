#pragma once

#include "profiles/SonaworksProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The magnitude responses of a profile's channels (FrequencyResponse), drawn
// over a log frequency axis from 20 Hz to 20 kHz and a dB axis scaled to the
// curves. The selected channel is bold in the accent colour, the others thin
// and muted; a legend above the plot names them.
class FrequencyResponsePlot : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x2201000,
        gridColourId,
        textColourId,
        selectedCurveColourId
    };

    // Points per curve, log-spaced over the frequency axis.
    static constexpr int pointsPerCurve = 512;
    static constexpr double minimumGainExtent = 6.0;
    // Beyond these a curve is cut off rather than squeezing the others flat.
    static constexpr double lowestGainShown = -120.0;
    static constexpr double highestGainShown = 60.0;

    FrequencyResponsePlot();

    // Shows the channels of the profile's first configuration, or nothing for
    // null. The curves are computed here; the profile is not kept.
    void setProfile (const SonaworksProfile* profile);

    // The 0-based position of the channel drawn bold; -1 (or any position
    // without a channel) draws every curve muted.
    void setSelectedChannel (int channelIndex);
    int getSelectedChannel() const noexcept { return selectedChannel; }

    int getNumCurves() const noexcept { return (int) curves.size(); }

    // The gain axis: its range in dB and the distance of its grid lines.
    juce::Range<double> getGainRange() const noexcept { return gainRange; }
    double getGainStep() const noexcept { return gainStep; }

    // Where the axes put a frequency and a gain, in this component's coordinates.
    juce::Rectangle<float> getPlotArea() const;
    float xForFrequency (double frequency) const;
    float yForGain (double gainDb) const;

    void paint (juce::Graphics& g) override;

private:
    struct Curve
    {
        juce::String name;
        std::vector<double> gains;
    };

    void updateGainAxis();
    void paintGrid (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintLabels (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintCurves (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintCurve (juce::Graphics& g, const Curve& curve, juce::Colour colour, float thickness) const;
    void paintSelectedFill (juce::Graphics& g, const Curve& curve, juce::Colour colour) const;
    void paintLegend (juce::Graphics& g, juce::Rectangle<float> strip) const;
    std::vector<std::vector<juce::Point<float>>> segmentsOf (const Curve& curve) const;

    std::vector<double> frequencies;
    std::vector<Curve> curves;
    juce::String emptyText;
    int selectedChannel = -1;
    juce::Range<double> gainRange{ -minimumGainExtent, minimumGainExtent };
    double gainStep = 3.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrequencyResponsePlot)
};
