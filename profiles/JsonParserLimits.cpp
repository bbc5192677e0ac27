#include "profiles/JsonParserLimits.h"

namespace
{
// Follows a JSON text's strings, character by character.
class StringTracker
{
public:
    // True when the character belongs to a string, its quotes included.
    bool consume (juce::juce_wchar c)
    {
        if (! inString)
            return inString = (c == '"');

        if (escaped)
            escaped = false;
        else if (c == '\\')
            escaped = true;
        else if (c == '"')
            inString = false;
        return true;
    }

private:
    bool inString = false;
    bool escaped = false;
};
} // namespace

bool JsonParserLimits::admits (const juce::String& text)
{
    int depth = 0;
    StringTracker strings;
    // The character before the current run of digits, and the one before that.
    juce::juce_wchar beforeRun = 0, twoBeforeRun = 0, previous = 0, beforePrevious = 0;
    int digitRun = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool inString = strings.consume (c);

        if (inString)
            digitRun = 0;
        else if (c >= '0' && c <= '9')
        {
            if (digitRun++ == 0)
            {
                beforeRun = previous;
                twoBeforeRun = beforePrevious;
            }

            // The parser gathers integer parts in 64 bits and exponents in 32
            // bits without an overflow check; fraction digits are safe.
            // A fraction follows digits and a point; "-.5" is read as an integer part.
            const bool fraction = beforeRun == '.' && twoBeforeRun >= '0' && twoBeforeRun <= '9';
            const bool exponent = beforeRun == 'e' || beforeRun == 'E'
                || ((beforeRun == '-' || beforeRun == '+') && (twoBeforeRun == 'e' || twoBeforeRun == 'E'));
            if (! fraction && digitRun > (exponent ? maxExponentDigits : maxIntegerDigits))
                return false;
        }
        else if (c == '-')
        {
            // The parser takes whatever follows a minus sign as digits, even the
            // terminating zero and the bytes after it.
            auto next = p + 1;
            while (juce::CharacterFunctions::isWhitespace (*next))
                ++next;
            if (! (*next >= '0' && *next <= '9'))
                return false;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNestingDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;

        if (! (c >= '0' && c <= '9'))
            digitRun = 0;

        beforePrevious = previous;
        previous = c;
    }

    return true;
}

bool JsonParserLimits::isSingleDocument (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p != '{' && *p != '[')
        return false;

    int depth = 0;
    StringTracker strings;

    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (strings.consume (c))
            continue;

        if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && --depth == 0)
            return (p + 1).findEndOfWhitespace().isEmpty();
    }

    return false;
}
