#pragma once

#include "gui/SessionTask.h"
#include "profiles/SonaworksProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The progress window around a loudspeaker session's upload: the session's
// worker sends the sections, stores the slot, reads the names back and
// unmutes; this window shows how far it is. Cancel stops the transfer before
// its next section. The window's own thread only waits for the session.
class UploadTask : public SessionTask
{
public:
    UploadTask (const juce::String& windowTitle,
                std::shared_ptr<LoudspeakerSession> session,
                LoudspeakerSession::UploadRequest request);

    // Why a choice from the chooser cannot be uploaded (nothing chosen, an id
    // past the list, a profile without that channel, a channel whose
    // coefficients the loudspeaker's fixed point cannot hold); empty when it can.
    // Ids are 1-based positions, as the chooser returns them.
    static juce::String checkChoice (const juce::OwnedArray<SonaworksProfile>& profiles, int profileId, int channelId);
};
