#include "app/Log.h"
#include "device/CommandProtocol.h"
#include "device/DeviceComponent.h"

void DeviceComponent::mute_dsp()
{
    try
    {
        CommandProtocol::plainExchange (link(), CommandProtocol::commandLine ("MT"));
    }
    catch (const std::exception& e)
    {
        logAndWarn ("Uploading profile", "Muting DSP failed with error: ", e.what());
    }
}

void DeviceComponent::unmute_dsp()
{
    try
    {
        CommandProtocol::plainExchange (link(), CommandProtocol::commandLine ("UMT"));
    }
    catch (const std::exception& e)
    {
        logAndWarn ("Uploading profile", "Unmuting DSP failed with error: ", e.what());
    }
}

void DeviceComponent::zizozor_mode (bool on)
{
    setListEnabled (false);

    mute_dsp();

    try
    {
        CommandProtocol::plainExchange (link(), CommandProtocol::commandLine ("FOOT", on ? 1 : 0));
    }
    catch (const boost::system::system_error& e)
    {
        logAndWarn ("Switching to Zizozor", "Switchingto Zizozor Mode failed with error: ", e.what());
        setListEnabled (true);
        return;
    }
    catch (const timeout_exception& e)
    {
        logAndWarn ("Switching to Zizozor", "Switching Zizozor Mode failed with error: ", e.what());
        setListEnabled (true);
        return;
    }

    // The protocol's exchange has already waited the 500 ms the loudspeaker needs after "FOOT".
    // A loudspeaker the user has muted stays muted, as its button shows.
    if (! textButtonMute.getToggleState())
        unmute_dsp();

    textButtonFootswitch.setToggleState (on, juce::dontSendNotification);
    setListEnabled (true);
}
