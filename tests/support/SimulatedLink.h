#pragma once

#include "serial/TimeoutSerial.h"
#include "sim/SimulatedLoudspeaker.h"

#include <juce_core/juce_core.h>

#include <memory>

// A simulated loudspeaker in its own folder and an open serial link to it,
// with a short read time-out so that silence costs little test time.
struct SimulatedLink
{
    explicit SimulatedLink (int timeoutMs = 1000)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sim", ""))
    {
        folder.createDirectory();
        SimulatedLoudspeaker::Options options;
        options.directory = folder.getFullPathName().toStdString();
        speaker = std::make_unique<SimulatedLoudspeaker> (options);
        speaker->start();
        serial = std::make_unique<TimeoutSerial> (speaker->getDevicePath(), 115200);
        serial->setTimeout (boost::posix_time::milliseconds (timeoutMs));
    }

    ~SimulatedLink()
    {
        serial.reset();
        speaker->stop();
        folder.deleteRecursively();
    }

    juce::File folder;
    std::unique_ptr<SimulatedLoudspeaker> speaker;
    std::unique_ptr<TimeoutSerial> serial;
};
