#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the main window. (Filled in by the foundation work.)
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    // Shows or hides the log view and its "Factory Only" frame.
    void setFactoryMode (bool factoryMode);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
