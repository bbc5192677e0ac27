#pragma once

#include "device/LoudspeakerList.h"
#include "device/LoudspeakerSession.h"
#include "gui/MyComboBox.h"
#include "gui/VireoAudio_LookAndFeel.h"
#include "profiles/SonaworksProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class SoundProfileComponent;

// The row of one loudspeaker: a view of its LoudspeakerSession, which owns the
// link, runs every exchange on its own worker thread and keeps the
// loudspeaker's State. The row shows that State (showState, on every change
// the session announces) and keeps only what belongs to the user's work with
// it: the mute the user chose, the link role, a renaming or firmware update in
// progress, the operations it waits for.
//
// Every function here is called on the message thread and returns at once: a
// modal flow (file chooser, confirmation, prompt, profile chooser) finishes
// first, then the operation is queued on the session with explicit arguments.
// While it runs, this row's controls are disabled; its completion, on the
// message thread, updates the row, shows the result's boxes and tells the
// listeners. Nothing is thrown.
//
// Each control has a component ID (its member's name), so that tests find what
// the row shows.
class DeviceComponent : public juce::Component,
                        public LoudspeakerList::Member,
                        public juce::Button::Listener,
                        public juce::ComboBox::Listener,
                        public juce::TextEditor::Listener,
                        private LoudspeakerSession::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // All on the message thread. Profile and mute changes are reported once
        // the loudspeaker has taken them.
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

    // The row of the loudspeaker at `portName`.
    explicit DeviceComponent (const juce::String& portName = {});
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

    const juce::String& getPortName() const noexcept { return port; }
    // The loudspeaker's name as its session last read or stored it.
    juce::String getDisplayName() const;
    // Whether the user has switched Link on.
    bool isLinked() const;

    // Called on the message thread when a connection attempt has ended: whether
    // the row is to be shown (also for a loudspeaker whose firmware is too old,
    // and for a port that waits for access).
    using Connected = std::function<void (bool show)>;

    // Queues opening the port, the settle delay and the handshake on the
    // session; the row shows "Connecting..." meanwhile. When the port cannot be
    // opened for a reason that may go away, the row shows that reason and a
    // "Retry" button instead of its controls; with `quiet` (a retry on the
    // row's own) a failure to open again is neither logged nor shown.
    void connect (int settleDelayMs, bool quiet = false, Connected connected = {});
    bool isConnecting() const noexcept override { return connecting; }
    AccessProblem getAccessProblem() const noexcept { return accessProblem; }
    bool hasAccessProblem() const noexcept override { return accessProblem != AccessProblem::none; }
    // Whether another attempt to open the port may succeed now: the port's
    // permissions admit this user again, or (busy) always.
    bool mayHaveRegainedAccess() const override;

    // LoudspeakerList::Member: connect's two halves, for a session the list connects.
    void connectionStarted() override;
    bool connectionEnded (const LoudspeakerSession::Result& result, bool quiet) override;
    bool isUpdatingFirmware() const override { return firmwareUpdateInProgress; }
    // The mute the user (or the link group) chose, as the mute button shows it:
    // it follows what the loudspeaker took from mute and unmute. A failure that
    // leaves the loudspeaker muted, or measurement mode, does not change it, so
    // the next switch unmutes or not as before.
    bool isMuted() const override { return mutedByUser; }
    // The slot the profile box shows: the loudspeaker's current slot, or the
    // one just chosen while the loudspeaker takes it; none after the box was cleared.
    std::optional<int> currentSlot() const override;
    void switchSlot (int slot, std::function<void()> taken = {}) override;
    void switchToCurrentSlot() override;
    void setMuted (bool muted, std::function<void()> taken = {}) override;
    void setZizozor (bool on) override;
    void setLinkRole (LoudspeakerList::LinkRole role) override;

    // Slot index -1 is "Factory EQ", 0 to 3 are slots 1 to 4.
    // `afterwards` runs once the loudspeaker has taken the change (message thread).
    void switch_profile (int slot, std::function<void()> afterwards = {});
    // Stores the slot under the profile box's text.
    void store_profile (int slot);
    void clear_all_profiles();
    // Asks for a new name of the selected slot, stores it and switches to it again.
    void rename_profile();

    void mute_dsp (std::function<void()> afterwards = {});
    void unmute_dsp (std::function<void()> afterwards = {});
    void zizozor_mode (bool on);
    void set_master (bool master);

    // The upload flow behind "Upload Profile".
    void upload_profile();
    // Reads a sound profile file into the profiles read and fills the chooser's profile box.
    void load_sonarworks_json (juce::String path, SoundProfileComponent* chooser);
    // The profiles of the sound profile file read last, which the chooser offers.
    const juce::OwnedArray<SonaworksProfile>& getProfilesRead() const noexcept { return profilesRead; }

    // The whole firmware update of this row: the choices on the message thread,
    // then avrdude on the session's worker. `progress` (0 to 1, parsed from
    // avrdude's output) is called on the session's worker thread; `finished` on
    // the message thread, once, also when the user stops early or the row goes
    // away meanwhile.
    void update_firmware (LoudspeakerSession::Progress progress = {}, std::function<void()> finished = {});

    // True while an operation of this row is queued or running, or while it connects.
    bool isBusy() const noexcept override { return pendingOperations > 0 || connecting; }

    // Ends the session: what is queued is dropped and an exchange in flight ends
    // with the port error. For a loudspeaker that went away, and at shutdown.
    void stopSession();

    // The session, made on first use for the row's port unless one was given.
    std::shared_ptr<LoudspeakerSession> getSession();
    void setSession (std::shared_ptr<LoudspeakerSession> sessionToShow);

private:
    using Result = LoudspeakerSession::Result;
    using State = LoudspeakerSession::State;
    using Queue = std::function<void (LoudspeakerSession&, LoudspeakerSession::Completion)>;
    using Then = std::function<void (const Result&)>;

    // LoudspeakerSession::Listener, on the message thread.
    void sessionStateChanged (LoudspeakerSession& changed) override;

    // Shows what changed in the state since it was last shown; the whole
    // state after a connection attempt.
    void showState (const State& state);
    void showWholeState (const State& state);
    void showName (const juce::String& name);
    void showIncompatible();
    // Refills the profile box with the named slots, keeping its selection.
    void showSlotNames (const juce::StringArray& names);
    void fillProfileBox (const juce::StringArray& names);
    // The slot names as last shown: none before a connection attempt has ended.
    juce::StringArray shownSlotNames() const { return shown.has_value() ? shown->slotNames : juce::StringArray(); }
    void showCurrentSlot (int slot);
    void showMute (bool muted);

    // Queues an operation: the row's controls are disabled until its completion,
    // which shows the result's boxes after `then` has updated the row.
    void runOnSession (const Queue& queue, Then then = {});
    void updateEnablement();

    // Records why opening failed and, unless quiet, shows the result's box.
    // Only a failure that may go away keeps the row waiting for access.
    void handleOpenFailure (const LoudspeakerSession::Result& opened, bool quiet);
    void showAccessProblem (const juce::String& reason);
    void hideAccessProblem();
    void setControlsVisible (bool visible);
    void layOutAccessProblem();

    // The completion of mute_dsp and unmute_dsp.
    Then showMuteTaken (bool muted, std::function<void()> afterwards);

    // The profile box's item ids: 1 "Factory EQ" (slot -1), 2 to 5 slots 0 to 3, 0 nothing.
    static int itemIdOf (int slot) { return slot + 2; }
    static std::optional<int> slotOf (int itemId);

    // What choosing an entry of the profile box does: the loudspeaker switches to
    // it, and once it has, `taken` runs and the listeners hear of it.
    void slotChosen (std::function<void()> taken);
    // The five controls a follower takes from its master.
    void setFollowerControlsEnabled (bool enabled);

    void rename_loudspeaker();

    template <typename Callback>
    void notifyListeners (Callback&& callback)
    {
        const juce::Component::BailOutChecker checker (this);
        listeners.callChecked (checker, std::forward<Callback> (callback));
    }

    VireoAudio_LookAndFeel lookAndFeel;
    juce::ListenerList<Listener> listeners;
    const juce::String port;
    std::shared_ptr<LoudspeakerSession> session;
    // The state as last shown; empty while a connection attempt runs, and
    // until one has ended.
    std::optional<State> shown;
    juce::OwnedArray<SonaworksProfile> profilesRead;

    bool mutedByUser = false;
    bool master = false;
    bool firmwareUpdateInProgress = false;
    // From the renaming's question until the name is stored.
    bool renaming = false;
    int pendingOperations = 0;
    bool connecting = false;
    AccessProblem accessProblem = AccessProblem::none;

    juce::GroupComponent groupDevice;
    juce::TextEditor textEditorName;
    juce::TextButton textButtonMute;
    MyComboBox comboBoxProfiles;
    juce::ToggleButton toggleButtonLink;
    juce::TextButton textButtonUpload;
    juce::TextButton textButtonClearAllProfiles;
    juce::TextButton textButtonFootswitch;
    juce::TextButton textButtonUpdateFirmware;
    // Under the slot box while no slot has a name, so none can take an upload.
    juce::Label labelNoSlotNames;
    // Shown instead of the controls while the port cannot be opened (null otherwise).
    std::unique_ptr<juce::Label> labelAccessProblem;
    std::unique_ptr<juce::TextButton> textButtonRetry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceComponent)
};
