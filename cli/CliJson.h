#pragma once

#include <juce_core/juce_core.h>

// JSON text for scripts that read trellis-cli's output: two-space indented,
// object members in the order they were set, strings escaped as RFC 8259
// asks (other text passes as UTF-8), and numbers without a finite value
// written as null so the output always parses.
class CliJson
{
public:
    static juce::String toText (const juce::var& value);

    // A JSON string literal of the text, quotes included.
    static juce::String quote (const juce::String& text);

    // The double whose shortest text is the float's shortest text, so that
    // 0.1f prints as 0.1 rather than 0.10000000149011612.
    static double shortestDouble (float value);

private:
    static void write (juce::String& out, const juce::var& value, int indent);
};
