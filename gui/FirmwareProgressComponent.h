#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// The content of the "Programming Firmware..." dialog: its title and a bar of
// avrdude's progress. The programmer reports into the sink from its own
// thread; the bar takes the value on the message thread.
class FirmwareProgressComponent : public juce::Component, private juce::Timer
{
public:
    explicit FirmwareProgressComponent (const juce::String& title);
    ~FirmwareProgressComponent() override;

    // Progress from 0 to 1; may be written from any thread, also after this component has gone.
    std::shared_ptr<std::atomic<double>> getProgressSink() const { return sink; }

    juce::String getTitle() const { return label.getText(); }

    void resized() override;

private:
    void timerCallback() override;

    std::shared_ptr<std::atomic<double>> sink = std::make_shared<std::atomic<double>> (0.0);
    double shown = 0.0; // what the bar draws, written on the message thread only
    juce::Label label;
    juce::ProgressBar bar{ shown };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareProgressComponent)
};
