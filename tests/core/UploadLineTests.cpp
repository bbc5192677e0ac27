/*
 * Checks how biquad filter sections are turned into fixed-width "BQD" text lines and read back.
 * The expected strings show the layout: the tag, an index field, a zero field and five coefficient
 * fields, each 8 hex digits, then a line feed, 60 characters in all. Coefficients are fixed point
 * with 24 fraction bits (1.0 is 0x01000000), rounded toward minus infinity and written low byte
 * first. The tests also cover normalising by a0, applying the balance gain to section 0 only,
 * sending non-finite values as zero, and the range check that refuses sections which would not
 * fit.
 */
#include "device/UploadLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
SonaworksProfile::Biquad biquad (float b0, float b1, float b2, float a0, float a1, float a2)
{
    SonaworksProfile::Biquad section;
    section.b0 = b0;
    section.b1 = b1;
    section.b2 = b2;
    section.a0 = a0;
    section.a1 = a1;
    section.a2 = a2;
    return section;
}

// The five coefficient fields of a line, as text.
std::vector<std::string> coefficientFields (const std::string& line)
{
    std::vector<std::string> fields;
    // The coefficient fields start at offset 19, after the 3-character tag and two 8-digit fields.
    for (size_t i = 0; i < 5; ++i)
        fields.push_back (line.substr (19 + i * 8, 8));
    return fields;
}
} // namespace

TEST (UploadLine, FixedPointFields)
{
    const struct
    {
        double value;
        const char* hex;
    } cases[] = {
        { 1.0, "00000001" },
        { 0.25, "00004000" },
        { -0.5, "000080FF" },
        { 0.0, "00000000" },
        { -1.0, "000000FF" },
        { 0.5, "00008000" },
        { 127.99999994039536, "FFFFFF7F" },
        { -128.0, "00000080" },
        { 128.0, "00000080" }, // wraps modulo 2^32
        { 256.0, "00000000" },
        { -1.0 / 33554432.0, "FFFFFFFF" }, // -2^-25 rounds toward minus infinity
        { 1.0 / 33554432.0, "00000000" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UploadLine::fieldHex (UploadLine::toFixedPoint (c.value)), c.hex) << c.value;

    EXPECT_EQ (UploadLine::fieldHex (1), "01000000");
    EXPECT_EQ (UploadLine::fieldHex (19), "13000000");
    // Bytes are written least significant first, so 0x12345678 appears as "78563412".
    EXPECT_EQ (UploadLine::fieldHex (0x12345678), "78563412");
}

TEST (UploadLine, PassThroughLine)
{
    const std::string zero = "00000000";
    const auto expected = "BQD" + zero + zero + zero + zero + "00000001" + zero + zero + "\n";
    EXPECT_EQ (UploadLine::passThrough (0), expected);
    // A section with b0 = a0 = 1 and everything else zero encodes exactly as the pass-through
    // line.
    EXPECT_EQ (UploadLine::encode (0, biquad (1, 0, 0, 1, 0, 0), 0.0f), expected);
    EXPECT_EQ (expected.size(), 60u);

    EXPECT_EQ (UploadLine::passThrough (1).substr (3, 16), "0100000000000000");
    EXPECT_EQ (UploadLine::passThrough (19).substr (3, 16), "1300000000000000");
}

TEST (UploadLine, CoefficientOrderAndNormalisation)
{
    // a0 = 2, b0 = 1: coefficient 3 is 0.5.
    EXPECT_EQ (coefficientFields (UploadLine::encode (3, biquad (1, 0, 0, 2, 0, 0), 0.0f)),
               (std::vector<std::string>{ "00000000", "00000000", "00008000", "00000000", "00000000" }));

    // b2, b1, b0, -a2, -a1
    EXPECT_EQ (coefficientFields (UploadLine::encode (2, biquad (0.25f, 0.5f, 1.0f, 1.0f, -0.5f, 0.25f), 0.0f)),
               (std::vector<std::string>{ "00000001", "00008000", "00004000", "0000C0FF", "00008000" }));
}

TEST (UploadLine, BalanceGainOnlyOnSectionZero)
{
    const auto section = biquad (0.5f, 0.25f, -0.25f, 1.0f, 0.5f, -0.25f);
    const float gainDb = 6.0206f;
    // 6.0206 dB gives a factor of about 2, so b0 = 0.5 becomes about 1.
    const float factor = std::pow (10.0f, gainDb / 20.0f);

    // The gain multiplies only the b terms. Fields 3 and 4 hold -a2 = 0.25 and -a1 = -0.5
    // unscaled.
    const auto first = UploadLine::coefficientsOf (section, gainDb, true);
    EXPECT_FLOAT_EQ (first[0], -0.25f * factor);
    EXPECT_FLOAT_EQ (first[1], 0.25f * factor);
    EXPECT_FLOAT_EQ (first[2], 0.5f * factor);
    EXPECT_FLOAT_EQ (first[3], 0.25f);
    EXPECT_FLOAT_EQ (first[4], -0.5f);
    EXPECT_NEAR (first[2], 1.0f, 1e-4f);

    const auto line0 = UploadLine::decode (UploadLine::encode (0, section, gainDb));
    const auto line1 = UploadLine::decode (UploadLine::encode (1, section, gainDb));
    ASSERT_TRUE (line0.has_value());
    ASSERT_TRUE (line1.has_value());
    EXPECT_NEAR (line0->values[2], 1.0, 1e-4);
    EXPECT_NEAR (line0->values[3], 0.25, 1e-6);
    // Section 1 encodes the same whatever the balance gain is, because encode applies the gain
    // only to section 0.
    EXPECT_EQ (coefficientFields (UploadLine::encode (1, section, gainDb)),
               coefficientFields (UploadLine::encode (1, section, 0.0f)));
    EXPECT_DOUBLE_EQ (line1->values[2], 0.5);
}

TEST (UploadLine, NonFiniteCoefficientsAreSentAsZero)
{
    EXPECT_EQ (UploadLine::toFixedPoint (std::nan ("")), 0u);
    EXPECT_EQ (UploadLine::toFixedPoint (INFINITY), 0u);
    // a0 = 0 makes b0/a0 infinite, and that field is sent as zero.
    EXPECT_EQ (coefficientFields (UploadLine::encode (1, biquad (1, 0, 0, 0, 0, 0), 0.0f))[0], "00000000");
}

TEST (UploadLine, EncodeDecodeRoundTrip)
{
    // The fixed seed makes the 2000 random cases the same on every run.
    std::mt19937 random (12345);
    // Values stay just inside ±128, the range the fixed point can hold.
    std::uniform_real_distribution<float> coefficient (-127.9f, 127.9f);
    std::uniform_int_distribution<uint32_t> index (0, 19);

    for (int i = 0; i < 2000; ++i)
    {
        const UploadLine::Coefficients values{ coefficient (random), coefficient (random), coefficient (random), coefficient (random), coefficient (random) };
        const auto k = index (random);
        const auto line = UploadLine::encode (k, values);
        const auto decoded = UploadLine::decode (line);

        ASSERT_TRUE (decoded.has_value()) << line;
        EXPECT_EQ (decoded->index, k);
        EXPECT_EQ (decoded->zero, 0u);

        for (size_t c = 0; c < 5; ++c)
        {
            EXPECT_EQ (decoded->fields[c], UploadLine::toFixedPoint (values[c]));
            // Rounding toward minus infinity: never above, less than one step below.
            EXPECT_LE (decoded->values[c], values[c]);
            // One step is 2^-24. Rounding down leaves each decoded value at most one step below
            // the original.
            EXPECT_GT (decoded->values[c], values[c] - 1.0 / 16777216.0);
        }
    }
}

TEST (UploadLine, DecodeRejectsWhatIsNotABqdLine)
{
    const auto good = UploadLine::passThrough (4);
    EXPECT_TRUE (UploadLine::decode (good).has_value());
    // A line without its final line feed is still accepted.
    EXPECT_TRUE (UploadLine::decode (good.substr (0, good.size() - 1)).has_value());

    // The refused lines are: too short, a wrong tag, a non-hex digit in the index, and too long.
    for (const std::string& bad : { std::string ("OK"),
                                    std::string ("BQD"),
                                    good.substr (0, 58),
                                    "BQE" + good.substr (3),
                                    "BQD0000000G" + good.substr (11),
                                    good.substr (0, 59) + "00\n" })
        EXPECT_FALSE (UploadLine::decode (bad).has_value()) << bad;
}

TEST (UploadLine, CoefficientsOutsideTheFixedPointRangeMakeTheSectionsUnsendable)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        std::vector<SonaworksProfile::Biquad> sections;
        float balanceGainDb;
        const char* fault; // nullptr: sendable
    };
    const Case cases[] = {
        { "b0 just below 128", { biquad (127.99f, 0, 0, 1, 0, 0) }, 0.0f, nullptr },
        { "b0 of 128", { biquad (128, 0, 0, 1, 0, 0) }, 0.0f, "section 1 has b0/a0*g = 128, outside -128 to 128" },
        { "-a1 of -128", { biquad (1, 0, 0, 1, 128, 0) }, 0.0f, nullptr },
        { "-a1 just below -128", { biquad (1, 0, 0, 1, 128.0001f, 0) }, 0.0f, "section 1 has -a1/a0 = -128.0001, outside -128 to 128" },
        { "b2 of 200 after dividing by a0", { biquad (1, 0, 400, 2, 0, 0) }, 0.0f, "section 1 has b2/a0*g = 200, outside -128 to 128" },
        { "200 in a later section", { biquad (1, 0, 0, 1, 0, 0), biquad (1, 200, 0, 1, 0, 0) }, 0.0f, "section 2 has b1/a0 = 200, outside -128 to 128" },
        { "200 past the 20 sections sent", []
          {
              // Twenty valid sections are followed by a 21st that is out of range. It is not
              // checked, because only the first 20 are sent.
              std::vector<SonaworksProfile::Biquad> twentyOne (20, biquad (1, 0, 0, 1, 0, 0));
              twentyOne.push_back (biquad (200, 0, 0, 1, 0, 0));
              return twentyOne;
          }(),
          0.0f,
          nullptr },
        { "+50 dB balance gain", { biquad (1, 0, 0, 1, 0, 0) }, 50.0f, "section 1 has b0/a0*g = 316.22775, outside -128 to 128" },
        { "+42 dB balance gain", { biquad (1, 0, 0, 1, 0, 0) }, 42.0f, nullptr },
        { "infinite balance gain", { biquad (1, 0, 0, 1, 0, 0) }, inf, "the balance gain of inf dB is out of range" },
        { "minus infinite balance gain", { biquad (1, 0, 0, 1, 0, 0) }, -inf, "the balance gain of -inf dB is out of range" },
        { "NaN balance gain", { biquad (1, 0, 0, 1, 0, 0) }, nan, "the balance gain of nan dB is out of range" },
        { "NaN coefficient", { biquad (nan, 0, 0, 1, 0, 0) }, 0.0f, "section 1 has b0/a0*g = nan, outside -128 to 128" },
        { "no sections", {}, inf, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fault = UploadLine::rangeFault (c.sections, c.balanceGainDb);
        // Sections are numbered from 1 in the message. The "*g" appears only on b terms of the
        // first section, the one that carries the gain.
        EXPECT_EQ (fault.value_or ("sendable"), c.fault != nullptr ? c.fault : "sendable");
    }

    // The range is half-open: -128 fits, and the largest float below 128 fits, but 128 itself does
    // not.
    EXPECT_TRUE (UploadLine::fitsFixedPoint (-128.0f));
    EXPECT_TRUE (UploadLine::fitsFixedPoint (std::nextafter (128.0f, 0.0f)));
    EXPECT_FALSE (UploadLine::fitsFixedPoint (128.0f));
    EXPECT_FALSE (UploadLine::fitsFixedPoint (std::nextafter (-128.0f, -200.0f)));
}
