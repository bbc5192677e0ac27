/*
 * Writes a juce::var tree as indented JSON by recursing through write, with each nested level
 * indented two spaces more. Strings go through quote and doubles through numberText. Numbers
 * without a finite value become null. shortestDouble is a separate helper that rounds a float
 * through its shortest text.
 */
#include "cli/CliJson.h"

#include <charconv>
#include <cmath>

namespace
{
juce::String numberText (double value)
{
    if (! std::isfinite (value))
        return "null";

    char buffer[64];
    // Without a format argument, to_chars gives the shortest text that reads back as the same
    // double; 64 bytes hold any double.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String spaces (int count)
{
    return juce::String::repeatedString (" ", count);
}
} // namespace

juce::String CliJson::toText (const juce::var& value)
{
    juce::String out;
    write (out, value, 0);
    return out;
}

juce::String CliJson::quote (const juce::String& text)
{
    juce::String out = "\"";

    // getAndAdvance decodes whole code points, so non-ASCII characters pass through unescaped.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '"':
                out << "\\\"";
                break;
            case '\\':
                out << "\\\\";
                break;
            case '\b':
                out << "\\b";
                break;
            case '\f':
                out << "\\f";
                break;
            case '\n':
                out << "\\n";
                break;
            case '\r':
                out << "\\r";
                break;
            case '\t':
                out << "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out << juce::String::charToString (c);
        }
    }

    return out + "\"";
}

double CliJson::shortestDouble (float value)
{
    if (! std::isfinite (value))
        return (double) value;

    char buffer[64];
    // The float overload gives the float's shortest text, such as "0.1" for 0.1f, and parsing that
    // text as a double gives the double that prints as 0.1.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    double parsed = 0.0;
    std::from_chars (buffer, result.ptr, parsed);
    return parsed;
}

void CliJson::write (juce::String& out, const juce::var& value, int indent)
{
    // Both kinds of missing value become null; any var kind not matched below is written as null
    // too.
    if (value.isVoid() || value.isUndefined())
        out << "null";
    else if (value.isBool())
        out << ((bool) value ? "true" : "false");
    else if (value.isInt() || value.isInt64())
        out << juce::String ((juce::int64) value);
    else if (value.isDouble())
        out << numberText ((double) value);
    else if (value.isString())
        out << quote (value.toString());
    else if (const auto* array = value.getArray())
    {
        // Empty containers stay on one line instead of taking a bracket line each.
        if (array->isEmpty())
        {
            out << "[]";
            return;
        }

        out << "[\n";
        for (int i = 0; i < array->size(); ++i)
        {
            out << spaces (indent + 2);
            write (out, array->getReference (i), indent + 2);
            // Each element but the last takes a comma; [1, 2] at indent 0 gives "[\n  1,\n  2\n]".
            out << (i + 1 < array->size() ? ",\n" : "\n");
        }
        out << spaces (indent) << "]";
    }
    else if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        if (properties.isEmpty())
        {
            out << "{}";
            return;
        }

        out << "{\n";
        for (int i = 0; i < properties.size(); ++i)
        {
            out << spaces (indent + 2) << quote (properties.getName (i).toString()) << ": ";
            write (out, properties.getValueAt (i), indent + 2);
            out << (i + 1 < properties.size() ? ",\n" : "\n");
        }
        out << spaces (indent) << "}";
    }
    else
        out << "null";
}
