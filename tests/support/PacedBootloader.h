#pragma once

#include "sim/Avr109Bootloader.h"

#include <chrono>
#include <thread>

// The controller's bootloader answering each piece of input after a pause,
// so that avrdude's run lasts long enough to be interrupted, and its bars
// are drawn over a while rather than at once.
class PacedBootloader : public Avr109Bootloader
{
public:
    explicit PacedBootloader (std::chrono::milliseconds pausePerInput)
        : pause (pausePerInput)
    {
    }

    std::string handleBytes (const std::string& bytes) override
    {
        std::this_thread::sleep_for (pause);
        return Avr109Bootloader::handleBytes (bytes);
    }

private:
    const std::chrono::milliseconds pause;
};
