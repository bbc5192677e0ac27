#pragma once

#include "app/VireoAudio_LookAndFeel.h"
#include "device/CommandProtocol.h"
#include "device/LoudspeakerSession.h"
#include "device/MyComboBox.h"
#include "profiles/SonaworksProfile.h"
#include "serial/TimeoutSerial.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>

class SoundProfileComponent;

// The row of one connected loudspeaker: its link, its state as last read or
// sent, and the controls through which the user works with it.
//
// Every operation runs on the thread that calls it (the message thread, or a
// thread holding the message-thread lock) and blocks it for its exchanges.
// Failures are logged and shown in asynchronous boxes; nothing is thrown.
class DeviceComponent : public juce::Component,
                        public juce::Button::Listener,
                        public juce::ComboBox::Listener,
                        public juce::TextEditor::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void deviceLinkStatusChanged (DeviceComponent* row) = 0;
        virtual void deviceProfileChanged (DeviceComponent* row) = 0;
        virtual void deviceMuteChanged (DeviceComponent* row) = 0;
        virtual void deviceFirmwareUpdate (DeviceComponent* row) = 0;
        // "Retry" on a row whose port could not be opened. Message thread.
        virtual void deviceRetryRequested (DeviceComponent*) {}
    };

    // Why a row's port could not be opened, for the failures that may go away
    // by themselves (a group or an access rule added, another program closed).
    enum class AccessProblem
    {
        none,
        permissionDenied,
        busy
    };

    DeviceComponent();
    ~DeviceComponent() override;

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Opens the port, waits the settle delay and runs the handshake; true when
    // the row is to be shown (also for a loudspeaker whose firmware is too old).
    // When the port cannot be opened for a reason that may go away, the row
    // shows that reason and a "Retry" button instead of its controls; with
    // `quiet` (a retry on the row's own) a failure to open again is neither
    // logged nor shown.
    bool connect (int settleDelayMs, bool quiet = false);
    AccessProblem getAccessProblem() const noexcept { return accessProblem; }
    bool hasAccessProblem() const noexcept { return accessProblem != AccessProblem::none; }
    // Whether another attempt to open the port may succeed now: the port's
    // permissions admit this user again, or (busy) always.
    bool mayHaveRegainedAccess() const;
    // Reads the four slot names ("NM") and adds them to comboBoxProfiles.
    bool request_profile_names (bool reportExceptionsInBox);
    // Reads the active slot ("PRFL") and selects it.
    bool request_current_profile();

    // Slot index -1 is "Factory EQ", 0 to 3 are slots 1 to 4.
    void switch_profile (int slot);
    void store_profile (int slot);
    void clear_all_profiles();
    // Asks for a new name of the selected slot, stores it and switches to it again.
    void rename_profile();

    void mute_dsp();
    void unmute_dsp();
    void zizozor_mode (bool on);
    void set_master (bool master);

    // The upload flow behind "Upload Profile".
    void upload_profile();
    // Reads a sound profile file into sonaworks_profiles and fills the chooser's profile box.
    void load_sonarworks_json (juce::String path, SoundProfileComponent* chooser);

    // The whole firmware update of this row, run on the message thread.
    void update_firmware();

    // True while an operation of this row waits in a modal loop (a dialog, a
    // progress window). The main window keeps a busy row alive, even when its
    // loudspeaker is unplugged meanwhile, until the operation has returned.
    bool isBusy() const noexcept { return busyOperations > 0; }

    VireoAudio_LookAndFeel lookAndFeel;
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<TimeoutSerial> serial;
    juce::String port_name;
    juce::String device_path;
    juce::StringArray profile_names;
    juce::OwnedArray<SonaworksProfile> sonaworks_profiles;
    int current_profile = -1;
    bool is_master = false;
    juce::String device_name{ "Calix 2" };
    bool fw_compatible = false;
    uint32_t min_fw_version = CommandProtocol::minimumFirmwareVersion;
    bool firmware_update_in_progress = false;
    bool renaming = false;

    juce::GroupComponent groupDevice;
    juce::TextEditor textEditorName;
    juce::TextButton textButtonMute;
    MyComboBox comboBoxProfiles;
    juce::ToggleButton toggleButtonLink;
    juce::TextButton textButtonUpload;
    juce::TextButton textButtonClearAllProfiles;
    juce::TextButton textButtonFootswitch;
    juce::TextButton textButtonUpdateFimware;
    // Shown instead of the controls while the port cannot be opened (null otherwise).
    std::unique_ptr<juce::Label> labelAccessProblem;
    std::unique_ptr<juce::TextButton> textButtonRetry;

private:
    struct BusyScope
    {
        explicit BusyScope (DeviceComponent& owner)
            : row (owner)
        {
            ++row.busyOperations;
        }
        ~BusyScope() { --row.busyOperations; }
        DeviceComponent& row;
    };

    int busyOperations = 0;
    AccessProblem accessProblem = AccessProblem::none;

    // Records why opening failed and, unless quiet, shows the result's box.
    // Only a failure that may go away keeps the row waiting for access.
    void handleOpenFailure (const LoudspeakerSession::Result& opened, bool quiet);
    void showAccessProblem (const juce::String& reason);
    void hideAccessProblem();
    void setControlsVisible (bool visible);
    void layOutAccessProblem();

    void rename_loudspeaker();
    void fillProfileBox();
    void showCurrentSlot (int slot);

    // The row's state as the operations take it.
    LoudspeakerSession::State operationState() const;
    // Shows the result's boxes, in order.
    void showNotices (const LoudspeakerSession::Result& result);

    // The link, or an unopened one (every exchange fails) for a row whose port never opened.
    TimeoutSerial& link();
    TimeoutSerial unopenedLink;

    // Enables or disables the list that holds all rows: the row's parent.
    void setListEnabled (bool enabled);
    void logAndWarn (const juce::String& title, const juce::String& prefix, const char* what);

    template <typename Callback>
    void notifyListeners (Callback&& callback)
    {
        const juce::Component::BailOutChecker checker (this);
        listeners.callChecked (checker, std::forward<Callback> (callback));
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceComponent)
};
