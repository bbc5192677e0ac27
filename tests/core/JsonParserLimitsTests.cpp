#include "profiles/JsonParserLimits.h"

#include <gtest/gtest.h>

// What is inside a string (brackets, digits, an escaped quote) is text, not structure.
TEST (JsonParserLimits, StringsHideTheirBracketsAndDigits)
{
    const auto brackets = juce::String::repeatedString ("[", 40);
    const auto digits = juce::String::repeatedString ("9", 40);
    const struct
    {
        juce::String text;
        bool admitted;
    } cases[] = {
        { "{\"a\":\"" + brackets + "\"}", true },
        { "{\"a\":\"\\\"" + brackets + "\"}", true },    // an escaped quote does not end the string
        { "{\"a\":\"\\\\\"," + brackets + "]}", false }, // an escaped backslash does
        { "{\"a\":\"" + digits + "\"}", true },
        { "{\"a\":" + digits + "}", false },
        { "{\"a\":\"x\"" + digits + "}", false }, // the string has ended
        { "{\"a\":\"-\"}", true },
        { "{\"a\":-}", false },
    };

    for (const auto& [text, admitted] : cases)
        EXPECT_EQ (JsonParserLimits::admits (text), admitted) << text;
}

TEST (JsonParserLimits, OneDocumentWithNothingButWhiteSpaceAfterIt)
{
    const struct
    {
        juce::String text;
        bool single;
    } cases[] = {
        { " {\"a\":\"}\"}\n", true },
        { "{\"a\":\"\\\"}\"} ", true },
        { "{\"a\":1} {}", false },
        { "{\"a\":\"\\\"}\"} x", false },
        { "[1,[2]]", true },
        { "{\"a\":1", false },
        { "\"text\"", false },
    };

    for (const auto& [text, single] : cases)
        EXPECT_EQ (JsonParserLimits::isSingleDocument (text), single) << text;
}
