#pragma once

#include <chrono>
#include <string>

// A pseudo-terminal for serial tests: the test plays the device on the master
// side while the code under test opens the slave path like a serial port.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();

    PtyPair (const PtyPair&) = delete;
    PtyPair& operator= (const PtyPair&) = delete;

    const std::string& getSlavePath() const { return slavePath; }
    int getMasterFd() const { return masterFd; }

    // Sends bytes to whoever has the slave open.
    void send (const std::string& bytes);
    // Everything the slave side writes until `count` bytes or the deadline.
    std::string receive (size_t count, std::chrono::milliseconds timeout);
    // Reads up to and including the next line feed, or what came before the deadline.
    std::string receiveLine (std::chrono::milliseconds timeout);
    // The other side vanishes, as when a device is unplugged.
    void closeMaster();

private:
    int masterFd = -1;
    std::string slavePath;
};
