/*
 * A command-click on the profile box calls the owning row's rename_profile instead of opening the
 * item list.
 */
#include "gui/MyComboBox.h"

#include "gui/DeviceComponent.h"

MyComboBox::MyComboBox (const juce::String& boxName)
    : juce::ComboBox (boxName)
{
}

MyComboBox::~MyComboBox() = default;

void MyComboBox::mouseDown (const juce::MouseEvent& event)
{
    // The press is swallowed too, so the list does not open before the release does the rename.
    if (event.mods.isCommandDown())
        return;

    juce::ComboBox::mouseDown (event);
}

void MyComboBox::mouseUp (const juce::MouseEvent& event)
{
    if (event.mods.isCommandDown())
    {
        if (owner != nullptr)
            owner->rename_profile();
        return;
    }

    juce::ComboBox::mouseUp (event);
}
