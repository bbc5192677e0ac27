/*
 * Checks and decodes outside bytes as strict UTF-8. sequenceLength judges one sequence from its
 * lead byte and the range allowed for its second byte, and isValid walks a buffer one sequence at
 * a time. Both decoders first cut the input at its first zero byte: decodeStrict then drops a byte
 * order mark and refuses the whole input on any bad sequence, while decodeLenient keeps going and
 * swaps each bad byte for U+FFFD.
 */
#include "base/Utf8Text.h"

#include <cstring>

namespace
{
bool inRange (unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

size_t lengthBeforeZero (const char* data, size_t size)
{
    // memchr looks only within `size` bytes, so `data` need not end in a zero; when it holds no
    // zero, all of `size` is kept.
    const auto* zero = static_cast<const char*> (std::memchr (data, 0, size));
    return zero == nullptr ? size : (size_t) (zero - data);
}
} // namespace

size_t Utf8Text::sequenceLength (const unsigned char* p, size_t available)
{
    if (available == 0)
        return 0;

    const auto lead = p[0];
    if (lead < 0x80)
        return 1;

    // The second byte's range depends on the lead byte: that is what rules out
    // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    size_t length = 0;
    // The usual continuation range 80..BF; only the branches for lead E0, ED, F0 and F4 narrow it.
    unsigned char low = 0x80, high = 0xbf;

    if (inRange (lead, 0xc2, 0xdf))
        length = 2;
    else if (lead == 0xe0)
        length = 3, low = 0xa0;
    else if (inRange (lead, 0xe1, 0xec) || lead == 0xee || lead == 0xef)
        length = 3;
    else if (lead == 0xed)
        length = 3, high = 0x9f;
    else if (lead == 0xf0)
        length = 4, low = 0x90;
    else if (inRange (lead, 0xf1, 0xf3))
        length = 4;
    else if (lead == 0xf4)
        length = 4, high = 0x8f;
    else
        return 0;

    // Testing `available` first keeps p[1] from being read past the end; for example E0 9F 80
    // fails here because 9F is below A0, which makes it an overlong form.
    if (available < length || ! inRange (p[1], low, high))
        return 0;

    for (size_t i = 2; i < length; ++i)
        if (! inRange (p[i], 0x80, 0xbf))
            return 0;

    return length;
}

bool Utf8Text::isValid (const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (data);

    for (size_t i = 0; i < size;)
    {
        // A zero length ends the walk at once; an empty buffer never enters the loop and counts as
        // valid.
        const auto length = sequenceLength (p + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }

    return true;
}

std::optional<juce::String> Utf8Text::decodeStrict (const char* data, size_t size)
{
    if (data == nullptr)
        return juce::String();

    // The zero byte and all after it are cut before the byte order mark test, so a mark after a
    // zero is never seen.
    size = lengthBeforeZero (data, size);

    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
        data += 3, size -= 3;

    // The size limit follows from fromUTF8 taking its length as an int.
    if (! isValid (data, size) || size > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;

    return juce::String::fromUTF8 (data, (int) size);
}

juce::String Utf8Text::decodeLenient (const char* data, size_t size)
{
    if (data == nullptr)
        return {};

    size = lengthBeforeZero (data, size);
    const auto* p = reinterpret_cast<const unsigned char*> (data);

    std::string checked;
    // Only a first guess: each bad byte adds three bytes, so `checked` can grow to three times
    // `size`.
    checked.reserve (size);

    for (size_t i = 0; i < size;)
    {
        const auto length = sequenceLength (p + i, size - i);

        if (length == 0)
        {
            // Only the current byte is replaced and the next one is judged afresh: the cut-off
            // sequence E2 82 gives two U+FFFD, one for E2 (too short) and one for 82 (a
            // continuation byte with no lead).
            checked += "\xef\xbf\xbd"; // U+FFFD
            ++i;
        }
        else
        {
            checked.append (data + i, length);
            i += length;
        }
    }

    return juce::String::fromUTF8 (checked.data(), (int) checked.size());
}

juce::String Utf8Text::decodeLenient (const std::string& bytes)
{
    return decodeLenient (bytes.data(), bytes.size());
}
