#include "base/Log.h"
#include "device/LoudspeakerOperations.h"
#include "gui/DeviceComponent.h"
#include "gui/Dialogs.h"
#include "serial/PortAccessAdvice.h"

#include <cerrno>
#include <unistd.h>

namespace
{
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
    if (accessProblem == AccessProblem::permissionDenied)
        return ::access (port_name.toRawUTF8(), R_OK | W_OK) == 0;
    return accessProblem == AccessProblem::busy;
}

void DeviceComponent::handleOpenFailure (const LoudspeakerSession::Result& opened, bool quiet)
{
    if (! quiet)
        Dialogs::get().showNotices (opened);

    // A port that is gone meanwhile is left to the scan, which removes the row.
    const auto problem = accessProblemFor (opened.failure);
    if (problem == AccessProblem::none || (quiet && problem == accessProblem))
        return;

    accessProblem = problem;
    printToLog ("Keeping the row of " + port_name + " until its port can be opened\n");
    showAccessProblem (PortAccessAdvice::shortReason (port_name, problem == AccessProblem::busy ? EBUSY : EACCES));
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
            if (self == nullptr)
                return;
            const bool show = self->connectionEnded (result, quiet);
            if (whenDone != nullptr)
                whenDone (show);
        },
        quiet);
}

void DeviceComponent::connectionStarted()
{
    connecting = true;
    if (! hasAccessProblem())
        groupDevice.setText ("Connecting...");
    updateEnablement();
}

bool DeviceComponent::connectionEnded (const Result& result, bool quiet)
{
    connecting = false;
    if (! hasAccessProblem())
        groupDevice.setText (is_master ? "Master" : "");

    const bool opened = result.failure != LoudspeakerSession::Failure::inUse
        && result.failure != LoudspeakerSession::Failure::permissionDenied
        && result.failure != LoudspeakerSession::Failure::missing
        && result.failure != LoudspeakerSession::Failure::openFailed;
    if (! opened)
    {
        handleOpenFailure (result, quiet);
        updateEnablement();
        return hasAccessProblem();
    }

    if (hasAccessProblem())
    {
        printToLog ("The port of " + port_name + " can be opened now\n");
        accessProblem = AccessProblem::none;
        hideAccessProblem();
    }

    const auto state = session->getState();
    showState (state);
    Dialogs::get().showNotices (result);
    updateEnablement();
    return result.succeeded;
}

void DeviceComponent::showState (const LoudspeakerSession::State& state)
{
    fw_compatible = state.compatible;
    profile_names = state.slotNames;
    device_name = state.name;
    textEditorName.setText (device_name, false);

    if (state.connected && ! state.compatible)
    {
        textEditorName.setEnabled (false);
        textButtonMute.setEnabled (false);
        comboBoxProfiles.setEnabled (false);
        toggleButtonLink.setEnabled (false);
        textButtonUpload.setEnabled (false);
        textButtonClearAllProfiles.setEnabled (false);
        textButtonFootswitch.setEnabled (false);
        return;
    }

    comboBoxProfiles.clear (juce::dontSendNotification);
    if (state.slotNames.size() == 4)
        fillProfileBox();

    if (state.currentSlot.has_value())
        showCurrentSlot (*state.currentSlot);
}

void DeviceComponent::fillProfileBox()
{
    comboBoxProfiles.addItem ("Factory EQ", 1);
    // The box takes no empty entries: an unnamed slot cannot be chosen.
    for (int i = 0; i < profile_names.size(); ++i)
        if (profile_names[i].isNotEmpty())
            comboBoxProfiles.addItem (profile_names[i], i + 2);

    // With every slot unnamed only "Factory EQ" is left: say how to name one.
    labelNoSlotNames.setVisible (comboBoxProfiles.getNumItems() == 1);
}

void DeviceComponent::showCurrentSlot (int slot)
{
    comboBoxProfiles.setSelectedId (itemIdOf (slot), juce::dontSendNotification);
    textButtonUpload.setEnabled (comboBoxProfiles.getSelectedId() != 1);
    current_profile = slot;
}
