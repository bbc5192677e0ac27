/*
 * Gives the program's controls their colours and draws text buttons as rounded rectangles, filled
 * with their colour and outlined in buttonOnColourId. It also hands out one cached typeface object
 * for each name and style.
 */
#include "gui/VireoAudio_LookAndFeel.h"

VireoAudio_LookAndFeel::VireoAudio_LookAndFeel()
{
    // Backgrounds share backgroundColour, buttons and editors use controlColour, and the on state
    // and highlights use accentColour.
    setColour (juce::AlertWindow::backgroundColourId, backgroundColour);
    setColour (juce::ComboBox::backgroundColourId, backgroundColour);
    setColour (juce::PopupMenu::backgroundColourId, backgroundColour);
    setColour (juce::ProgressBar::backgroundColourId, backgroundColour);
    setColour (juce::ProgressBar::foregroundColourId, accentColour);
    setColour (juce::ResizableWindow::backgroundColourId, backgroundColour);
    setColour (juce::TextButton::buttonColourId, controlColour);
    setColour (juce::TextButton::buttonOnColourId, accentColour);
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::TextEditor::backgroundColourId, controlColour);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::TextEditor::highlightColourId, accentColour);
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
}

VireoAudio_LookAndFeel::~VireoAudio_LookAndFeel() = default;

void VireoAudio_LookAndFeel::drawButtonBackground (juce::Graphics& g,
                                                   juce::Button& button,
                                                   const juce::Colour& backgroundColour_,
                                                   bool shouldDrawButtonAsHighlighted,
                                                   bool shouldDrawButtonAsDown)
{
    constexpr float cornerSize = 6.0f;
    // Half a pixel is taken off each side so that the 1-pixel outline falls within the button.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f, 0.5f);

    // The outline of an empty rectangle would still show as a line.
    if (bounds.isEmpty())
        return;

    // isEnabled() is false also when only a parent is disabled.
    auto baseColour = backgroundColour_.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                          .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // Pressed shifts the colour more than hover does: 0.2 against 0.05 toward the contrasting
    // colour.
    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        baseColour = baseColour.contrasting (shouldDrawButtonAsDown ? 0.2f : 0.05f);

    // The outline uses the button's on colour, which is the accent colour unless the button sets
    // its own.
    const auto outlineColour = button.findColour (juce::TextButton::buttonOnColourId);

    const auto flatOnLeft = button.isConnectedOnLeft();
    const auto flatOnRight = button.isConnectedOnRight();
    const auto flatOnTop = button.isConnectedOnTop();
    const auto flatOnBottom = button.isConnectedOnBottom();

    // A connected edge is drawn square: each corner is rounded only when neither edge meeting
    // there is connected. A button connected on its right keeps only its two left corners round.
    if (flatOnLeft || flatOnRight || flatOnTop || flatOnBottom)
    {
        juce::Path path;
        path.addRoundedRectangle (bounds.getX(),
                                  bounds.getY(),
                                  bounds.getWidth(),
                                  bounds.getHeight(),
                                  cornerSize,
                                  cornerSize,
                                  ! (flatOnLeft || flatOnTop),
                                  ! (flatOnRight || flatOnTop),
                                  ! (flatOnLeft || flatOnBottom),
                                  ! (flatOnRight || flatOnBottom));

        g.setColour (baseColour);
        g.fillPath (path);
        g.setColour (outlineColour);
        // The path is stroked with the same 1-pixel width as in the unconnected case.
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
    else
    {
        g.setColour (baseColour);
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (outlineColour);
        g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
    }
}

juce::Typeface::Ptr VireoAudio_LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The base class picks the typeface; a null result is returned unchanged and is not cached.
    auto typeface = juce::LookAndFeel_V4::getTypefaceForFont (font);
    if (typeface == nullptr)
        return typeface;

    // The lock guards the cache while it is searched and extended.
    const juce::ScopedLock sl (typefacesLock);
    // Name and style decide a match, so a later request for the same face returns the first object
    // cached for it.
    for (auto* known : typefaces)
        if (known->getName() == typeface->getName() && known->getStyle() == typeface->getStyle())
            return known;

    // The cache keeps the first typeface of each name and style for later requests.
    typefaces.add (typeface);
    return typeface;
}
