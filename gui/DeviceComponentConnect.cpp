/*
 * Connects a device row to its loudspeaker session and mirrors the session's state in the row's
 * controls. connect marks the row as connecting and asks the session to open the port on its
 * worker. When that finishes, connectionEnded runs, but only if the row still exists. A permission
 * or busy failure becomes an access problem: the row stays in place and shows a short reason, and
 * a later successful open clears it. showWholeState records a full snapshot after connecting, and
 * showState applies only what differs from that snapshot.
 */
#include "base/Log.h"
#include "device/LoudspeakerOperations.h"
#include "gui/DeviceComponent.h"
#include "gui/Dialogs.h"
#include "serial/PortAccessAdvice.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace
{
// Only a denied permission and a port in use become access problems; a missing port and every
// other failure map to none, so handleOpenFailure records nothing for them.
DeviceComponent::AccessProblem accessProblemFor (LoudspeakerSession::Failure failure)
{
    switch (failure)
    {
        case LoudspeakerSession::Failure::permissionDenied:
            return DeviceComponent::AccessProblem::permissionDenied;
        case LoudspeakerSession::Failure::inUse:
            return DeviceComponent::AccessProblem::busy;
        default:
            return DeviceComponent::AccessProblem::none;
    }
}
} // namespace

bool DeviceComponent::mayHaveRegainedAccess() const
{
    // For a denied permission the system is asked whether the port is now readable and writable; a
    // busy port always counts as possibly free, so a retry is worth trying; no problem answers
    // false.
    if (accessProblem == AccessProblem::permissionDenied)
        return ::access (port.toRawUTF8(), R_OK | W_OK) == 0;
    return accessProblem == AccessProblem::busy;
}

void DeviceComponent::handleOpenFailure (const LoudspeakerSession::Result& opened, bool quiet)
{
    if (! quiet)
        Dialogs::get().showNotices (opened);

    // A port that is gone meanwhile is left to the scan, which removes the row.
    const auto problem = accessProblemFor (opened.failure);
    // A quiet retry that fails for the reason already recorded neither logs nor redraws it again;
    // a non-quiet attempt always refreshes the reason.
    if (problem == AccessProblem::none || (quiet && problem == accessProblem))
        return;

    accessProblem = problem;
    printToLog ("Keeping the row of " + port + " until its port can be opened\n");
    // The reason text is picked by errno value: EBUSY for a port in use, EACCES for a denied one.
    showAccessProblem (PortAccessAdvice::shortReason (port, problem == AccessProblem::busy ? EBUSY : EACCES));
}

void DeviceComponent::connect (int settleDelayMs, bool quiet, Connected whenDone)
{
    connectionStarted();

    // The port is opened on the session's worker; a retry that stays quiet
    // logs and warns nothing there either.
    getSession()->connect (
        settleDelayMs,
        [self = juce::Component::SafePointer<DeviceComponent> (this), quiet, whenDone = std::move (whenDone)] (const Result& result)
        {
            // The row may have been removed while the worker opened the port; the result is then
            // dropped and whenDone is not called.
            if (self == nullptr)
                return;
            const bool show = self->connectionEnded (result, quiet);
            // whenDone receives connectionEnded's answer: whether the access problem is kept after
            // a failed open, or whether the attempt succeeded otherwise.
            if (whenDone != nullptr)
                whenDone (show);
        },
        quiet);
}

void DeviceComponent::connectionStarted()
{
    // What the session holds while it connects is not the loudspeaker's yet:
    // the row keeps showing what it showed until the attempt has ended.
    shown.reset();
    // While an access problem is shown, the group text is left to it and not replaced by the
    // connecting text.
    connecting = true;
    if (! hasAccessProblem())
        groupDevice.setText ("Connecting...");
    updateEnablement();
}

bool DeviceComponent::connectionEnded (const Result& result, bool quiet)
{
    connecting = false;
    if (! hasAccessProblem())
        groupDevice.setText (master ? "Master" : "");

    // These four failures mean the port itself could not be opened; any other result, even a
    // failed one, means it opened and the session state is shown.
    const bool opened = result.failure != LoudspeakerSession::Failure::inUse
        && result.failure != LoudspeakerSession::Failure::permissionDenied
        && result.failure != LoudspeakerSession::Failure::missing
        && result.failure != LoudspeakerSession::Failure::openFailed;
    if (! opened)
    {
        handleOpenFailure (result, quiet);
        updateEnablement();
        // True when the row is kept with an access problem, false when there is none to keep.
        return hasAccessProblem();
    }

    // The port opened, so a problem recorded by an earlier attempt no longer holds.
    if (hasAccessProblem())
    {
        printToLog ("The port of " + port + " can be opened now\n");
        accessProblem = AccessProblem::none;
        hideAccessProblem();
    }

    showWholeState (session->getState());
    Dialogs::get().showNotices (result);
    updateEnablement();
    return result.succeeded;
}

void DeviceComponent::showWholeState (const State& state)
{
    // This snapshot is what showState compares later updates against.
    shown = state;
    showName (state.name);

    // An incompatible loudspeaker only gets its controls disabled; the profile box and slot are
    // left as they were.
    if (state.connected && ! state.compatible)
    {
        showIncompatible();
        return;
    }

    comboBoxProfiles.clear (juce::dontSendNotification);
    // The box is filled only with exactly four slot names; any other count leaves it empty.
    if (state.slotNames.size() == 4)
        fillProfileBox (state.slotNames);

    if (state.currentSlot.has_value())
        showCurrentSlot (*state.currentSlot);
}

void DeviceComponent::showState (const State& state)
{
    // Updates that arrive before the first full snapshot after a connect are dropped.
    if (! shown.has_value())
        return;

    // Stores the new state as the snapshot and keeps the previous one for the comparisons below.
    const auto before = std::exchange (*shown, state);
    if (state.connected && ! state.compatible)
        return;

    // While renaming, the editor keeps the text being typed.
    if (state.name != before.name && ! renaming)
        showName (state.name);
    // A box left empty (after a format) shows the slot again once the slots have names.
    const bool namesChanged = state.slotNames != before.slotNames;
    const bool boxWasEmpty = comboBoxProfiles.getSelectedId() == 0;
    if (namesChanged)
        showSlotNames (state.slotNames);
    if (state.currentSlot.has_value() && (state.currentSlot != before.currentSlot || (namesChanged && boxWasEmpty)))
        showCurrentSlot (*state.currentSlot);
    if (state.zizozor != before.zizozor)
        textButtonFootswitch.setToggleState (state.zizozor, juce::dontSendNotification);
}

void DeviceComponent::showName (const juce::String& name)
{
    textEditorName.setText (name, false);
}

void DeviceComponent::showIncompatible()
{
    textEditorName.setEnabled (false);
    textButtonMute.setEnabled (false);
    comboBoxProfiles.setEnabled (false);
    toggleButtonLink.setEnabled (false);
    textButtonUpload.setEnabled (false);
    textButtonClearAllProfiles.setEnabled (false);
    textButtonFootswitch.setEnabled (false);
}

void DeviceComponent::showSlotNames (const juce::StringArray& names)
{
    // The previous selection is restored only if its id is still in the box; a slot whose name
    // became empty has no item, and the box is left with nothing selected.
    const int selectedId = comboBoxProfiles.getSelectedId();
    comboBoxProfiles.clear (juce::dontSendNotification);
    if (names.size() == 4)
        fillProfileBox (names);
    if (comboBoxProfiles.indexOfItemId (selectedId) >= 0)
        comboBoxProfiles.setSelectedId (selectedId, juce::dontSendNotification);
}

void DeviceComponent::fillProfileBox (const juce::StringArray& names)
{
    // Item ids are 1 for the factory item and slot index plus 2 for slots, so slot 0 is id 2 and
    // slot 3 is id 5; no item gets id 0, which the box uses for no selection.
    comboBoxProfiles.addItem ("Factory EQ", 1);
    // The box takes no empty entries: an unnamed slot cannot be chosen.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            comboBoxProfiles.addItem (names[i], i + 2);

    // With every slot unnamed only "Factory EQ" is left: say how to name one.
    labelNoSlotNames.setVisible (comboBoxProfiles.getNumItems() == 1);
}

void DeviceComponent::showCurrentSlot (int slot)
{
    comboBoxProfiles.setSelectedId (itemIdOf (slot), juce::dontSendNotification);
    // Upload is enabled for any selection except the factory item, which cannot take a profile.
    textButtonUpload.setEnabled (comboBoxProfiles.getSelectedId() != 1);
}

void DeviceComponent::showMute (bool muted)
{
    // Kept so that slot switches and other commands can ask the loudspeaker to stay muted.
    mutedByUser = muted;
    textButtonMute.setToggleState (muted, juce::dontSendNotification);
}
