/*
 * Sends mute, unmute and zizozor requests through runOnSession. Each completion sets its button
 * from the state read back from the session rather than from what was asked. A change the
 * loudspeaker did not take therefore leaves the button showing the actual state.
 */
#include "gui/DeviceComponent.h"

void DeviceComponent::mute_dsp (std::function<void()> afterwards)
{
    runOnSession ([] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.mute (std::move (done)); },
                  showMuteTaken (true, std::move (afterwards)));
}

void DeviceComponent::unmute_dsp (std::function<void()> afterwards)
{
    runOnSession ([] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.unmute (std::move (done)); },
                  showMuteTaken (false, std::move (afterwards)));
}

DeviceComponent::Then DeviceComponent::showMuteTaken (bool muted, std::function<void()> afterwards)
{
    // The button shows what the loudspeaker took; `afterwards` runs only when it took the change.
    return [this, muted, afterwards = std::move (afterwards)] (const Result&)
    {
        // For example, mute_dsp asks for true; if the session still reports false, the button
        // shows unmuted and `afterwards` is skipped.
        const bool mutedNow = session->getState().muted;
        showMute (mutedNow);
        if (mutedNow == muted && afterwards != nullptr)
            afterwards();
    };
}

void DeviceComponent::zizozor_mode (bool on)
{
    // A loudspeaker the user has muted stays muted, as its button shows.
    const bool stayMuted = mutedByUser;

    runOnSession ([on, stayMuted] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.zizozor (on, stayMuted, std::move (done)); },
                  [this, on] (const Result&)
                  {
                      // The toggle is set only when the loudspeaker took the mode; otherwise the
                      // button is left as it was.
                      if (session->getState().zizozor == on)
                          textButtonFootswitch.setToggleState (on, juce::dontSendNotification);
                  });
}
