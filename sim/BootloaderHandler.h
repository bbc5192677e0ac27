#pragma once

#include <string>

// What a simulated loudspeaker's controller runs after the 1200-baud
// open-and-close of its port (the restart into the bootloader).
//
// SimulatedLoudspeaker detects the request itself: the pseudo-terminal's line
// settings are shared by both sides, so the master sees the baud rate that the
// application set, and it sees the hang-up when the application closes the
// port. When the port is closed while it is set to 1200 baud, the loudspeaker
// calls begin() and from then on hands every byte received on the same port
// to handleBytes() and writes back what it returns, instead of speaking the
// command protocol. It returns to the protocol once isFinished() is true or
// when no byte has arrived for the loudspeaker's bootloader idle time
// (Options::bootloaderIdleMs), like a real bootloader that starts the
// application after a while.
//
// All calls come from the loudspeaker's own thread.
class BootloaderHandler
{
public:
    virtual ~BootloaderHandler() = default;

    // The controller has just restarted into the bootloader.
    virtual void begin() {}

    // Bytes from the programmer, in arrival order; returns the bytes to answer with (may be empty).
    virtual std::string handleBytes (const std::string& bytes) = 0;

    // True once the programmer has left the bootloader (for example with its exit command).
    virtual bool isFinished() const = 0;
};
