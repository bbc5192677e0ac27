/*
 * Routes the mute, unmute and footswitch-mode commands to the row's session through runOnSession.
 * Each gets a completion step that runs after the command. mute and unmute only call an optional
 * afterwards callback. The footswitch mode updates its button only when the session's state
 * matches the mode that was asked for.
 */
#include "device/DeviceComponent.h"

namespace
{
// A completion step that only calls `afterwards`, when there is one.
std::function<void (const LoudspeakerSession::Result&)> thenCall (std::function<void()> afterwards)
{
    // afterwards may be empty; the returned step then does nothing.
    return [afterwards = std::move (afterwards)] (const LoudspeakerSession::Result&)
    {
        if (afterwards != nullptr)
            afterwards();
    };
}
} // namespace

void DeviceComponent::mute_dsp (std::function<void()> afterwards)
{
    runOnSession ([] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.mute (std::move (done)); },
                  thenCall (std::move (afterwards)));
}

void DeviceComponent::unmute_dsp (std::function<void()> afterwards)
{
    runOnSession ([] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.unmute (std::move (done)); },
                  thenCall (std::move (afterwards)));
}

void DeviceComponent::zizozor_mode (bool on)
{
    // A loudspeaker the user has muted stays muted, as its button shows.
    const bool stayMuted = textButtonMute.getToggleState();

    // stayMuted is read from the button when the command is issued, not when it completes.
    runOnSession ([on, stayMuted] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.zizozor (on, stayMuted, std::move (done)); },
                  [this, on] (const Result&)
                  {
                      // If the command did not bring the session to the requested mode, the button
                      // keeps its previous state.
                      if (session->getState().zizozor == on)
                          textButtonFootswitch.setToggleState (on, juce::dontSendNotification);
                  });
}
