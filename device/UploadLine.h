#pragma once

#include "profiles/SonaworksProfile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The "BQD" line that carries one biquad section to the loudspeaker:
// index, a zero field and five coefficients in signed 8.24 fixed point,
// each 32-bit field as four little-endian bytes in upper-case hex.
class UploadLine
{
public:
    static constexpr int maxSections = 20;

    // Coefficients in line order: b2/a0*g, b1/a0*g, b0/a0*g, -a2/a0, -a1/a0.
    using Coefficients = std::array<float, 5>;

    // The five coefficients of a section; the gain (dB) is folded in only when applyGain.
    static Coefficients coefficientsOf (const SonaworksProfile::Biquad& biquad, float balanceGainDb, bool applyGain);

    static std::string encode (uint32_t index, const Coefficients& coefficients);
    static std::string encode (uint32_t index, const SonaworksProfile::Biquad& biquad, float balanceGainDb);
    static std::string passThrough (uint32_t index);

    // The coefficients a field holds as they are: -128 up to, not including, 128.
    // Anything else would wrap (NaN and infinities never fit).
    static bool fitsFixedPoint (float value);

    // Why the sections that are sent (the first 20, the balance gain folded
    // into section 0) cannot go to the loudspeaker as the file means them:
    // "section 1 has b0/a0*g = 316.228, outside -128 to 128". Nothing when every
    // coefficient fits.
    static std::optional<std::string> rangeFault (const std::vector<SonaworksProfile::Biquad>& sections, float balanceGainDb);
    static std::optional<std::string> rangeFault (const SonaworksProfile::Channel& channel);

    // floor(v * 2^24) modulo 2^32.
    static uint32_t toFixedPoint (double value);
    static double fromFixedPoint (uint32_t field);
    static std::string fieldHex (uint32_t field);

    struct Decoded
    {
        uint32_t index = 0;
        uint32_t zero = 0;
        std::array<uint32_t, 5> fields{};
        std::array<double, 5> values{};
    };

    // Decodes a line with or without its line feed; nothing when it is not a BQD line.
    static std::optional<Decoded> decode (const std::string& line);
};
