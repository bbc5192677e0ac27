#pragma once

#include "profiles/SonaworksProfile.h"
#include "serial/TimeoutSerial.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The progress window around the upload of one channel of a sound profile
// (SectionTransfer): mutes the loudspeaker and sends at most 20 "BQD" lines,
// each answered with "ACK". Storing and unmuting are left to the caller.
// Cancel stops the transfer before the next section or during a pause.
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

private:
    const SonaworksProfile::Channel* findChannel() const;

    std::atomic<bool> failed{ false };
};
