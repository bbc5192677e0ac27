/*
 * Tests VireoAudio_LookAndFeel by drawing real buttons into snapshots and reading pixels: face
 * saturation with and without keyboard focus, dimming when disabled, outline colour, highlight and
 * press contrast, connected-edge corners, and zero-size drawing. ButtonFixture places a styled
 * button and a second button in a parent that uses the look and feel. Only the focus test puts the
 * parent on the desktop, and TearDown undoes both that and the look-and-feel link. Two standalone
 * tests compare the colour scheme with LookAndFeel_V4 and check that every spelling of the default
 * font yields one shared typeface.
 */
#include "gui/VireoAudio_LookAndFeel.h"

#include "tests/support/gui/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace
{
// A parent on the desktop (so a button can really hold the keyboard focus)
// with one text button drawn by the look and feel under test.
struct ButtonFixture : testing::Test
{
    void SetUp() override
    {
        // Setting the look and feel on the parent lets both children inherit it. TearDown detaches
        // it again, because JUCE expects a look and feel to be detached before it is deleted.
        parent.setLookAndFeel (&lookAndFeel);
        parent.setBounds (0, 0, 200, 100);
        parent.addAndMakeVisible (button);
        parent.addAndMakeVisible (other);
        button.setBounds (10, 10, 100, 40);
        other.setBounds (10, 60, 100, 30);
        // A face saturation of 0.5 keeps both the 0.9x unfocused value and the 1.3x focused value
        // inside 0..1, and keeps them far enough apart to tell.
        button.setColour (juce::TextButton::buttonColourId, juce::Colour::fromHSV (0.55f, 0.5f, 0.6f, 1.0f));
    }

    void TearDown() override
    {
        // Only the focus test adds the parent to the desktop; for the other tests there is no peer
        // to remove.
        parent.removeFromDesktop();
        parent.setLookAndFeel (nullptr);
    }

    juce::Image render()
    {
        return button.createComponentSnapshot (button.getLocalBounds(), false);
    }

    // Samples the middle of the face, away from the outline and the rounded corners.
    juce::Colour centre() { return render().getPixelAt (button.getWidth() / 2, button.getHeight() / 2); }

    VireoAudio_LookAndFeel lookAndFeel;
    juce::Component parent;
    juce::TextButton button, other;
};
} // namespace

TEST_F (ButtonFixture, FocusedFaceIsMoreSaturated)
{
    const auto face = button.findColour (juce::TextButton::buttonColourId);
    const auto unfocused = centre();
    // Unfocused, the drawn face carries 0.9 of the colour's saturation, so 0.5 becomes about 0.45.
    EXPECT_NEAR (unfocused.getSaturation(), face.getSaturation() * 0.9f, 0.02f);

    // Keyboard focus needs a real peer. Grabbing focus is retried with 20 ms of message pumping,
    // up to about 2 s, because the window may not become active at once.
    parent.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    parent.setVisible (true);
    button.setWantsKeyboardFocus (true);
    for (int i = 0; i < 100 && ! button.hasKeyboardFocus (true); ++i)
    {
        button.grabKeyboardFocus();
        ScriptedDialogs::pumpMessages (20);
    }
    ASSERT_TRUE (button.hasKeyboardFocus (true));

    const auto focused = centre();
    // Focused, saturation rises to 1.3 times, about 0.65, while brightness stays at the unfocused
    // value, so only saturation marks focus.
    EXPECT_NEAR (focused.getSaturation(), face.getSaturation() * 1.3f, 0.02f);
    EXPECT_NEAR (focused.getBrightness(), unfocused.getBrightness(), 0.02f);
}

TEST_F (ButtonFixture, DisabledIsDrawnAtHalfAlphaAlsoThroughParent)
{
    EXPECT_EQ (centre().getAlpha(), 255);

    button.setEnabled (false);
    // Disabled draws at half alpha: 255 becomes about 128, with a margin of 2 for rounding.
    EXPECT_NEAR (centre().getAlpha(), 128, 2);

    button.setEnabled (true);
    // The dimming must also follow a disabled parent while the button's own flag stays enabled.
    parent.setEnabled (false);
    EXPECT_NEAR (centre().getAlpha(), 128, 2);
}

TEST_F (ButtonFixture, OutlineUsesButtonsOwnOnColour)
{
    // The top edge's middle pixel lies under the 1-pixel outline.
    const auto topEdge = [this]
    { return render().getPixelAt (button.getWidth() / 2, 0); };

    // With no buttonOnColourId of its own, the outline takes the look and feel's accentColour.
    EXPECT_EQ (topEdge(), lookAndFeel.accentColour);

    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
    EXPECT_EQ (topEdge(), juce::Colours::red);
}

TEST_F (ButtonFixture, PressedAndHighlightedContrastTheFace)
{
    auto image = juce::Image (juce::Image::ARGB, 100, 40, true);
    const auto face = juce::Colour::fromHSV (0.55f, 0.5f, 0.6f, 1.0f);
    // This is what an unhighlighted, unpressed face draws as: the face colour with its saturation
    // multiplied by 0.9.
    const auto base = face.withMultipliedSaturation (0.9f);

    const auto draw = [&] (bool highlighted, bool down)
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, face, highlighted, down);
        return image.getPixelAt (50, 20);
    };

    EXPECT_EQ (draw (false, false), base);
    // Highlighting moves the face 0.05 toward a contrasting colour and pressing moves it 0.2, so a
    // press stands out more than a hover.
    EXPECT_EQ (draw (true, false), base.contrasting (0.05f));
    EXPECT_EQ (draw (true, true), base.contrasting (0.2f));
}

TEST_F (ButtonFixture, ConnectedEdgesHaveSquareCorners)
{
    const auto cornerAlpha = [this] (int x, int y)
    { return render().getPixelAt (x, y).getAlpha(); };
    const int right = button.getWidth() - 1, bottom = button.getHeight() - 1;

    // A rounded corner leaves its corner pixel nearly transparent (alpha under 40), while a square
    // corner fills it (alpha over 100).
    EXPECT_LT (cornerAlpha (0, 0), 40);
    EXPECT_LT (cornerAlpha (right, bottom), 40);

    // Connecting on the left squares only the two left corners; the right side keeps its rounding.
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);
    EXPECT_GT (cornerAlpha (0, 0), 100);
    EXPECT_GT (cornerAlpha (0, bottom), 100);
    EXPECT_LT (cornerAlpha (right, 0), 40);

    button.setConnectedEdges (juce::Button::ConnectedOnBottom);
    EXPECT_LT (cornerAlpha (0, 0), 40);
    EXPECT_GT (cornerAlpha (0, bottom), 100);
    EXPECT_GT (cornerAlpha (right, bottom), 100);
}

TEST_F (ButtonFixture, ZeroSizeButtonDrawsNothing)
{
    // Each size has a zero side. Drawing must leave no paint, whether drawButtonBackground is
    // called directly or the component paints itself.
    for (const auto size : { juce::Point<int> (0, 40), juce::Point<int> (100, 0), juce::Point<int> (0, 0) })
    {
        button.setSize (size.x, size.y);
        // The image starts transparent, so any non-zero alpha found afterwards was painted by the
        // button.
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::white, true, true);
            button.paintEntireComponent (g, false);
        }

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << size.toString() << " at " << x << "," << y;
    }
}

TEST (LookAndFeelColours, ReplaceTheDefaultScheme)
{
    const VireoAudio_LookAndFeel laf;
    const juce::Colour grey (0xff2f2f2f), blue (0xff0e85c5), white (juce::Colours::white);

    // Each pair gives a colour id the look and feel overrides and the value it must return; the
    // hex id in the failure message tells which one failed.
    const std::pair<int, juce::Colour> expected[] = {
        { juce::AlertWindow::backgroundColourId, grey },
        { juce::ComboBox::backgroundColourId, grey },
        { juce::PopupMenu::backgroundColourId, grey },
        { juce::ProgressBar::backgroundColourId, grey },
        { juce::ProgressBar::foregroundColourId, blue },
        { juce::ResizableWindow::backgroundColourId, grey },
        { juce::TextButton::buttonColourId, grey },
        { juce::TextButton::buttonOnColourId, blue },
        { juce::TextButton::textColourOffId, white },
        { juce::TextButton::textColourOnId, white },
        { juce::TextEditor::backgroundColourId, grey },
        { juce::TextEditor::textColourId, white },
        { juce::TextEditor::highlightColourId, blue },
        { juce::TextEditor::highlightedTextColourId, white },
    };

    for (const auto& [id, colour] : expected)
        EXPECT_EQ (laf.findColour (id), colour) << juce::String::toHexString (id);

    // Everything else keeps LookAndFeel_V4's dark scheme.
    const juce::LookAndFeel_V4 plain;
    EXPECT_EQ (laf.findColour (juce::Label::textColourId), plain.findColour (juce::Label::textColourId));
    EXPECT_EQ (laf.findColour (juce::ComboBox::outlineColourId), plain.findColour (juce::ComboBox::outlineColourId));
}

// JUCE's widgets spell the default font in several ways; each spelling, and the fallback
// font, must come back as the one typeface of that face (one FreeType face, one mapping of
// the font file), while another face stays apart.
TEST (LookAndFeelTypefaces, EverySpellingOfOneFaceGivesOneTypeface)
{
    VireoAudio_LookAndFeel lookAndFeel;
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    const juce::Font spellings[] = {
        juce::Font (15.0f),
        juce::Font (14.0f, juce::Font::plain).withTypefaceStyle ("Regular"),
        juce::Font (sans, "<Regular>", 12.0f),
        juce::Font (sans, "", 10.0f),
        juce::Font (juce::Font::getFallbackFontName(), juce::Font::getFallbackFontStyle(), 10.0f),
    };

    // Comparing pointers, rather than fonts, is what proves all spellings share a single typeface
    // object.
    const auto first = lookAndFeel.getTypefaceForFont (spellings[0]);
    ASSERT_NE (first, nullptr);
    for (const auto& font : spellings)
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (font), first)
            << font.getTypefaceName() << " / " << font.getTypefaceStyle();

    // Bold is a different face, so it must be a different typeface, yet it is shared across sizes:
    // 15 pt and 11 pt bold return the same pointer.
    const auto bold = lookAndFeel.getTypefaceForFont (juce::Font (15.0f, juce::Font::bold));
    ASSERT_NE (bold, nullptr);
    EXPECT_NE (bold, first);
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (11.0f, juce::Font::bold)), bold);
}
