#include "device/DeviceComponent.h"
#include "device/LoudspeakerOperations.h"

void DeviceComponent::mute_dsp()
{
    auto state = operationState();
    showNotices (LoudspeakerOperations::mute (link(), state));
}

void DeviceComponent::unmute_dsp()
{
    auto state = operationState();
    showNotices (LoudspeakerOperations::unmute (link(), state));
}

void DeviceComponent::zizozor_mode (bool on)
{
    setListEnabled (false);

    auto state = operationState();
    state.zizozor = ! on;
    // A loudspeaker the user has muted stays muted, as its button shows.
    const auto result = LoudspeakerOperations::zizozor (link(), state, on, textButtonMute.getToggleState());
    if (state.zizozor == on)
        textButtonFootswitch.setToggleState (on, juce::dontSendNotification);
    showNotices (result);

    setListEnabled (true);
}
