#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DeviceComponent;

// The profile box of a device row: a click with the command modifier held
// renames the selected slot instead of opening the list.
class MyComboBox : public juce::ComboBox
{
public:
    explicit MyComboBox (const juce::String& boxName = {});
    ~MyComboBox() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    DeviceComponent* owner = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyComboBox)
};
