/*
 * Builds the progress dialog's label and bar; a 10 Hz timer copies the shared atomic sink into the
 * value the bar draws, so the reporting thread never touches the bar.
 */
#include "gui/FirmwareProgressComponent.h"

FirmwareProgressComponent::FirmwareProgressComponent (const juce::String& title)
    : label (title, title)
{
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::outlineColourId, juce::Colour (0x8dffffff));
    addAndMakeVisible (label);
    addAndMakeVisible (bar);

    setSize (400, 200);
    startTimerHz (10);
}

FirmwareProgressComponent::~FirmwareProgressComponent()
{
    stopTimer();
}

void FirmwareProgressComponent::resized()
{
    auto area = getLocalBounds();
    bar.setBounds (area.removeFromBottom (60).reduced (20, 16));
    label.setBounds (area);
}

void FirmwareProgressComponent::timerCallback()
{
    shown = sink->load();
}
