#pragma once

#include "app/VireoAudio_LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the main window: logo and title, the scrolling list of device
// rows, the three global buttons and, in factory mode, the log view. Its
// constructor starts everything behind the window; its destructor stops it.
// The row and scanner listeners join the bases as DeviceComponent::Listener
// (after juce::Component) and UsbScanThread::Listener (last).
class MainComponent : public juce::Component, public juce::Button::Listener
{
public:
    MainComponent();
    ~MainComponent() override;

    // Shows or hides the log view and its "Factory Only" frame.
    void setFactoryMode (bool factoryMode);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* buttonThatWasClicked) override;

    // The children, for the window's owner and for tests.
    juce::GroupComponent& getGroupFactoryOnly() const { return *groupFactoryOnly; }
    juce::Label& getLabelTitle() const { return *labelTitle; }
    juce::TextEditor& getTextLog() const { return *textLog; }
    juce::TextButton& getTextButtonMeasure() const { return *textButtonMeasure; }
    juce::TextButton& getTextButtonFootswitch() const { return *textButtonFootswitch; }
    juce::Viewport& getViewportMain() const { return *viewportMain; }
    juce::TextButton& getTextButtonMuteAll() const { return *textButtonMuteAll; }
    juce::Component& getRowContainer() { return rowContainer; }
    const juce::Image& getLogo() const { return logo; }

private:
    void checkProgrammer();

    VireoAudio_LookAndFeel lookAndFeel;
    // rows (juce::OwnedArray<DeviceComponent>) and linkGroup (the linked rows,
    // master first) are declared here once the device rows exist.
    juce::Component rowContainer;
    // usbScanThread (UsbScanThread) is declared here once the scanner exists.
    std::unique_ptr<juce::FileLogger> fileLogger;

    std::unique_ptr<juce::GroupComponent> groupFactoryOnly;
    std::unique_ptr<juce::Label> labelTitle;
    std::unique_ptr<juce::TextEditor> textLog;
    std::unique_ptr<juce::TextButton> textButtonMeasure;
    std::unique_ptr<juce::TextButton> textButtonFootswitch;
    std::unique_ptr<juce::Viewport> viewportMain;
    std::unique_ptr<juce::TextButton> textButtonMuteAll;

    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
