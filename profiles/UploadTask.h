#pragma once

#include "profiles/SonaworksProfile.h"
#include "serial/TimeoutSerial.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// Mutes the loudspeaker and sends one channel of a sound profile, one "BQD"
// line per biquad section (at most 20), each answered with "ACK". Storing and
// unmuting are left to the caller. Cancel stops the transfer before the next
// section or during a pause. Each command drops what arrived unasked before
// it goes out, so one reply line answers one command; the first exception
// (a failed link, a time-out) ends the transfer with one warning.
class UploadTask : public juce::ThreadWithProgressWindow
{
public:
    explicit UploadTask (const juce::String& windowTitle);

    void run() override;

    // True when a section was not acknowledged or its exchange threw, or when
    // there was no channel to send: the loudspeaker does not hold the profile.
    bool hasFailed() const noexcept { return failed; }

    SonaworksProfile* profile = nullptr;
    int channelIndex = 0;
    TimeoutSerial* serial = nullptr;

    // Why a choice from the chooser cannot be uploaded (nothing chosen, an id
    // past the list, a profile without that channel); empty when it can.
    // Ids are 1-based positions, as the chooser returns them.
    static juce::String checkChoice (const juce::OwnedArray<SonaworksProfile>& profiles, int profileId, int channelId);

    static constexpr int pauseAfterMuteMs = 500;
    static constexpr int pauseAfterSectionMs = 250;

    // Sleeps in short steps; false when the stop request came first.
    static bool pauseUnlessStopped (juce::Thread& thread, int milliseconds);

private:
    const SonaworksProfile::Channel* findChannel() const;

    std::atomic<bool> failed{ false };
};
