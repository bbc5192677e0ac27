#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The content of a one-line text prompt: a prompt, the line to edit, Cancel and OK.
// Shown in a modal dialog window; OK ends it with 1, Cancel with 0.
class TextInputComponent : public juce::Component,
                           public juce::Button::Listener
{
public:
    TextInputComponent (juce::String prompt, juce::String suggestedText);
    ~TextInputComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::Label labelInput;
    juce::TextEditor textEditorInput;
    juce::TextButton textButtonCancel;
    juce::TextButton textButtonOk;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextInputComponent)
};
