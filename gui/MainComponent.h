#pragma once

#include "device/LinkGroup.h"
#include "gui/DeviceComponent.h"
#include "gui/LogView.h"
#include "gui/SetupMenu.h"
#include "gui/VireoAudio_LookAndFeel.h"
#include "serial/UsbScanThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// The content of the main window: logo and title, the "Setup" menu, the
// scrolling list of device rows, the three global buttons and, in factory
// mode, the log view. Its
// constructor starts everything behind the window; its destructor stops it.
//
// It shows one row per loudspeaker of its LoudspeakerList, which keeps the
// sessions, the link group and the actions on several loudspeakers; each
// session talks to its loudspeaker on its own thread, so the window never
// waits for one. Everything here runs on the message thread.
class MainComponent : public juce::Component,
                      public DeviceComponent::Listener,
                      public juce::Button::Listener,
                      private LoudspeakerList::Listener
{
public:
    MainComponent();
    ~MainComponent() override;

    // Shows or hides the log view and its "Factory Only" frame.
    void setFactoryMode (bool factoryMode);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* buttonThatWasClicked) override;

    // DeviceComponent::Listener
    void deviceLinkStatusChanged (DeviceComponent* row) override;
    void deviceProfileChanged (DeviceComponent* row) override;
    void deviceMuteChanged (DeviceComponent* row) override;
    void deviceFirmwareUpdate (DeviceComponent* row) override;
    void deviceRetryRequested (DeviceComponent* row) override;

    // The scan thread's reports, as the list hears them (message thread).
    void deviceConnected (juce::String devicePath);
    void deviceRemoved (juce::String devicePath);

    // The children, for the window's owner and for tests.
    juce::GroupComponent& getGroupFactoryOnly() const { return *groupFactoryOnly; }
    juce::Label& getLabelTitle() const { return *labelTitle; }
    juce::TextEditor& getTextLog() const { return *textLog; }
    juce::TextButton& getTextButtonMeasure() const { return *textButtonMeasure; }
    juce::TextButton& getTextButtonFootswitch() const { return *textButtonFootswitch; }
    juce::Viewport& getViewportMain() const { return *viewportMain; }
    juce::TextButton& getTextButtonMuteAll() const { return *textButtonMuteAll; }
    juce::TextButton& getTextButtonSetup() { return textButtonSetup; }
    juce::Component& getRowContainer() { return rowContainer; }
    const juce::Image& getLogo() const { return logo; }
    const juce::OwnedArray<DeviceComponent>& getRows() const { return rows; }
    // The linked rows, master first.
    juce::Array<DeviceComponent*> getLinkGroup() const;
    // The text in the list area while there is no row; hidden with the first row.
    const juce::Label& getNoLoudspeakerText() const { return labelNoLoudspeaker; }

private:
    static juce::Image logoImage (float scale);

    // LoudspeakerList::Listener
    LoudspeakerList::Member& loudspeakerAdded (const juce::String& port, std::shared_ptr<LoudspeakerSession> session) override;
    void loudspeakerRemoved (const juce::String& port, bool firstConnectionFailed) override;

    void layOutRows();
    void updateNoLoudspeakerText();
    DeviceComponent* findRow (const juce::String& devicePath) const;
    int rowWidth() const;
    void checkProgrammer();
    // Says once, in a box and on standard error, that the log file cannot be written.
    void reportLogFileProblem();
    // The box and the standard error line; callable from any thread.
    static void showLogFileProblem (const juce::String& problem);
    VireoAudio_LookAndFeel lookAndFeel;
    juce::OwnedArray<DeviceComponent> rows;
    juce::Component rowContainer;
    // After the rows: it goes first, and calls none of them from then on.
    LoudspeakerList loudspeakers{ *this };
    std::unique_ptr<LogFileWriter> fileLogger;
    std::unique_ptr<LogView> logView;

    std::unique_ptr<juce::GroupComponent> groupFactoryOnly;
    std::unique_ptr<juce::Label> labelTitle;
    std::unique_ptr<juce::TextEditor> textLog;
    std::unique_ptr<juce::TextButton> textButtonMeasure;
    std::unique_ptr<juce::TextButton> textButtonFootswitch;
    std::unique_ptr<juce::Viewport> viewportMain;
    std::unique_ptr<juce::TextButton> textButtonMuteAll;
    juce::Label labelNoLoudspeaker;
    juce::TextButton textButtonSetup;
    SetupMenu setupMenu{ loudspeakers };

    // The logo at the size it is drawn, for the display scale it was made for.
    juce::Image logo;
    float logoScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
