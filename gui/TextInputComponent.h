#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The content of every one-line prompt: a prompt text, the line to edit and
// Cancel/OK buttons that end the enclosing dialog's modal state with 0 or 1.
class TextInputComponent : public juce::Component, public juce::Button::Listener
{
public:
    TextInputComponent (juce::String prompt, juce::String suggestedText);
    ~TextInputComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* buttonThatWasClicked) override;

    juce::Label& getLabelInput() { return *labelInput; }
    juce::TextEditor& getTextEditorInput() { return *textEditorInput; }
    juce::TextButton& getTextButtonCancel() { return *textButtonCancel; }
    juce::TextButton& getTextButtonOk() { return *textButtonOk; }

    // Shows a prompt modally (through Dialogs) centred on `centreAround` and
    // returns the edited text, or nothing when the user cancelled or closed it.
    static std::optional<juce::String> askForText (const juce::String& title,
                                                   const juce::String& prompt,
                                                   const juce::String& suggestedText,
                                                   juce::Component* centreAround);

private:
    std::unique_ptr<juce::Label> labelInput;
    std::unique_ptr<juce::TextEditor> textEditorInput;
    std::unique_ptr<juce::TextButton> textButtonCancel;
    std::unique_ptr<juce::TextButton> textButtonOk;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextInputComponent)
};
