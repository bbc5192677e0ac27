/*
 * Builds the prompt's label, one-line editor and two buttons as direct members, then fills in the
 * given prompt and suggested text. A click on either button ends the enclosing DialogWindow's
 * modal state, with 1 for OK and 0 for any other button.
 */
#include "app/TextInputComponent.h"

TextInputComponent::TextInputComponent (juce::String prompt, juce::String suggestedText)
    : labelInput ("labelInput", TRANS ("label text"))
    , textEditorInput ("textEditorInput")
    , textButtonCancel ("textButtonCancel")
    , textButtonOk ("textButtonOk")
{
    addAndMakeVisible (labelInput);
    labelInput.setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    labelInput.setJustificationType (juce::Justification::centredLeft);
    labelInput.setEditable (false, false, false);
    labelInput.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    labelInput.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    addAndMakeVisible (textEditorInput);
    textEditorInput.setMultiLine (false);
    textEditorInput.setReturnKeyStartsNewLine (false);
    textEditorInput.setReadOnly (false);
    textEditorInput.setScrollbarsShown (true);
    textEditorInput.setCaretVisible (true);
    textEditorInput.setPopupMenuEnabled (true);
    textEditorInput.setText ({});

    addAndMakeVisible (textButtonCancel);
    textButtonCancel.setButtonText (TRANS ("Cancel"));
    textButtonCancel.addListener (this);

    addAndMakeVisible (textButtonOk);
    textButtonOk.setButtonText (TRANS ("OK"));
    textButtonOk.addListener (this);

    // The label is built with placeholder text and gets the real prompt here, without notifying
    // listeners.
    labelInput.setText (prompt, juce::dontSendNotification);
    // The editor, emptied above, now takes the suggested text; false sends no change message, so
    // listeners see no edit.
    textEditorInput.setText (suggestedText, false);

    // Default size; resized lays the children out from whatever width and height the dialog
    // finally gives.
    setSize (600, 400);
}

TextInputComponent::~TextInputComponent() = default;

void TextInputComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2f2f2f));
}

void TextInputComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    labelInput.setBounds (12, 12, w - 24, 24);
    textEditorInput.setBounds (12, 42, w - 24, 24);
    // The buttons are 150 wide, 12 from the right and bottom edges, with a 12 gap between them. At
    // the default 600 by 400, Cancel spans x 276 to 426 and OK spans 438 to 588, both at y 364.
    textButtonCancel.setBounds (w - 324, h - 36, 150, 24);
    textButtonOk.setBounds (w - 162, h - 36, 150, 24);
}

void TextInputComponent::buttonClicked (juce::Button* button)
{
    // Outside a DialogWindow the lookup finds nothing, and the click does nothing.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (button == &textButtonOk ? 1 : 0);
}
