/*
 * Builds and reads the "BQD" lines that carry biquad sections. coefficientsOf divides a section by
 * a0 and folds the balance gain into section 0 only; encode turns each coefficient into signed
 * 8.24 fixed point with toFixedPoint and writes every 32-bit field through fieldHex. decode
 * reverses this with parseField and fromFixedPoint. rangeFault runs the same coefficientsOf over
 * the sections that would be sent, so a coefficient it reports is one that encode would wrap. No
 * state is kept between calls.
 */
#include "device/UploadLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace
{
constexpr double fractionScale = 16777216.0; // 2^24
constexpr double fieldRange = 4294967296.0;  // 2^32
constexpr size_t fieldDigits = 8;
// "BQD" and seven fields (index, zero, five coefficients) of eight digits each: 3 + 56 = 59
// characters.
constexpr size_t lineLength = 3 + 7 * fieldDigits;

// Reads eight hex digits at `offset` as four bytes, lowest byte first, in either case; any other
// character fails. The caller must have checked that the text is long enough, as decode does with
// lineLength. Example: "78563412" gives 0x12345678.
bool parseField (const std::string& text, size_t offset, uint32_t& field)
{
    field = 0;

    for (size_t byte = 0; byte < 4; ++byte)
    {
        uint32_t value = 0;

        for (size_t digit = 0; digit < 2; ++digit)
        {
            const auto c = text[offset + byte * 2 + digit];
            uint32_t nibble = 0;

            if (c >= '0' && c <= '9')
                nibble = static_cast<uint32_t> (c - '0');
            else if (c >= 'A' && c <= 'F')
                nibble = static_cast<uint32_t> (c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                nibble = static_cast<uint32_t> (c - 'a' + 10);
            else
                return false;

            value = (value << 4) | nibble;
        }

        field |= value << (8 * byte);
    }

    return true;
}

// Shortest text that reads back as the same float, for messages; NaN and the infinities are
// spelled out so they do not depend on to_chars.
std::string shortest (float value)
{
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value < 0 ? "-inf" : "inf";

    char buffer[32];
    const auto end = std::to_chars (std::begin (buffer), std::end (buffer), value).ptr;
    return std::string (buffer, end);
}

// Section k in the order the file lists it; `at` gives it.
template <typename SectionAt>
std::optional<std::string> firstRangeFault (size_t count, const SectionAt& at, float balanceGainDb)
{
    static const char* const namesWithGain[] = { "b2/a0*g", "b1/a0*g", "b0/a0*g", "-a2/a0", "-a1/a0" };
    static const char* const names[] = { "b2/a0", "b1/a0", "b0/a0", "-a2/a0", "-a1/a0" };

    // A gain that overflows pow, such as several hundred dB, is refused here, but only when there
    // is a section for it to be folded into.
    const auto gain = std::pow (10.0f, balanceGainDb / 20.0f);
    if (count > 0 && (! std::isfinite (balanceGainDb) || ! std::isfinite (gain)))
        return "the balance gain of " + shortest (balanceGainDb) + " dB is out of range";

    // Sections past the first maxSections are never sent, so they are not checked.
    const auto sent = std::min (count, (size_t) UploadLine::maxSections);
    for (size_t k = 0; k < sent; ++k)
    {
        // k == 0 applies the gain exactly as encode does for index 0, so the checked values are
        // the sent ones.
        const auto coefficients = UploadLine::coefficientsOf (at (k), balanceGainDb, k == 0);
        for (size_t i = 0; i < coefficients.size(); ++i)
            if (! UploadLine::fitsFixedPoint (coefficients[i]))
                return "section " + std::to_string (k + 1) + " has " + (k == 0 ? namesWithGain : names)[i] + " = "
                    + shortest (coefficients[i]) + ", outside -128 to 128";
    }

    return std::nullopt;
}
} // namespace

bool UploadLine::fitsFixedPoint (float value)
{
    // The upper bound is excluded because 128 * 2^24 = 2^31 no longer fits a signed 32-bit field,
    // while -128 maps exactly to 0x80000000. NaN fails both comparisons.
    return value >= -128.0f && value < 128.0f;
}

std::optional<std::string> UploadLine::rangeFault (const std::vector<SonaworksProfile::Biquad>& sections, float balanceGainDb)
{
    return firstRangeFault (
        sections.size(),
        [&sections] (size_t k) -> const SonaworksProfile::Biquad&
        { return sections[k]; },
        balanceGainDb);
}

// The channel holds its sections as pointers indexed by int, so they are dereferenced here.
std::optional<std::string> UploadLine::rangeFault (const SonaworksProfile::Channel& channel)
{
    return firstRangeFault (
        (size_t) channel.biquads.size(),
        [&channel] (size_t k) -> const SonaworksProfile::Biquad&
        { return *channel.biquads[(int) k]; },
        channel.balance_gain);
}

UploadLine::Coefficients UploadLine::coefficientsOf (const SonaworksProfile::Biquad& biquad, float balanceGainDb, bool applyGain)
{
    const float gain = applyGain ? std::pow (10.0f, balanceGainDb / 20.0f) : 1.0f;

    // An a0 of zero gives infinities or NaN: rangeFault reports them, and toFixedPoint would send
    // them as 0.
    return { biquad.b2 / biquad.a0 * gain,
             biquad.b1 / biquad.a0 * gain,
             biquad.b0 / biquad.a0 * gain,
             -biquad.a2 / biquad.a0,
             -biquad.a1 / biquad.a0 };
}

std::string UploadLine::encode (uint32_t index, const Coefficients& coefficients)
{
    // The index field comes first, then a field that is always zero, then the five coefficients.
    std::string line = "BQD" + fieldHex (index) + fieldHex (0);

    for (const auto coefficient : coefficients)
        line += fieldHex (toFixedPoint (static_cast<double> (coefficient)));

    return line + "\n";
}

std::string UploadLine::encode (uint32_t index, const SonaworksProfile::Biquad& biquad, float balanceGainDb)
{
    return encode (index, coefficientsOf (biquad, balanceGainDb, index == 0));
}

std::string UploadLine::passThrough (uint32_t index)
{
    // b0 = 1 and everything else 0 passes the signal unchanged; 1.0 encodes as 0x01000000, written
    // "00000001".
    return encode (index, Coefficients{ 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });
}

uint32_t UploadLine::toFixedPoint (double value)
{
    // A coefficient that is not a number (a0 of zero, a broken file) is sent as 0
    // rather than as whatever the conversion of NaN happens to give.
    if (! std::isfinite (value))
        return 0;

    // Scaling by a power of two is exact, so the floor is exact as well.
    auto scaled = std::fmod (std::floor (value * fractionScale), fieldRange);
    // fmod keeps the sign, so a negative result is moved up by 2^32: -1.0 gives -16777216, then
    // 0xFF000000, written "000000FF".
    if (scaled < 0)
        scaled += fieldRange;

    return static_cast<uint32_t> (scaled);
}

double UploadLine::fromFixedPoint (uint32_t field)
{
    // Reads the field as two's complement: 0xFF000000 becomes -16777216, which is -1.0.
    return static_cast<double> (static_cast<int32_t> (field)) / fractionScale;
}

std::string UploadLine::fieldHex (uint32_t field)
{
    char text[fieldDigits + 1];
    // Low byte first; eight digits and the terminator fill the nine-byte buffer exactly.
    std::snprintf (text,
                   sizeof (text),
                   "%02X%02X%02X%02X",
                   static_cast<unsigned> (field & 0xff),
                   static_cast<unsigned> ((field >> 8) & 0xff),
                   static_cast<unsigned> ((field >> 16) & 0xff),
                   static_cast<unsigned> ((field >> 24) & 0xff));
    return text;
}

std::optional<UploadLine::Decoded> UploadLine::decode (const std::string& line)
{
    // Works on a copy so that a trailing LF, CR or CR LF can be removed.
    auto text = line;
    if (! text.empty() && text.back() == '\n')
        text.pop_back();
    if (! text.empty() && text.back() == '\r')
        text.pop_back();

    // Lower-case hex is accepted here; UploadRecord::isUploadLine is stricter.
    if (text.size() != lineLength || text.compare (0, 3, "BQD") != 0)
        return std::nullopt;

    Decoded decoded;

    // The zero field is returned as read and not required to be zero here.
    if (! parseField (text, 3, decoded.index) || ! parseField (text, 3 + fieldDigits, decoded.zero))
        return std::nullopt;

    for (size_t i = 0; i < decoded.fields.size(); ++i)
    {
        // Field i begins after "BQD" and the index and zero fields: 3 + (2 + i) * 8.
        if (! parseField (text, 3 + (2 + i) * fieldDigits, decoded.fields[i]))
            return std::nullopt;

        decoded.values[i] = fromFixedPoint (decoded.fields[i]);
    }

    return decoded;
}
