#pragma once

#include "gui/LogView.h"
#include "gui/VireoAudio_LookAndFeel.h"
#include "gui/DeviceComponent.h"
#include "serial/UsbScanThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// The content of the main window: logo and title, the scrolling list of device
// rows, the three global buttons and, in factory mode, the log view. Its
// constructor starts everything behind the window; its destructor stops it.
//
// It keeps one row per loudspeaker; each row's session talks to its
// loudspeaker on its own thread, so the window never waits for one. Arrivals
// and removals are posted by usbScanThread; everything here runs on the
// message thread. Linked rows form the link group, whose first row (the
// master) passes its profile and mute state to the others once the master's
// loudspeaker has taken it.
class MainComponent : public juce::Component,
                      public DeviceComponent::Listener,
                      public juce::Button::Listener,
                      public UsbScanThread::Listener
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

    // UsbScanThread::Listener (message thread)
    void deviceConnected (juce::String devicePath) override;
    void deviceRemoved (juce::String devicePath) override;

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
    const juce::OwnedArray<DeviceComponent>& getRows() const { return rows; }
    const juce::Array<DeviceComponent*>& getLinkGroup() const { return linkGroup; }
    // The text in the list area while there is no row; hidden with the first row.
    const juce::Label& getNoLoudspeakerText() const { return labelNoLoudspeaker; }

private:
    static juce::Image logoImage (float scale);

    void list_usb_com_devices();
    // Adds a row that connects; it goes again when the connection fails.
    DeviceComponent* addRow (const juce::String& devicePath, int settleDelayMs);
    void rowConnected (const juce::String& devicePath, bool show);
    void rowRetried (const juce::String& devicePath, bool show);
    void logListingWhenStartupEnds();
    // Handles the reports set aside during a firmware update by what is there now.
    void replayReportsSetAside();
    void layOutRows();
    void logDeviceListing();
    void removeRow (const juce::String& devicePath);
    void updateNoLoudspeakerText();
    DeviceComponent* findRow (const juce::String& devicePath) const;
    bool isAnyFirmwareUpdateInProgress() const;
    int rowWidth() const;
    void switchRowsToMeasurementMode();
    // The five controls a follower takes from its master.
    static void setFollowerControlsEnabled (DeviceComponent& row, bool enabled);
    void checkProgrammer();
    // Says once, in a box and on standard error, that the log file cannot be written.
    void reportLogFileProblem();
    // The box and the standard error line; callable from any thread.
    static void showLogFileProblem (const juce::String& problem);
    // A row whose port could not be opened tries again: after "Retry", and on the
    // scan's rhythm once the reason may have gone away (quietly, no second box).
    void retryRow (const juce::String& devicePath, bool quiet);
    void retryRowsWaitingForAccess();
    void updateAccessRetryTimer();

    VireoAudio_LookAndFeel lookAndFeel;
    juce::OwnedArray<DeviceComponent> rows;
    // The device each row was added for (DeviceIdentity), by device path.
    std::map<juce::String, juce::String> rowIdentities;
    // Arrivals reported while a firmware update was in progress.
    juce::StringArray arrivalsSetAside;
    // The linked rows in the order they were linked; the first is the master.
    juce::Array<DeviceComponent*> linkGroup;
    juce::Component rowContainer;
    UsbScanThread usbScanThread{ "usb scan thread" };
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

    // The logo at the size it is drawn, for the display scale it was made for.
    juce::Image logo;
    float logoScale = 1.0f;

    // The rows of the start-up listing that are still connecting; the listing
    // is logged once when the last has ended.
    juce::StringArray startupConnecting;
    bool startupListingLogged = false;

    struct AccessRetryTimer : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };
    AccessRetryTimer accessRetryTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
