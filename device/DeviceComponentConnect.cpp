/*
 * Opens a row's port, runs the handshake and copies the resulting LoudspeakerSession::State back
 * into the row's fields and controls. It also reads the slot names and the active slot on request.
 * Each operation builds its state with operationState, lets LoudspeakerOperations work on that
 * copy, takes back the fields it changed and shows the result's notices. Open failures that may go
 * away by themselves are recorded in accessProblem and keep the row showing a reason. A later
 * connect that succeeds clears that reason.
 */
#include "app/Dialogs.h"
#include "app/Log.h"
#include "device/DeviceComponent.h"
#include "device/LoudspeakerOperations.h"
#include "serial/PortAccessAdvice.h"

#include <cerrno>
#include <unistd.h>

namespace
{
DeviceComponent::AccessProblem accessProblemFor (LoudspeakerSession::Failure failure)
{
    // Only a permission failure and a port in use map to a problem that keeps the row. Every other
    // failure maps to none.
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
    // Checks the current permissions of the port path for both reading and writing. A busy port
    // always counts as worth another try.
    if (accessProblem == AccessProblem::permissionDenied)
        return ::access (port_name.toRawUTF8(), R_OK | W_OK) == 0;
    return accessProblem == AccessProblem::busy;
}

void DeviceComponent::handleOpenFailure (const LoudspeakerSession::Result& opened, bool quiet)
{
    if (! quiet)
        showNotices (opened);

    // A port that is gone meanwhile is left to the scan, which removes the row.
    const auto problem = accessProblemFor (opened.failure);
    // A quiet retry that fails for the same reason as before returns here, so nothing is logged
    // again and the reason shown stays as it is. A quiet retry that fails for a different reason
    // still updates it.
    if (problem == AccessProblem::none || (quiet && problem == accessProblem))
        return;

    accessProblem = problem;
    printToLog ("Keeping the row of " + port_name + " until its port can be opened\n");
    showAccessProblem (PortAccessAdvice::shortReason (port_name, problem == AccessProblem::busy ? EBUSY : EACCES));
}

bool DeviceComponent::connect (int settleDelayMs, bool quiet)
{
    if (serial == nullptr)
    {
        // Used when the row has no link yet; serial is handed over to be filled. A non-quiet
        // failure has its notices shown by handleOpenFailure.
        const auto opened = LoudspeakerOperations::open (port_name, serial, quiet);
        if (! opened.succeeded)
        {
            handleOpenFailure (opened, quiet);
            return false;
        }

        if (hasAccessProblem())
        {
            printToLog ("The port of " + port_name + " can be opened now\n");
            accessProblem = AccessProblem::none;
            hideAccessProblem();
        }
    }
    else
    {
        // A row that already has a link reopens it. Such a failure is logged and warned about even
        // with quiet.
        try
        {
            serial->open (port_name.toStdString(), LoudspeakerSession::baudRate);
        }
        catch (const std::exception& e)
        {
            logAndWarn ("Opening device", "Opening device failed with error: ", e.what());
            return false;
        }
    }

    if (settleDelayMs > 0)
        juce::Thread::sleep (settleDelayMs);

    auto state = operationState();
    // Cleared so that the only slot shown afterwards is one the handshake read.
    state.currentSlot.reset();
    // The pause callback always returns true, so the handshake is never cut short by it.
    const auto result = LoudspeakerOperations::handshake (*serial, state, [] (int ms)
                                                          {
                                                              juce::Thread::sleep (ms);
                                                              return true; });
    fw_compatible = state.compatible;
    profile_names = state.slotNames;

    // Firmware too old: the name is shown, several controls are disabled, and true keeps the row
    // visible. textButtonUpdateFimware is not among the disabled controls.
    if (state.connected && ! state.compatible)
    {
        device_name = state.name;
        textEditorName.setText (device_name, false);
        showNotices (result);
        textEditorName.setEnabled (false);
        textButtonMute.setEnabled (false);
        comboBoxProfiles.setEnabled (false);
        toggleButtonLink.setEnabled (false);
        textButtonUpload.setEnabled (false);
        textButtonClearAllProfiles.setEnabled (false);
        textButtonFootswitch.setEnabled (false);
        return true;
    }

    device_name = state.name;
    textEditorName.setText (device_name, false);

    // The box is filled only when all four names came back.
    if (state.slotNames.size() == 4)
        fillProfileBox();

    if (state.currentSlot.has_value())
        showCurrentSlot (*state.currentSlot);

    showNotices (result);
    return result.succeeded;
}

bool DeviceComponent::request_profile_names (bool reportExceptionsInBox)
{
    auto state = operationState();
    auto result = LoudspeakerOperations::resultFor (LoudspeakerSession::Operation::format);
    const bool read = LoudspeakerOperations::readSlotNames (link(), state, result, reportExceptionsInBox);
    profile_names = state.slotNames;
    showNotices (result);

    if (read)
        fillProfileBox();
    return read;
}

void DeviceComponent::fillProfileBox()
{
    // Item ids: "Factory EQ" is 1 and slot i is i + 2, so slot 0 is id 2 and slot 3 is id 5.
    comboBoxProfiles.addItem ("Factory EQ", 1);
    // The box takes no empty entries: an unnamed slot cannot be chosen.
    for (int i = 0; i < profile_names.size(); ++i)
        if (profile_names[i].isNotEmpty())
            comboBoxProfiles.addItem (profile_names[i], i + 2);
}

bool DeviceComponent::request_current_profile()
{
    auto state = operationState();
    state.currentSlot.reset();
    auto result = LoudspeakerOperations::resultFor (LoudspeakerSession::Operation::connect);
    const bool read = LoudspeakerOperations::readCurrentSlot (link(), state, result);
    showNotices (result);

    if (state.currentSlot.has_value())
        showCurrentSlot (*state.currentSlot);
    return read;
}

void DeviceComponent::showCurrentSlot (int slot)
{
    // Slot -1 gives id 1 ("Factory EQ"), which disables upload; slot 2 gives id 4.
    comboBoxProfiles.setSelectedId (slot + 2, juce::dontSendNotification);
    textButtonUpload.setEnabled (comboBoxProfiles.getSelectedId() != 1);
    current_profile = slot;
}

LoudspeakerSession::State DeviceComponent::operationState() const
{
    LoudspeakerSession::State state;
    state.port = port_name;
    state.name = device_name;
    state.compatible = fw_compatible;
    state.slotNames = profile_names;
    // current_profile -1 is passed on as Factory EQ, a value and not an empty optional, so callers
    // that want a fresh reading reset currentSlot themselves.
    state.currentSlot = current_profile;
    state.muted = textButtonMute.getToggleState();
    state.zizozor = textButtonFootswitch.getToggleState();
    return state;
}

void DeviceComponent::showNotices (const LoudspeakerSession::Result& result)
{
    for (const auto& notice : result.notices)
        Dialogs::get().showMessageAsync (notice.warning ? Dialogs::Icon::warning : Dialogs::Icon::info, notice.title, notice.text);
}
