/*
 * Checks the UTF-8 helpers against a table of byte strings. In each case the strict check and the
 * strict decode must agree on whether the bytes are valid, and the lenient decode must give the
 * listed text. A second test covers a zero byte, which ends the text, and a leading byte order
 * mark, which is dropped.
 */
#include "base/Utf8Text.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table: strict says whether isValid and decodeStrict accept the bytes, and lenient
// is the text decodeLenient must return for them.
struct Utf8Case
{
    const char* name;
    std::string bytes;
    bool strict;
    const char* lenient; // what a port's bytes become in the log
};
} // namespace

TEST (Utf8Text, StrictAndLenientDecodingAsTheTableSays)
{
    const std::vector<Utf8Case> cases{
        { "ASCII", "Desk 2", true, "Desk 2" },
        { "two, three and four bytes", "\xc3\xbc\xe2\x82\xac\xf0\x9f\x8e\xb5", true, "\xc3\xbc\xe2\x82\xac\xf0\x9f\x8e\xb5" },
        { "highest code point", "\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf" },
        { "overlong NUL", "\xc0\x80"
                          "A",
          false,
          "\xef\xbf\xbd\xef\xbf\xbd"
          "A" },
        { "overlong slash in three bytes", "\xe0\x80\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "overlong in four bytes", "\xf0\x8f\xbf\xbf", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "surrogate", "a\xed\xa0\x80", false, "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "truncated two bytes at the end", "x\xc3", false, "x\xef\xbf\xbd" },
        { "truncated four bytes at the end", "end\xf0\x9f", false, "end\xef\xbf\xbd\xef\xbf\xbd" },
        { "FF FE", "\xff\xfe"
                   "A",
          false,
          "\xef\xbf\xbd\xef\xbf\xbd"
          "A" },
        { "lone continuation byte", "\x80", false, "\xef\xbf\xbd" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // isValid and decodeStrict are held to the same answer, so the two strict paths cannot
        // drift apart.
        EXPECT_EQ (Utf8Text::isValid (c.bytes.data(), c.bytes.size()), c.strict);
        EXPECT_EQ (Utf8Text::decodeStrict (c.bytes.data(), c.bytes.size()).has_value(), c.strict);

        const auto text = Utf8Text::decodeLenient (c.bytes);
        EXPECT_EQ (text, juce::String::fromUTF8 (c.lenient));
        // Whatever the input, the lenient result must itself be well-formed UTF-8.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    }
}

TEST (Utf8Text, ZeroByteEndsTheTextAndAByteOrderMarkIsDropped)
{
    // The explicit length keeps the bytes after the embedded zero in the string. Both decoders
    // stop at the zero, so the invalid pair behind it never counts and strict decoding succeeds.
    const std::string bytes ("ab\0\xc0\x80", 5);
    EXPECT_EQ (Utf8Text::decodeLenient (bytes), "ab");
    ASSERT_TRUE (Utf8Text::decodeStrict (bytes.data(), bytes.size()).has_value());
    EXPECT_EQ (*Utf8Text::decodeStrict (bytes.data(), bytes.size()), "ab");

    const std::string marked = "\xef\xbb\xbf{}";
    EXPECT_EQ (*Utf8Text::decodeStrict (marked.data(), marked.size()), "{}");
}
