#pragma once

#include "profiles/SonaworksProfile.h"

#include <optional>
#include <string>
#include <vector>

// The magnitude response a channel gives the loudspeaker: the product of its
// biquad sections exactly as the upload sends them (at most the first 20,
// section 0 scaled by the channel's balance gain), evaluated on the unit
// circle at the profile's own sample rate, in double precision. Pre- and
// post-gains never reach the loudspeaker and are left out.
class FrequencyResponse
{
public:
    static constexpr double lowestFrequency = 20.0;
    static constexpr double highestFrequency = 20000.0;
    static constexpr int defaultPoints = 200;

    // 20·log10|H| at `frequency` (Hz) for a `sampleRate` (Hz). A channel
    // without sections is flat at its balance gain. A zero of the response
    // gives minus infinity; a section whose denominator vanishes gives
    // infinity or NaN.
    static double gainDb (const SonaworksProfile::Channel& channel, double sampleRate, double frequency);

    static std::vector<double> gainsDb (const SonaworksProfile::Channel& channel,
                                        double sampleRate,
                                        const std::vector<double>& frequencies);

    // `points` log-spaced frequencies from `low` to `high`, both included
    // exactly; points must be at least 2.
    static std::vector<double> logFrequencies (int points,
                                               double low = lowestFrequency,
                                               double high = highestFrequency);

    // The channels a profile offers for upload: those of its first
    // configuration. Null when it has none.
    static const juce::OwnedArray<SonaworksProfile::Channel>* channelsOf (const SonaworksProfile& profile);

    // The profile's curves as CSV text: a header "frequency_hz,<type>,..."
    // with one column per channel in file order, then `points` rows from 20 Hz
    // to 20000 Hz, frequencies with 3 decimals and gains in dB with 4.
    // Fields holding a comma, a quote or a line break are quoted; a gain
    // without a finite value is written "inf", "-inf" or "nan". Nothing
    // when points is below 2 or the profile's sample rate is not positive.
    static std::optional<std::string> csv (const SonaworksProfile& profile, int points = defaultPoints);
};
