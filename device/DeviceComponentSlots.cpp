#include "app/Dialogs.h"
#include "app/Log.h"
#include "app/TextInputComponent.h"
#include "device/CommandProtocol.h"
#include "device/DeviceComponent.h"

void DeviceComponent::switch_profile (int slot)
{
    printToLog ("DeviceComponent::switch_profile(" + juce::String (slot) + ")\n");
    setListEnabled (false);

    mute_dsp();

    try
    {
        CommandProtocol::plainExchange (link(), CommandProtocol::commandLine ("RD", slot));
    }
    catch (const boost::system::system_error& e)
    {
        logAndWarn ("Switching profile", "Switching profile failed with error: ", e.what());
        setListEnabled (true);
        return;
    }
    catch (const timeout_exception& e)
    {
        logAndWarn ("Switching profile", "Switching profile file failed with error: ", e.what());
        setListEnabled (true);
        return;
    }

    // The protocol's exchange has already waited the 500 ms the loudspeaker needs after "RD".
    current_profile = slot;

    // A loudspeaker the user has muted stays muted, as its button shows.
    if (! textButtonMute.getToggleState())
        unmute_dsp();

    setListEnabled (true);
}

void DeviceComponent::store_profile (int slot)
{
    try
    {
        exchangeLogged (CommandProtocol::storeLineOfBytes (slot, bytesToSend (comboBoxProfiles.getText())));
    }
    catch (const boost::system::system_error& e)
    {
        logAndWarn ("Storing profile", "Storing profile failed with error: ", e.what());
    }
    catch (const timeout_exception& e)
    {
        logAndWarn ("Uploading profile", "Storing profile failed with error: ", e.what());
    }
}

void DeviceComponent::clear_all_profiles()
{
    const BusyScope busy (*this);
    if (! Dialogs::get().confirmOkCancel ("Format Memory",
                                          "This operation will clear all profiles on your loudspeaker. Are you sure you want to continue?"))
        return;

    printToLog ("Clearing all profiles");
    setListEnabled (false);

    try
    {
        CommandProtocol::plainExchange (link(), CommandProtocol::commandLine ("FRMT"));
        comboBoxProfiles.clear (juce::sendNotificationAsync);
        request_profile_names (true);
        Dialogs::get().showMessageAsync (Dialogs::Icon::info, "Formatting", "Format complete. Please reboot the loudspeaker.");
    }
    catch (const std::exception& e)
    {
        logAndWarn ("Format", "Formatting failed with error: ", e.what());
    }

    setListEnabled (true);
}

void DeviceComponent::rename_loudspeaker()
{
    const BusyScope busy (*this);
    if (renaming)
        return;

    renaming = true;

    if (! Dialogs::get().confirmYesNo ("Changing loudpseaker name", "Are you sure that you want to change the loudspeaker name?"))
    {
        textEditorName.setText (device_name, false);
        renaming = false;
        return;
    }

    printToLog ("Renaming loudspeaker ");
    printToLog (textEditorName.getText() + "\n");
    device_name = textEditorName.getText();

    try
    {
        const auto reply = exchangeLogged (CommandProtocol::renameLineOfBytes (bytesToSend (device_name)));
        if (CommandProtocol::isErrorLine (reply))
            Dialogs::get().showMessageAsync (Dialogs::Icon::warning,
                                             "Storing loudspeaker name",
                                             CommandProtocol::toLogText (reply));
    }
    catch (const std::exception& e)
    {
        logAndWarn ("Storing loudspeaker name", "Storing loudspeaker name failed with error: ", e.what());
    }

    renaming = false;
}

void DeviceComponent::rename_profile()
{
    const BusyScope busy (*this);
    // Only a named slot can be renamed: "Factory EQ" and an empty selection
    // have no place in profile_names.
    const int selectedId = comboBoxProfiles.getSelectedId();
    const int index = selectedId - 2;
    if (! juce::isPositiveAndBelow (index, profile_names.size()))
        return;

    const auto entered = TextInputComponent::askForText ("Rename Profile",
                                                         "Rename the current profile:",
                                                         comboBoxProfiles.getText(),
                                                         this);
    if (! entered.has_value())
        return;

    const auto newName = *entered;
    printToLog ("Renaming profile\n");
    printToLog (newName);

    profile_names.set (index, newName);

    // The asynchronous notification switches the loudspeaker to the slot again
    // once the name is stored.
    comboBoxProfiles.clear (juce::sendNotificationAsync);
    fillProfileBox();
    comboBoxProfiles.setSelectedId (selectedId, juce::dontSendNotification);
    store_profile (index);
}
