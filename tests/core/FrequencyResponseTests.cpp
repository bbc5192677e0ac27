/*
 * Tests FrequencyResponse, which gives a channel's gain in dB from its balance gain and filter
 * sections and writes a profile's curves as CSV. Hand-built channels from SoundProfileFixtures
 * check known values and the 20-section limit. Further tests cover the log frequency grid from 20
 * Hz to 20 kHz, the CSV header, quoting and number format, and use of the profile's own sample
 * rate. They also check agreement of the CSV with gainDb for the example profiles, and refusal of
 * fewer than two points or a zero sample rate.
 */
#include "profiles/FrequencyResponse.h"
#include "profiles/SonaworksProfileReader.h"
#include "tests/support/SoundProfileFixtures.h"

#include <gtest/gtest.h>

using namespace SoundProfileFixtures;

namespace
{
juce::StringArray csvLines (const std::string& text)
{
    // Text ending in a newline yields an empty last line, which is removed so indices match CSV
    // rows.
    auto lines = juce::StringArray::fromLines (juce::String (text));
    if (lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    return lines;
}
} // namespace

TEST (FrequencyResponse, HandKnownChannels)
{
    // Each section with b0 = 2 adds 20·log10(2) ≈ 6.0206 dB, so twenty count for about 120.41 dB
    // and the 21st is ignored.
    const std::vector<Coefficients> twentyOneGains (21, gainOnly (2.0));
    std::vector<Coefficients> twentyPassThenGain (20, passThrough);
    twentyPassThenGain.push_back (gainOnly (4.0));

    const struct
    {
        const char* what;
        float balanceGain;
        std::vector<Coefficients> sections;
        double sampleRate;
        double frequency;
        double expectedDb;
        double tolerance;
    } cases[] = {
        { "pass-through at 20 Hz", 0.0f, { passThrough }, 192000.0, 20.0, 0.0, 1e-12 },
        { "pass-through at 20 kHz", 0.0f, { passThrough, passThrough }, 192000.0, 20000.0, 0.0, 1e-12 },
        { "gain-only b0 = 2 at 20 Hz", 0.0f, { gainOnly (2.0) }, 192000.0, 20.0, 6.0206, 5e-5 },
        { "gain-only b0 = 2 at 15 kHz", 0.0f, { gainOnly (2.0) }, 48000.0, 15000.0, 6.0206, 5e-5 },
        { "no sections: flat at the balance gain", -6.0f, {}, 192000.0, 1000.0, -6.0, 1e-12 },
        { "balance gain on a pass-through", -6.0f, { passThrough }, 192000.0, 5000.0, -6.0, 1e-12 },
        { "first-order low-pass at its corner", 0.0f, { firstOrderLowPass (48000.0, 1000.0) }, 48000.0, 1000.0, -3.0103, 1e-4 },
        { "first-order low-pass at 192 kHz", 0.0f, { firstOrderLowPass (192000.0, 250.0) }, 192000.0, 250.0, -3.0103, 1e-3 },
        { "peaking +6 dB at its centre", 0.0f, { peaking (192000.0, 1000.0, 6.0, 2.0) }, 192000.0, 1000.0, 6.0, 1e-3 },
        { "narrow peaking cut low at 192 kHz", 0.0f, { peaking (192000.0, 63.0, -9.0, 4.0) }, 192000.0, 63.0, -9.0, 1e-2 },
        { "only 20 of 21 sections count", 0.0f, twentyOneGains, 192000.0, 1000.0, 20 * 6.0206, 1e-3 },
        { "the 21st section is left out", 0.0f, twentyPassThenGain, 192000.0, 1000.0, 0.0, 1e-12 },
    };

    for (const auto& c : cases)
    {
        // Only the balance gain and sections are set; the channel's other fields keep the
        // fixture's defaults.
        const auto channel = SoundProfileFixtures::channel ("Left", c.balanceGain, c.sections);
        EXPECT_NEAR (FrequencyResponse::gainDb (*channel, c.sampleRate, c.frequency), c.expectedDb, c.tolerance) << c.what;
    }
}

TEST (FrequencyResponse, BalanceGainShiftsTheWholeCurveAndPreAndPostGainsAreLeftOut)
{
    const std::vector<Coefficients> sections{ peaking (192000.0, 80.0, 4.0, 1.0),
                                              peaking (192000.0, 3000.0, -5.0, 3.0),
                                              firstOrderLowPass (192000.0, 12000.0) };
    const auto plain = channel ("Left", 0.0f, sections);
    auto shifted = channel ("Left", -6.0f, sections);
    // Pre- and post-gain are set to non-zero values to show they leave the curve unchanged, while
    // the balance gain of −6 dB moves every point by exactly −6.
    shifted->pre_gain = -3.0f;
    shifted->post_gain = 4.5f;

    const auto frequencies = FrequencyResponse::logFrequencies (200);
    const auto before = FrequencyResponse::gainsDb (*plain, 192000.0, frequencies);
    const auto after = FrequencyResponse::gainsDb (*shifted, 192000.0, frequencies);
    ASSERT_EQ (after.size(), frequencies.size());
    for (size_t i = 0; i < frequencies.size(); ++i)
        EXPECT_NEAR (after[i] - before[i], -6.0, 1e-9) << frequencies[i];

    // The curve is not flat, so the comparison above says something.
    EXPECT_GT (*std::max_element (before.begin(), before.end()) - *std::min_element (before.begin(), before.end()), 6.0);
}

TEST (FrequencyResponse, LogFrequenciesIncludeBothEnds)
{
    // Four points on a log scale from 20 to 20000 are spaced by a factor of 1000^(1/3) = 10,
    // giving 20, 200, 2000 and 20000.
    const auto frequencies = FrequencyResponse::logFrequencies (4);
    ASSERT_EQ (frequencies.size(), 4u);
    EXPECT_EQ (frequencies.front(), 20.0);
    EXPECT_NEAR (frequencies[1], 200.0, 1e-9);
    EXPECT_NEAR (frequencies[2], 2000.0, 1e-9);
    EXPECT_EQ (frequencies.back(), 20000.0);

    const auto many = FrequencyResponse::logFrequencies (200);
    ASSERT_EQ (many.size(), 200u);
    EXPECT_EQ (many.back(), 20000.0);
    for (size_t i = 1; i < many.size(); ++i)
        EXPECT_NEAR (many[i] / many[i - 1], std::pow (1000.0, 1.0 / 199.0), 1e-12);
}

TEST (FrequencyResponseCsv, HeaderRowsAndNumberFormat)
{
    // Columns in file order; a name with a comma or a quote is quoted; a gain
    // that rounds to zero is written without a sign.
    const auto profile = SoundProfileFixtures::profile (48000,
                                                        channel ("Left", 0.0f, { gainOnly (2.0) }),
                                                        channel ("Right, \"wall\"", -6.0f, {}),
                                                        channel ("Flat", -0.00001f, { passThrough }));

    // Frequencies use three decimals and gains four, and the quote inside a name is doubled. The
    // −0.00001 dB balance gain prints as 0.0000 without a minus sign.
    EXPECT_EQ (FrequencyResponse::csv (*profile, 4),
               "frequency_hz,Left,\"Right, \"\"wall\"\"\",Flat\n"
               "20.000,6.0206,-6.0000,0.0000\n"
               "200.000,6.0206,-6.0000,0.0000\n"
               "2000.000,6.0206,-6.0000,0.0000\n"
               "20000.000,6.0206,-6.0000,0.0000\n");
}

TEST (FrequencyResponseCsv, UsesTheProfilesOwnSampleRate)
{
    // Designed for 48 kHz with its corner at 2 kHz, which the 4-point grid hits.
    auto at48k = profile (48000, channel ("Sub", 0.0f, { firstOrderLowPass (48000.0, 2000.0) }));
    // Row 3 is 2000 Hz, after the header and the rows for 20 and 200 Hz.
    EXPECT_EQ (csvLines (FrequencyResponse::csv (*at48k, 4).value())[3], "2000.000,-3.0103");

    at48k->sample_rate = 192000;
    // The same coefficients read at 192 kHz no longer put the corner at 2 kHz, so the row must
    // change.
    EXPECT_NE (csvLines (FrequencyResponse::csv (*at48k, 4).value())[3], "2000.000,-3.0103");
}

TEST (FrequencyResponseCsv, MatchesTheComputationForTheExampleProfiles)
{
    const auto path = juce::File (TRELLIS_SOURCE_DIR).getChildFile ("resources/examples/example-profiles.json");
    // The example file holds three profiles, each with Left and Right channels.
    const auto read = SonaworksProfileReader::readFile (path.getFullPathName());
    ASSERT_EQ (read.profiles.size(), 3);

    const auto frequencies = FrequencyResponse::logFrequencies (FrequencyResponse::defaultPoints);
    for (const auto* profile : read.profiles)
    {
        SCOPED_TRACE (profile->id);
        const auto csv = FrequencyResponse::csv (*profile);
        ASSERT_TRUE (csv.has_value());
        const auto lines = csvLines (*csv);
        ASSERT_EQ (lines.size(), 1 + FrequencyResponse::defaultPoints);
        EXPECT_EQ (lines[0], "frequency_hz,Left,Right");
        EXPECT_TRUE (lines[1].startsWith ("20.000,"));
        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("20000.000,"));

        const auto& channels = *FrequencyResponse::channelsOf (*profile);
        for (int row = 0; row < FrequencyResponse::defaultPoints; ++row)
        {
            const auto cells = juce::StringArray::fromTokens (lines[row + 1], ",", {});
            ASSERT_EQ (cells.size(), 3);
            const auto frequency = frequencies[(size_t) row];
            EXPECT_NEAR (cells[0].getDoubleValue(), frequency, 0.0005);
            EXPECT_EQ (cells[0].fromFirstOccurrenceOf (".", false, false).length(), 3);
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_NEAR (cells[c + 1].getDoubleValue(),
                             FrequencyResponse::gainDb (*channels[c], profile->sample_rate, frequency),
                             0.00005 + 1e-9);
                EXPECT_EQ (cells[c + 1].fromFirstOccurrenceOf (".", false, false).length(), 4);
            }
        }
    }
}

TEST (FrequencyResponseCsv, RefusesFewerThanTwoPointsOrNoSampleRate)
{
    auto profile = SoundProfileFixtures::profile (192000, channel ("Left", 0.0f, { passThrough }));
    // Fewer than two points cannot span both ends of the grid, so zero and negative counts are
    // refused too.
    for (const auto points : { 1, 0, -200 })
        EXPECT_FALSE (FrequencyResponse::csv (*profile, points).has_value()) << points;
    EXPECT_TRUE (FrequencyResponse::csv (*profile, 2).has_value());

    profile->sample_rate = 0;
    // A zero sample rate is refused even with the default number of points.
    EXPECT_FALSE (FrequencyResponse::csv (*profile).has_value());
}
