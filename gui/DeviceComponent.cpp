/*
 * Builds and runs one loudspeaker's row. The constructor creates and wires the controls, and a
 * LoudspeakerSession is made lazily and observed. runOnSession wraps each queued operation so the
 * row stays disabled until its completion updates it on the message thread. Button, combo box and
 * editor callbacks either start such operations or tell the row's listeners, and the
 * LoudspeakerList::Member overrides let a link group drive the same paths. When the port cannot be
 * opened, the controls are hidden and a lazily made label and Retry button take their place.
 */
#include "gui/DeviceComponent.h"

#include "base/Log.h"
#include "gui/Dialogs.h"

DeviceComponent::DeviceComponent (const juce::String& portName)
    : port (portName)
    , groupDevice ("groupDevice")
    , textEditorName ("textEditorName")
    , textButtonMute ("textButtonMute")
    , comboBoxProfiles ("comboBoxProfiles")
    , toggleButtonLink ("Link")
    , textButtonUpload ("textButtonUpload")
    , textButtonClearAllProfiles ("textButtonClearAllProfiles")
    , textButtonFootswitch ("textButtonFootswitch")
    , textButtonUpdateFirmware ("textButtonUpdateFirmware")
{
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (groupDevice);
    groupDevice.setText ({});
    groupDevice.setTextLabelPosition (juce::Justification::centredLeft);

    addAndMakeVisible (textEditorName);
    textEditorName.setMultiLine (false);
    textEditorName.setReturnKeyStartsNewLine (false);
    textEditorName.setReadOnly (false);
    textEditorName.setScrollbarsShown (true);
    textEditorName.setCaretVisible (false);
    textEditorName.setPopupMenuEnabled (true);
    textEditorName.setTooltip ("Name of loudspeaker. Type in a new name if you want to change it.");
    textEditorName.addListener (this);
    textEditorName.setText ({}, true);

    addAndMakeVisible (textButtonMute);
    textButtonMute.setButtonText ("M");
    textButtonMute.setTooltip ("Mute/unmute this loudspeaker");
    textButtonMute.addListener (this);

    addAndMakeVisible (comboBoxProfiles);
    comboBoxProfiles.setEditableText (false);
    comboBoxProfiles.setJustificationType (juce::Justification::centredLeft);
    comboBoxProfiles.setTextWhenNothingSelected ({});
    comboBoxProfiles.setTextWhenNoChoicesAvailable ("(no choices)");
    comboBoxProfiles.addListener (this);

    addAndMakeVisible (toggleButtonLink);
    // The ToggleButton's constructor used "Link" as both name and text; renaming it keeps that
    // text while giving it the member's name, which the loop below turns into its component ID.
    toggleButtonLink.setName ("toggleButtonLink");
    toggleButtonLink.addListener (this);

    addAndMakeVisible (textButtonUpload);
    textButtonUpload.setButtonText ("Upload Profile");
    textButtonUpload.addListener (this);

    addAndMakeVisible (textButtonClearAllProfiles);
    textButtonClearAllProfiles.setButtonText ("Clear All Profiles");
    textButtonClearAllProfiles.addListener (this);

    addAndMakeVisible (textButtonFootswitch);
    textButtonFootswitch.setButtonText ("Vivorud Mode");
    textButtonFootswitch.addListener (this);

    addAndMakeVisible (textButtonUpdateFirmware);
    textButtonUpdateFirmware.setButtonText ("Update FW");
    textButtonUpdateFirmware.addListener (this);

    labelNoSlotNames.setName ("labelNoSlotNames");
    labelNoSlotNames.setText ("No slot has a name yet: name one with \"trellis-cli rename-slot\" to upload into it.", juce::dontSendNotification);
    labelNoSlotNames.setFont (juce::Font (11.0f));
    labelNoSlotNames.setBorderSize ({});
    labelNoSlotNames.setInterceptsMouseClicks (false, false);
    addChildComponent (labelNoSlotNames);

    setSize (600, 400);

    // Mouse events of the name editor itself, not of its children, also reach this row.
    textEditorName.addMouseListener (this, false);
    comboBoxProfiles.owner = this;

    // Each control's component ID becomes its name, as set by the constructors above, so this must
    // come after toggleButtonLink is renamed.
    for (auto* control : std::initializer_list<juce::Component*>{ &groupDevice, &textEditorName, &textButtonMute, &comboBoxProfiles, &toggleButtonLink, &textButtonUpload, &textButtonClearAllProfiles, &textButtonFootswitch, &textButtonUpdateFirmware, &labelNoSlotNames })
        control->setComponentID (control->getName());
}

DeviceComponent::~DeviceComponent()
{
    // A progress window may still hold the session for a moment; it ends without the row.
    stopSession();
    // Removing the listener after stopping keeps a state change of the shared session, which may
    // outlive the row, from reaching the destroyed row.
    if (session != nullptr)
        session->removeListener (this);
    // The look-and-feel is a member, so it is detached before it is destroyed.
    setLookAndFeel (nullptr);
}

std::shared_ptr<LoudspeakerSession> DeviceComponent::getSession()
{
    // Made through setSession so the row is registered as the new session's listener.
    if (session == nullptr)
        setSession (std::make_shared<LoudspeakerSession> (port));
    return session;
}

void DeviceComponent::setSession (std::shared_ptr<LoudspeakerSession> sessionToShow)
{
    if (session != nullptr)
        session->removeListener (this);
    session = std::move (sessionToShow);
    // Clearing shown means nothing from this session is shown until a connection attempt has
    // ended.
    shown.reset();
    if (session != nullptr)
        session->addListener (this);
}

void DeviceComponent::sessionStateChanged (LoudspeakerSession& changed)
{
    // Before a connection attempt has ended there is nothing to show yet.
    if (&changed == session.get() && shown.has_value())
        showState (changed.getState());
}

juce::String DeviceComponent::getDisplayName() const
{
    // Without a session, a default-constructed State's name is returned.
    return session != nullptr ? session->getState().name : State().name;
}

bool DeviceComponent::isLinked() const
{
    return toggleButtonLink.getToggleState();
}

void DeviceComponent::stopSession()
{
    if (session != nullptr)
        session->stop();
}

void DeviceComponent::runOnSession (const Queue& queue, Then then)
{
    // The count rises before queuing, so isBusy is true and the row is disabled while the
    // operation waits; each completion lowers it once.
    ++pendingOperations;
    updateEnablement();

    // The completion holds a SafePointer, so a row deleted meanwhile ignores it. Otherwise `then`
    // runs first, then the state is shown, the result's notices appear and enablement is
    // recomputed.
    queue (*getSession(), [self = juce::Component::SafePointer<DeviceComponent> (this), then = std::move (then)] (const Result& result)
           {
               if (self == nullptr)
                   return;

               // Lowered before `then`, so inside it isBusy no longer counts this operation.
               --self->pendingOperations;
               if (then != nullptr)
                   then (result);
               if (self == nullptr) // a listener removed the row
                   return;
               self->showState (self->session->getState());
               Dialogs::get().showNotices (result);
               self->updateEnablement(); });
}

// A row with an access problem stays enabled even while busy, so its Retry button can still be
// clicked.
void DeviceComponent::updateEnablement()
{
    // Only this row waits for its loudspeaker; every other row stays live.
    setEnabled (! isBusy() || hasAccessProblem());
}

void DeviceComponent::mouseUp (const juce::MouseEvent&) {}

void DeviceComponent::paint (juce::Graphics& g)
{
    g.fillAll (VireoAudio_LookAndFeel::background());
}

void DeviceComponent::resized()
{
    const int w = getWidth();

    groupDevice.setBounds (0, 0, w, 136);
    textEditorName.setBounds (24, 24, w - 84, 24);
    textButtonMute.setBounds (w - 48, 24, 24, 24);
    comboBoxProfiles.setBounds (24, 60, w - 84, 24);
    labelNoSlotNames.setBounds (24, 84, w - 84, 12);

    // In the wide layout the buttons are 150 px wide and 162 apart, the last ending at w - 60.
    // Narrower rows use five columns of q = w / 5, whose last also ends at w - 60, since (w - q -
    // 48) + (q - 12) = w - 60.
    if (w >= 972)
    {
        toggleButtonLink.setBounds (24, 96, 150, 24);
        textButtonFootswitch.setBounds (w - 696, 96, 150, 24);
        textButtonUpload.setBounds (w - 534, 96, 150, 24);
        textButtonClearAllProfiles.setBounds (w - 372, 96, 150, 24);
        textButtonUpdateFirmware.setBounds (w - 210, 96, 150, 24);
    }
    else
    {
        const int q = w / 5;
        toggleButtonLink.setBounds (24, 96, q - 12, 24);
        textButtonFootswitch.setBounds (w - 4 * q - 48, 96, q - 12, 24);
        textButtonUpload.setBounds (w - 3 * q - 48, 96, q - 12, 24);
        textButtonClearAllProfiles.setBounds (w - 2 * q - 48, 96, q - 12, 24);
        textButtonUpdateFirmware.setBounds (w - q - 48, 96, q - 12, 24);
    }

    // Keeps the access-problem label and Retry button in step with the new width.
    layOutAccessProblem();
}

void DeviceComponent::addListener (Listener* listener)
{
    listeners.add (listener);
}

void DeviceComponent::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void DeviceComponent::buttonClicked (juce::Button* button)
{
    if (button == &textButtonMute)
    {
        // The button shows the new mute at once, but listeners hear of it only through
        // reportChange, once the loudspeaker has taken it.
        const bool wasMuted = mutedByUser;
        showMute (! wasMuted);
        const auto reportChange = [this]
        { notifyListeners ([this] (Listener& l)
                           { l.deviceMuteChanged (this); }); };
        if (wasMuted)
            unmute_dsp (reportChange);
        else
            mute_dsp (reportChange);
    }
    else if (button == &toggleButtonLink)
    {
        notifyListeners ([this] (Listener& l)
                         { l.deviceLinkStatusChanged (this); });
    }
    else if (button == &textButtonUpload)
    {
        upload_profile();
    }
    else if (button == &textButtonClearAllProfiles)
    {
        clear_all_profiles();
    }
    else if (button == &textButtonFootswitch)
    {
        // The toggle state is flipped here without notification, and the new value is what
        // zizozor_mode receives.
        const bool on = ! textButtonFootswitch.getToggleState();
        textButtonFootswitch.setToggleState (on, juce::dontSendNotification);
        zizozor_mode (on);
    }
    else if (button == &textButtonUpdateFirmware)
    {
        notifyListeners ([this] (Listener& l)
                         { l.deviceFirmwareUpdate (this); });
    }
    else if (button == textButtonRetry.get())
    {
        // textButtonRetry is null unless an access problem is shown, so this branch only matches a
        // live Retry button.
        notifyListeners ([this] (Listener& l)
                         { l.deviceRetryRequested (this); });
    }
}

void DeviceComponent::showAccessProblem (const juce::String& reason)
{
    if (labelAccessProblem == nullptr)
    {
        // Made on the first call only; later calls just replace the text, so repeated failures
        // reuse one label and button.
        labelAccessProblem = std::make_unique<juce::Label> ("labelAccessProblem");
        labelAccessProblem->setJustificationType (juce::Justification::topLeft);
        labelAccessProblem->setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (*labelAccessProblem);

        textButtonRetry = std::make_unique<juce::TextButton> ("textButtonRetry");
        textButtonRetry->setButtonText ("Retry");
        textButtonRetry->setTooltip ("Try again to open this loudspeaker's port");
        textButtonRetry->addListener (this);
        addAndMakeVisible (*textButtonRetry);

        labelAccessProblem->setComponentID (labelAccessProblem->getName());
        textButtonRetry->setComponentID (textButtonRetry->getName());
    }

    labelAccessProblem->setText (reason, juce::dontSendNotification);
    // The port fills the group's title, since no loudspeaker name is shown.
    groupDevice.setText (port);
    setControlsVisible (false);
    layOutAccessProblem();
}

void DeviceComponent::hideAccessProblem()
{
    // Destroying the label and button also removes them from the row, and afterwards
    // layOutAccessProblem does nothing.
    labelAccessProblem.reset();
    textButtonRetry.reset();
    groupDevice.setText ({});
    setControlsVisible (true);
}

void DeviceComponent::setControlsVisible (bool visible)
{
    // The group frame and the no-slot-names label are left as they are.
    for (auto* control : std::initializer_list<juce::Component*>{ &textEditorName, &textButtonMute, &comboBoxProfiles, &toggleButtonLink, &textButtonUpload, &textButtonClearAllProfiles, &textButtonFootswitch, &textButtonUpdateFirmware })
        control->setVisible (visible);
}

void DeviceComponent::layOutAccessProblem()
{
    if (labelAccessProblem == nullptr)
        return;

    const int w = getWidth();
    labelAccessProblem->setBounds (20, 24, w - 44, 64);
    // Retry takes the place that Update FW has in the wide layout.
    textButtonRetry->setBounds (w - 210, 96, 150, 24);
}

void DeviceComponent::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox == &comboBoxProfiles)
        slotChosen ({});
}

void DeviceComponent::slotChosen (std::function<void()> taken)
{
    printToLog ("DeviceComponent::comboBoxChanged()\n");

    // Upload is disabled only while item 1, Factory EQ, is selected, and enabled for any other
    // selection, including none.
    textButtonUpload.setEnabled (comboBoxProfiles.getSelectedId() != 1);

    // With nothing selected (the box was just cleared) there is no slot to switch to.
    const auto slot = currentSlot();
    if (! slot.has_value())
        return;

    // `taken` runs before the listeners hear of the switch, and both wait until the loudspeaker
    // has taken it.
    switch_profile (*slot, [this, taken = std::move (taken)]
                    {
                        if (taken != nullptr)
                            taken();
                        notifyListeners ([this] (Listener& l)
                                         { l.deviceProfileChanged (this); }); });
}

std::optional<int> DeviceComponent::slotOf (int itemId)
{
    // Item 0 means nothing is selected; other ids map back by subtracting two, so 1 gives -1
    // (Factory EQ) and 5 gives slot 3, the inverse of itemIdOf.
    if (itemId == 0)
        return std::nullopt;
    return itemId - 2;
}

std::optional<int> DeviceComponent::currentSlot() const
{
    return slotOf (comboBoxProfiles.getSelectedId());
}

void DeviceComponent::switchSlot (int slot, std::function<void()> taken)
{
    // As a box set to the entry it shows already: nothing happens.
    if (currentSlot() == slot)
        return;

    // Set without notification, so comboBoxChanged does not also run, and slotChosen is called
    // directly to pass `taken`. When the box already shows the slot, `taken` never runs.
    comboBoxProfiles.setSelectedId (itemIdOf (slot), juce::dontSendNotification);
    slotChosen (std::move (taken));
}

void DeviceComponent::switchToCurrentSlot()
{
    // A state without a current slot falls back to -1, Factory EQ.
    switch_profile (getSession()->getState().currentSlot.value_or (-1));
}

void DeviceComponent::setMuted (bool muted, std::function<void()> taken)
{
    // The button shows the request before the loudspeaker answers.
    showMute (muted);
    if (muted)
        mute_dsp (std::move (taken));
    else
        unmute_dsp (std::move (taken));
}

void DeviceComponent::setZizozor (bool on)
{
    zizozor_mode (on);
}

void DeviceComponent::setLinkRole (LoudspeakerList::LinkRole role)
{
    // The toggle is set without notification, so no deviceLinkStatusChanged comes back. Followers
    // get the five controls disabled and unlinked rows get them enabled, while a master's come
    // from set_master.
    set_master (role == LoudspeakerList::LinkRole::master);
    toggleButtonLink.setToggleState (role != LoudspeakerList::LinkRole::unlinked, juce::dontSendNotification);
    if (role != LoudspeakerList::LinkRole::master)
        setFollowerControlsEnabled (role == LoudspeakerList::LinkRole::unlinked);
}

void DeviceComponent::setFollowerControlsEnabled (bool enabled)
{
    comboBoxProfiles.setEnabled (enabled);
    textButtonMute.setEnabled (enabled);
    textButtonUpload.setEnabled (enabled);
    textButtonClearAllProfiles.setEnabled (enabled);
    textButtonFootswitch.setEnabled (enabled);
}

void DeviceComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &textEditorName)
        rename_loudspeaker();
}

// Renames only when the text differs from the shown name, so leaving the field unchanged starts
// nothing.
void DeviceComponent::textEditorFocusLost (juce::TextEditor& editor)
{
    // The Yes/No box of a renaming takes the focus too; `renaming` keeps that
    // from starting a second one.
    if (&editor == &textEditorName && textEditorName.getText() != getDisplayName() && ! renaming)
        rename_loudspeaker();
}

// For a master, the profile box and mute end up enabled and upload, clear and footswitch disabled.
// Otherwise only those three are enabled again, and the profile box and mute keep what setLinkRole
// gave them.
void DeviceComponent::set_master (bool isMaster)
{
    if (isMaster)
    {
        groupDevice.setText ("Master");
        comboBoxProfiles.setEnabled (true);
        textButtonMute.setEnabled (true);
        textButtonUpload.setEnabled (true);
        textButtonClearAllProfiles.setEnabled (true);
        textButtonFootswitch.setEnabled (true);
        textButtonUpload.setEnabled (false);
        textButtonClearAllProfiles.setEnabled (false);
        textButtonFootswitch.setEnabled (false);
    }
    else
    {
        groupDevice.setText ({});
        textButtonUpload.setEnabled (true);
        textButtonClearAllProfiles.setEnabled (true);
        textButtonFootswitch.setEnabled (true);
    }

    master = isMaster;
}
