/*
 * Checks FrequencyResponsePlot by rendering it to an image and reading pixels back. The selected
 * channel's curve must appear in the accent colour, and the other channels as thin muted curves.
 * The fixture turns a gain at a frequency into an expected pixel through the plot's own
 * xForFrequency and yForGain, so the tests check where the drawing lands against the plot's axis
 * mapping rather than against fixed coordinates. The gain-axis test also pins the range and grid
 * step the plot chooses for each kind of curve, including curves with no finite value.
 */
#include "profiles/FrequencyResponse.h"
#include "gui/FrequencyResponsePlot.h"
#include "profiles/SonaworksProfileReader.h"
#include "tests/support/gui/PlotPixels.h"
#include "tests/support/SoundProfileFixtures.h"

#include <gtest/gtest.h>

using namespace SoundProfileFixtures;

namespace
{
// Matches pixels near the selected curve's accent colour; the same matcher serves both for
// collecting pixel sets and for searching a column.
const auto accent = PlotPixels::near (juce::Colour (0xff0e85c5));

class FrequencyResponsePlotTest : public ::testing::Test
{
protected:
    // Every test starts from the same 600 x 320 plot, so xForFrequency and yForGain map to the
    // same pixels in every render.
    void SetUp() override { plot.setSize (600, 320); }

    // The false argument skips clipping to the component's bounds on screen, so the snapshot holds
    // exactly what the plot paints.
    juce::Image render() { return plot.createComponentSnapshot (plot.getLocalBounds(), false); }

    // Where the selected curve should cross the column of `frequency`.
    float expectedRow (const SonaworksProfile& profile, int channel, double frequency)
    {
        // getUnchecked does no bounds check, so callers must pass a channel index the profile
        // actually holds.
        const auto& c = *FrequencyResponse::channelsOf (profile)->getUnchecked (channel);
        // The expected row comes from the same gain calculation and y mapping the plot uses, so a
        // failure points at placement rather than at the filter maths.
        return plot.yForGain (FrequencyResponse::gainDb (c, profile.sample_rate, frequency));
    }

    // Whether a thin muted curve passes through (frequency, gain).
    bool mutedCurveCrosses (const juce::Image& image, double frequency, double gainDb)
    {
        const auto y = juce::roundToInt (plot.yForGain (gainDb));
        // Searches the curve's column only in a band of 7 rows starting 3 above the expected row;
        // for y = 100 that is rows 97 to 103. A hit is then accepted within 2 pixels.
        const auto row = PlotPixels::rowInColumn (image, juce::roundToInt (plot.xForFrequency (frequency)), PlotPixels::muted, { 0, y - 3, 1, 7 });
        return row.has_value() && std::abs (*row - (float) y) <= 2.0f;
    }

    FrequencyResponsePlot plot;
};

SonaworksProfileReader::Result readExample()
{
    // Rooting the path at TRELLIS_SOURCE_DIR lets the example file be found whatever the working
    // directory of the test run.
    return SonaworksProfileReader::readFile (
        juce::File (TRELLIS_SOURCE_DIR).getChildFile ("resources/examples/example-profiles.json").getFullPathName());
}
} // namespace

TEST_F (FrequencyResponsePlotTest, SelectedCurveIsDrawnInTheAccentColourWhereItsGainsLie)
{
    const auto read = readExample();
    ASSERT_EQ (read.profiles.size(), 3);
    const auto& profile = *read.profiles[1]; // 192 kHz, Left and Right differ
    plot.setProfile (&profile);
    // Two curves, one for each channel of that profile.
    ASSERT_EQ (plot.getNumCurves(), 2);

    // One pixel set per channel, kept so the two renders can be compared after the loop.
    std::set<std::pair<int, int>> accentPixels[2];
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        plot.setSelectedChannel (channel);
        const auto image = render();
        accentPixels[channel] = PlotPixels::pixels (image, accent);

        for (const auto frequency : { 40.0, 100.0, 200.0, 700.0, 1500.0, 4000.0 })
        {
            const auto row = PlotPixels::rowInColumn (image, juce::roundToInt (plot.xForFrequency (frequency)), accent);
            ASSERT_TRUE (row.has_value()) << frequency;
            // The 2.5-pixel tolerance allows for anti-aliasing and for rounding the column x to an
            // integer.
            EXPECT_NEAR (*row, expectedRow (profile, channel, frequency), 2.5f) << frequency;
        }
    }

    // The bold curve moved: most of its pixels are elsewhere for the other channel.
    std::vector<std::pair<int, int>> onlyLeft;
    // std::set_difference needs sorted input; std::set of pairs iterates in sorted order, so this
    // collects the accent pixels drawn for channel 0 but not for channel 1.
    std::set_difference (accentPixels[0].begin(), accentPixels[0].end(), accentPixels[1].begin(), accentPixels[1].end(), std::back_inserter (onlyLeft));
    EXPECT_GT (onlyLeft.size(), accentPixels[0].size() / 2);
}

TEST_F (FrequencyResponsePlotTest, GainAxisHoldsEveryCurveAndAtLeastSixDecibels)
{
    // In every case the range holds at least -6 to +6 dB and widens outward to a multiple of the
    // step. For example, gainOnly (2.0) is about +6.02 dB, so the top becomes 9 at a step of 3,
    // and -20 dB gives a bottom of -24 at a step of 6. The +100 dB case stops at 60, and both
    // no-value cases fall back to -6 to +6.
    const struct
    {
        const char* what;
        float balanceGain;
        std::vector<Coefficients> sections;
        juce::Range<double> range;
        double step;
    } cases[] = {
        { "flat at 0 dB", 0.0f, { passThrough }, { -6.0, 6.0 }, 3.0 },
        { "flat at +6.02 dB", 0.0f, { gainOnly (2.0) }, { -6.0, 9.0 }, 3.0 },
        { "flat at -20 dB", -20.0f, {}, { -24.0, 6.0 }, 6.0 },
        { "a +30 dB peak", 0.0f, { peaking (192000.0, 1000.0, 30.0, 1.0) }, { -6.0, 36.0 }, 6.0 },
        { "no finite value (a0 = 0)", 0.0f, { { 1.0, 0.0, 0.0, 0.0, 0.0, 0.0 } }, { -6.0, 6.0 }, 3.0 },
        { "no value at all (0/0)", 0.0f, { { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 } }, { -6.0, 6.0 }, 3.0 },
        { "+100 dB is cut off at the top", 0.0f, { gainOnly (100000.0) }, { -6.0, 60.0 }, 6.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Beside a flat channel at +2 dB, as a profile would hold it.
        const auto profile = SoundProfileFixtures::profile (192000, channel ("Test", c.balanceGain, c.sections), channel ("Other", 2.0f, {}));
        // setProfile takes a raw pointer; the profile made in this iteration outlives the render
        // below.
        plot.setProfile (profile.get());
        plot.setSelectedChannel (0);
        EXPECT_EQ (plot.getGainRange(), c.range);
        EXPECT_EQ (plot.getGainStep(), c.step);

        // Whatever the values, the plot draws: the other channel's curve is there.
        EXPECT_TRUE (mutedCurveCrosses (render(), 1000.0, 2.0));
    }
}

TEST_F (FrequencyResponsePlotTest, NothingToShowDrawsNoCurve)
{
    // A null profile is accepted and gives no curves, even with channel 0 selected.
    plot.setProfile (nullptr);
    plot.setSelectedChannel (0);
    EXPECT_EQ (plot.getNumCurves(), 0);
    EXPECT_TRUE (PlotPixels::pixels (render(), accent).empty());

    // Only a sample rate is set, with no channel configuration, and the plot treats that like
    // having no profile.
    SonaworksProfile withoutConfiguration;
    withoutConfiguration.sample_rate = 192000;
    plot.setProfile (&withoutConfiguration);
    EXPECT_EQ (plot.getNumCurves(), 0);
    EXPECT_TRUE (PlotPixels::pixels (render(), accent).empty());

    // A selection past the channels leaves every curve muted.
    const auto profile = SoundProfileFixtures::profile (192000, channel ("Left", 3.0f, {}));
    plot.setProfile (profile.get());
    plot.setSelectedChannel (4);
    const auto image = render();
    EXPECT_TRUE (PlotPixels::pixels (image, accent).empty());
    // Left is flat at its +3 dB balance gain, so its muted curve must cross 1 kHz at +3 dB.
    EXPECT_TRUE (mutedCurveCrosses (image, 1000.0, 3.0));
}
