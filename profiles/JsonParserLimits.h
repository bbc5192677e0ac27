#pragma once

#include <juce_core/juce_core.h>

// What juce::JSON::parse can take safely. The parser recurses once per bracket
// without a limit, reads past the end of the text after a lone minus sign, and
// gathers integer parts in 64 bits and exponents in 32 bits without an overflow
// check. Every JSON text from outside passes this test before it is parsed.
class JsonParserLimits
{
public:
    // Our profile files nest seven levels deep, device lists four.
    static constexpr int maxNestingDepth = 16;
    static constexpr int maxIntegerDigits = 18;
    static constexpr int maxExponentDigits = 9;

    static bool admits (const juce::String& text);

    // True when the text is one object or array with nothing but white space
    // around it. The parser stops after the first value and ignores the rest.
    static bool isSingleDocument (const juce::String& text);
};
