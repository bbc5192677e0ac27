/*
 * Provides a one-line text prompt. The component holds a caption, an editor and Cancel/OK buttons
 * that end the enclosing DialogWindow's modal state. askForText builds one on the stack, runs it
 * modally through Dialogs and reads the editor after the dialog has ended.
 */
#include "gui/TextInputComponent.h"

#include "gui/Dialogs.h"
#include "gui/VireoAudio_LookAndFeel.h"

TextInputComponent::TextInputComponent (juce::String prompt, juce::String suggestedText)
{
    // The placeholder caption is replaced by the prompt at the end of the constructor.
    labelInput = std::make_unique<juce::Label> ("labelInput", TRANS ("label text"));
    addAndMakeVisible (labelInput.get());
    labelInput->setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    labelInput->setJustificationType (juce::Justification::centredLeft);
    labelInput->setEditable (false, false, false);
    labelInput->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    labelInput->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    textEditorInput = std::make_unique<juce::TextEditor> ("textEditorInput");
    addAndMakeVisible (textEditorInput.get());
    textEditorInput->setMultiLine (false);
    textEditorInput->setReturnKeyStartsNewLine (false);
    textEditorInput->setReadOnly (false);
    textEditorInput->setScrollbarsShown (true);
    textEditorInput->setCaretVisible (true);
    textEditorInput->setPopupMenuEnabled (true);
    textEditorInput->setText (juce::String());

    textButtonCancel = std::make_unique<juce::TextButton> ("textButtonCancel");
    addAndMakeVisible (textButtonCancel.get());
    textButtonCancel->setButtonText (TRANS ("Cancel"));
    textButtonCancel->addListener (this);

    textButtonOk = std::make_unique<juce::TextButton> ("textButtonOk");
    addAndMakeVisible (textButtonOk.get());
    textButtonOk->setButtonText (TRANS ("OK"));
    textButtonOk->addListener (this);

    labelInput->setText (prompt, juce::dontSendNotification);
    // Set without a change notification; the editor starts with the suggestion, which OK returns
    // unless it was edited.
    textEditorInput->setText (suggestedText, false);

    // askForText shrinks this default to 400 by 200.
    setSize (600, 400);
}

TextInputComponent::~TextInputComponent()
{
    labelInput = nullptr;
    textEditorInput = nullptr;
    textButtonCancel = nullptr;
    textButtonOk = nullptr;
}

void TextInputComponent::paint (juce::Graphics& g)
{
    g.fillAll (VireoAudio_LookAndFeel::background());
}

void TextInputComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    labelInput->setBounds (12, 12, w - 24, 24);
    textEditorInput->setBounds (12, 42, w - 24, 24);
    // Both buttons are 150 wide at the bottom right, OK outermost and Cancel 162 pixels to its
    // left.
    textButtonCancel->setBounds (w - 324, h - 36, 150, 24);
    textButtonOk->setBounds (w - 162, h - 36, 150, 24);
}

void TextInputComponent::buttonClicked (juce::Button* buttonThatWasClicked)
{
    auto* dialog = findParentComponentOfClass<juce::DialogWindow>();

    // Outside a dialog the buttons do nothing.
    if (dialog == nullptr)
        return;

    if (buttonThatWasClicked == textButtonCancel.get())
        dialog->exitModalState (0);
    else if (buttonThatWasClicked == textButtonOk.get())
        dialog->exitModalState (1);
}

std::optional<juce::String> TextInputComponent::askForText (const juce::String& title,
                                                            const juce::String& prompt,
                                                            const juce::String& suggestedText,
                                                            juce::Component* centreAround)
{
    // The content lives on this stack frame, so the dialog must not own it. It is still valid
    // after runModalDialog returns, when its text is read.
    TextInputComponent content (prompt, suggestedText);
    content.setSize (400, 200);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = VireoAudio_LookAndFeel::background();
    options.content.setNonOwned (&content);
    options.componentToCentreAround = centreAround;
    // Escape does not end the prompt.
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;

    // A result of 0 comes from Cancel or from closing the window; any other result returns the
    // editor's text, which may be empty.
    if (Dialogs::get().runModalDialog (options) == 0)
        return std::nullopt;

    return content.getTextEditorInput().getText();
}
