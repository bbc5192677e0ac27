#pragma once

#include "device/LoudspeakerSession.h"
#include "tests/support/SimulatedLoudspeakers.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>

// A simulated loudspeaker in its own folder and a session connected to it,
// with the handshake's lines cleared from the loudspeaker's transcript.
struct SimulatedSession
{
    SimulatedSession()
        : speaker (&loudspeakers.plug())
    {
        session = std::make_shared<LoudspeakerSession> (juce::String (speaker->getDevicePath()));
        const auto connected = session->connect (0);
        if (connected.wait_for (std::chrono::seconds (60)) == std::future_status::ready)
            connectedOk = connected.get().succeeded;
        speaker->clearTranscript();
    }

    ~SimulatedSession()
    {
        session.reset();
        loudspeakers.clear();
    }

    // What a box adds when a failure leaves the loudspeaker muted.
    juce::String leftMuted() const { return "\n\n" + session->getState().name + " (" + session->getPort() + ") is left muted."; }

    SimulatedLoudspeakers loudspeakers;
    SimulatedLoudspeaker* speaker;
    std::shared_ptr<LoudspeakerSession> session;
    bool connectedOk = false;
};
