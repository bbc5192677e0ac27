/*
 * Encodes and decodes the "BQD" text line of one biquad section. The line is "BQD" followed by
 * seven 32-bit fields, each written as four bytes, least significant first, in hex. fromLine
 * strips line endings, checks the length and prefix, then reads each field with readField. toLine
 * writes the fields back with appendField in upper case. passThrough and valueOf read the fields
 * as signed 8.24 fixed point.
 */
#include "sim/SimulatedSection.h"

namespace
{
constexpr size_t hexDigitsPerField = 8;
constexpr size_t fieldCount = 7;
// 3 + 7 × 8 = 59 characters.
constexpr size_t sectionLineLength = 3 + fieldCount * hexDigitsPerField;

// Both hex cases are read, but appendField writes only upper case, so a lower-case line comes back
// upper-cased from toLine.
int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Four bytes, least significant first, two hex digits each.
std::optional<uint32_t> readField (const std::string& text, size_t offset)
{
    uint32_t field = 0;

    for (size_t byte = 0; byte < 4; ++byte)
    {
        const auto high = hexValue (text[offset + 2 * byte]);
        const auto low = hexValue (text[offset + 2 * byte + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;

        // "01000000" gives 0x01 in byte 0 and so the value 1, while "00000001" gives 0x01000000.
        field |= static_cast<uint32_t> (high * 16 + low) << (8 * byte);
    }

    return field;
}

void appendField (std::string& text, uint32_t field)
{
    static const char digits[] = "0123456789ABCDEF";

    for (int byte = 0; byte < 4; ++byte)
    {
        const auto value = (field >> (8 * byte)) & 0xffu;
        text += digits[value >> 4];
        text += digits[value & 0xfu];
    }
}
} // namespace

std::optional<SimulatedSection> SimulatedSection::fromLine (const std::string& line)
{
    auto text = line;
    // Any run of trailing '\r' and '\n' is removed, so "...\r\n" and "...\n\n" both decode.
    while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();

    // The length check comes first, so readField never indexes past the text. rfind with position
    // 0 tests only the prefix.
    if (text.size() != sectionLineLength || text.rfind ("BQD", 0) != 0)
        return std::nullopt;

    std::array<uint32_t, fieldCount> values{};
    for (size_t i = 0; i < fieldCount; ++i)
    {
        const auto field = readField (text, 3 + i * hexDigitsPerField);
        if (! field.has_value())
            return std::nullopt;
        values[i] = *field;
    }

    SimulatedSection section;
    // The second field is kept as read even when it is not zero. The remaining five fill fields in
    // order.
    section.index = values[0];
    section.zero = values[1];
    for (size_t i = 0; i < section.fields.size(); ++i)
        section.fields[i] = values[i + 2];
    return section;
}

std::string SimulatedSection::toLine() const
{
    std::string text = "BQD";
    appendField (text, index);
    appendField (text, zero);
    for (const auto field : fields)
        appendField (text, field);
    return text;
}

SimulatedSection SimulatedSection::passThrough (uint32_t sectionIndex)
{
    SimulatedSection section;
    section.index = sectionIndex;
    // 1 << 24 is 1.0 in 8.24 and appears on the line as "00000001".
    section.fields[2] = 1u << 24;
    return section;
}

double SimulatedSection::valueOf (uint32_t field)
{
    // Reinterprets the field as signed, then divides by 2^24: 0x01000000 is 1.0, 0xFF000000 is
    // -1.0 and 0x00800000 is 0.5.
    return static_cast<double> (static_cast<int32_t> (field)) / static_cast<double> (1u << 24);
}
