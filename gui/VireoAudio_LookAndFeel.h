#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The application's dark style with a blue accent and blue button outlines.
class VireoAudio_LookAndFeel : public juce::LookAndFeel_V4
{
public:
    VireoAudio_LookAndFeel();
    ~VireoAudio_LookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    // One typeface per face: JUCE resolves "<Sans-Serif>" with "Regular", "<Regular>" or no
    // style, and its fallback font, to the same face, but opens it (and maps the font file)
    // once for each spelling. Called wherever JUCE's typeface cache misses, under its lock.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // The application's two colours, for every window, row and dialog.
    static juce::Colour background() { return juce::Colour (0xff2f2f2f); }
    static juce::Colour accent() { return juce::Colour (0xff0e85c5); }

    const juce::Colour controlColour{ background() };
    const juce::Colour accentColour{ accent() };
    const juce::Colour backgroundColour{ background() };

private:
    juce::CriticalSection typefacesLock;
    juce::ReferenceCountedArray<juce::Typeface> typefaces;
};
