#include "profiles/FrequencyResponse.h"

#include "device/UploadLine.h"

#include <charconv>
#include <cmath>
#include <complex>

namespace
{
using Complex = std::complex<double>;

// |gain · (b0 + b1·z⁻¹ + b2·z⁻²) / (a0 + a1·z⁻¹ + a2·z⁻²)| in dB. Summing the
// sections in dB keeps a long chain from overflowing or underflowing.
double sectionGainDb (const SonaworksProfile::Biquad& section, double gain, Complex zInverse)
{
    const auto numerator = gain * ((double) section.b0 + zInverse * ((double) section.b1 + zInverse * (double) section.b2));
    const auto denominator = (double) section.a0 + zInverse * ((double) section.a1 + zInverse * (double) section.a2);
    return 20.0 * std::log10 (std::abs (numerator)) - 20.0 * std::log10 (std::abs (denominator));
}

std::string fixed (double value, int decimals)
{
    char buffer[64];
    const auto end = std::to_chars (std::begin (buffer), std::end (buffer), value, std::chars_format::fixed, decimals).ptr;
    std::string text (buffer, end);

    // A value that rounds to zero is written without a sign.
    if (text.size() > 1 && text.front() == '-' && text.find_first_not_of ("0.", 1) == std::string::npos)
        text.erase (0, 1);

    return text;
}

std::string csvField (const juce::String& text)
{
    std::string field (text.toRawUTF8());
    if (field.find_first_of (",\"\r\n") == std::string::npos)
        return field;

    std::string quoted = "\"";
    for (const auto c : field)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}
} // namespace

double FrequencyResponse::gainDb (const SonaworksProfile::Channel& channel, double sampleRate, double frequency)
{
    const auto balance = std::pow (10.0, (double) channel.balance_gain / 20.0);
    const auto sent = juce::jmin (channel.biquads.size(), UploadLine::maxSections);
    if (sent == 0)
        return 20.0 * std::log10 (balance);

    const auto zInverse = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / sampleRate);

    double total = 0.0;
    for (int k = 0; k < sent; ++k)
        total += sectionGainDb (*channel.biquads.getUnchecked (k), k == 0 ? balance : 1.0, zInverse);

    return total;
}

std::vector<double> FrequencyResponse::gainsDb (const SonaworksProfile::Channel& channel,
                                                double sampleRate,
                                                const std::vector<double>& frequencies)
{
    std::vector<double> gains;
    gains.reserve (frequencies.size());
    for (const auto frequency : frequencies)
        gains.push_back (gainDb (channel, sampleRate, frequency));
    return gains;
}

std::vector<double> FrequencyResponse::logFrequencies (int points, double low, double high)
{
    jassert (points >= 2 && low > 0.0 && high > low);
    if (points < 2)
        return { low };

    std::vector<double> frequencies ((size_t) points);
    const auto ratio = high / low;
    for (int i = 0; i < points; ++i)
        frequencies[(size_t) i] = low * std::pow (ratio, (double) i / (double) (points - 1));

    frequencies.back() = high;
    return frequencies;
}

const juce::OwnedArray<SonaworksProfile::Channel>* FrequencyResponse::channelsOf (const SonaworksProfile& profile)
{
    if (profile.configurations.isEmpty())
        return nullptr;
    return &profile.configurations.getFirst()->channels;
}

std::optional<std::string> FrequencyResponse::csv (const SonaworksProfile& profile, int points)
{
    if (points < 2 || profile.sample_rate <= 0)
        return std::nullopt;

    const auto frequencies = logFrequencies (points);
    const auto sampleRate = (double) profile.sample_rate;

    std::string text = "frequency_hz";
    std::vector<std::vector<double>> columns;
    if (const auto* channels = channelsOf (profile))
    {
        for (const auto* channel : *channels)
        {
            text += "," + csvField (channel->type);
            columns.push_back (gainsDb (*channel, sampleRate, frequencies));
        }
    }
    text += "\n";

    for (size_t row = 0; row < frequencies.size(); ++row)
    {
        text += fixed (frequencies[row], 3);
        for (const auto& column : columns)
            text += "," + fixed (column[row], 4);
        text += "\n";
    }

    return text;
}
