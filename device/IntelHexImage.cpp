/*
 * Checks a firmware image line by line and returns the first fault, tagged with its line number.
 * Each non-empty line is decoded from hex into bytes, checked for length and checksum, then judged
 * by record type. Address records set the base that later data records are checked against, and an
 * end record followed only by line ends accepts the image.
 */
#include "device/IntelHexImage.h"

#include <string_view>
#include <vector>

namespace
{
enum RecordType : uint8_t
{
    data = 0,
    endOfFile = 1,
    extendedSegmentAddress = 2,
    startSegmentAddress = 3,
    extendedLinearAddress = 4,
    startLinearAddress = 5
};

// Accepts hex digits in either case; -1 for any other character, which makes recordBytes reject
// the record.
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

// The bytes of one record line (without ':' and line end); nothing when a character is not a hex digit.
std::optional<std::vector<uint8_t>> recordBytes (std::string_view digits)
{
    if (digits.size() % 2 != 0)
        return std::nullopt;

    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
    {
        const auto high = hexValue (digits[i]), low = hexValue (digits[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back ((uint8_t) (high * 16 + low));
    }

    return bytes;
}

bool onlyLineEnds (std::string_view rest)
{
    return rest.find_first_not_of ("\r\n") == std::string_view::npos;
}
} // namespace

std::optional<juce::String> IntelHexImage::findFault (const char* text, size_t size)
{
    // A null pointer is read as empty, which falls through to "no end record".
    const std::string_view image (text, text == nullptr ? 0 : size);
    uint32_t base = 0;
    size_t position = 0;
    int lineNumber = 0;

    while (position < image.size())
    {
        // Counted before empty lines are skipped, so the reported number matches the line in the
        // text.
        ++lineNumber;
        auto end = image.find ('\n', position);
        if (end == std::string_view::npos)
            end = image.size();

        auto line = image.substr (position, end - position);
        // May pass the end by one when the last line has no newline; the end-record check clamps
        // it.
        position = end + 1;
        if (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);

        const auto where = " (line " + juce::String (lineNumber) + ")";

        if (line.empty())
            continue;

        if (line.front() != ':')
            return "a line that is not a record" + where;

        const auto bytes = recordBytes (line.substr (1));
        // Byte count, two address bytes, type and checksum are five bytes besides the data, so a
        // record with count 16 has 21 bytes.
        if (! bytes.has_value() || bytes->size() < 5 || bytes->size() != (size_t) (*bytes)[0] + 5)
            return "a malformed record" + where;

        // Every byte of a record, its checksum included, must add up to zero modulo 256.
        uint8_t sum = 0;
        for (const auto b : *bytes)
            sum = (uint8_t) (sum + b);
        if (sum != 0)
            return "a wrong record checksum" + where;

        const auto count = (*bytes)[0];
        const auto address = (uint32_t) (((*bytes)[1] << 8) | (*bytes)[2]);
        const auto type = (*bytes)[3];
        const auto* payload = bytes->data() + 4;

        switch (type)
        {
            case data:
                // Widened so the sum cannot wrap. With base 0, 16 bytes at 0x6FF0 end exactly at
                // 0x7000 and pass; at 0x6FF1 they fail.
                if ((uint64_t) base + address + count > applicationFlashBytes)
                    return "data outside the application flash" + where;
                break;

            case endOfFile:
                if (count != 0)
                    return "a malformed end record" + where;
                if (! onlyLineEnds (image.substr (juce::jmin (position, image.size()))))
                    return "text after the end record" + where;
                return std::nullopt;

            case extendedSegmentAddress:
            case extendedLinearAddress:
                if (count != 2)
                    return "a malformed address record" + where;
                // Payload 00 01 gives a base of 0x10 for a segment record or 0x10000 for a linear
                // one.
                base = (uint32_t) ((payload[0] << 8) | payload[1]) << (type == extendedSegmentAddress ? 4 : 16);
                break;

            case startSegmentAddress:
            case startLinearAddress:
                if (count != 4)
                    return "a malformed start record" + where;
                break;

            default:
                return "an unknown record type" + where;
        }
    }

    return juce::String ("no end record");
}
