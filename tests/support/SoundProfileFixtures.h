#pragma once

#include "profiles/SonaworksProfile.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

// Small sound profiles built in code, with sections whose responses are known
// by hand. Coefficients are given as b0, b1, b2, a0, a1, a2, as a file lists them.
namespace SoundProfileFixtures
{
using Coefficients = std::array<double, 6>;

inline const Coefficients passThrough{ 1.0, 0.0, 0.0, 1.0, 0.0, 0.0 };

inline Coefficients gainOnly (double b0) { return { b0, 0.0, 0.0, 1.0, 0.0, 0.0 }; }

// First-order low-pass by the bilinear transform: -3.0103 dB at `corner`.
inline Coefficients firstOrderLowPass (double sampleRate, double corner)
{
    const auto k = std::tan (M_PI * corner / sampleRate);
    return { k / (1.0 + k), k / (1.0 + k), 0.0, 1.0, (k - 1.0) / (k + 1.0), 0.0 };
}

// The audio-EQ cookbook's peaking section, `gainDb` at `centre`, normalised
// to a0 = 1 as profile files are (single precision keeps it accurate then).
inline Coefficients peaking (double sampleRate, double centre, double gainDb, double q)
{
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w0 = 2.0 * M_PI * centre / sampleRate;
    const auto alpha = std::sin (w0) / (2.0 * q);
    const auto a0 = 1.0 + alpha / a;
    return { (1.0 + alpha * a) / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha * a) / a0, 1.0, -2.0 * std::cos (w0) / a0, (1.0 - alpha / a) / a0 };
}

inline std::unique_ptr<SonaworksProfile::Channel> channel (const juce::String& type,
                                                           float balanceGain,
                                                           const std::vector<Coefficients>& sections)
{
    auto result = std::make_unique<SonaworksProfile::Channel>();
    result->type = type;
    result->balance_gain = balanceGain;
    for (const auto& c : sections)
    {
        auto* biquad = result->biquads.add (new SonaworksProfile::Biquad());
        biquad->b0 = (float) c[0];
        biquad->b1 = (float) c[1];
        biquad->b2 = (float) c[2];
        biquad->a0 = (float) c[3];
        biquad->a1 = (float) c[4];
        biquad->a2 = (float) c[5];
    }
    return result;
}

// A profile with one configuration holding the channels, in order.
template <typename... Channels>
std::unique_ptr<SonaworksProfile> profile (int sampleRate, Channels... channels)
{
    auto result = std::make_unique<SonaworksProfile>();
    result->id = 1;
    result->sample_rate = sampleRate;
    auto* configuration = result->configurations.add (new SonaworksProfile::Configuration());
    (configuration->channels.add (channels.release()), ...);
    return result;
}
} // namespace SoundProfileFixtures
