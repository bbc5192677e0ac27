#pragma once

#include "sim/BootloaderHandler.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The loudspeaker controller's bootloader as a byte stream: an ATmega32U4 with
// a Caterina-style AVR109 bootloader. Bytes from the host go in, the replies
// come out; commands may be split across any number of calls. It keeps the
// flash and EEPROM it is given, so a programmer can write and verify an image.
// Thread-safe: a simulated loudspeaker feeds it while a test reads the flash.
class Avr109Bootloader : public BootloaderHandler
{
public:
    static constexpr size_t flashBytes = 32 * 1024;
    // The bootloader itself lives in the top 4 KiB and cannot be written.
    static constexpr size_t applicationBytes = flashBytes - 4 * 1024;
    static constexpr size_t eepromBytes = 1024;
    static constexpr size_t blockBytes = 128;

    Avr109Bootloader();

    // Feeds bytes from the host and returns the bytes the bootloader answers.
    std::string receive (const char* data, size_t size);
    std::string receive (const std::string& bytes) { return receive (bytes.data(), bytes.size()); }

    // A restart into the bootloader: a half-received command is dropped, the memories stay.
    void begin() override;
    std::string handleBytes (const std::string& bytes) override { return receive (bytes); }
    // True once the host has sent the exit command ("E") since the last restart.
    bool isFinished() const override;

    std::vector<uint8_t> getFlash() const;
    std::vector<uint8_t> getEeprom() const;

    // Number of flash bytes written by block writes, in all sessions.
    size_t getBytesWritten() const;
    // Number of times the programmer left the bootloader with the exit command.
    int getSessionsFinished() const;

private:
    // The complete command in `pending`, or 0 when more bytes are needed.
    size_t commandLength() const;
    std::string execute (const std::string& command);
    std::string readBlock (size_t size, char memory);
    std::string writeBlock (size_t size, char memory, const char* data);

    mutable std::mutex lock;
    std::vector<uint8_t> flash;
    std::vector<uint8_t> eeprom;
    std::string pending;
    uint32_t wordAddress = 0;
    bool exited = false;
    size_t bytesWritten = 0;
    int sessionsFinished = 0;
};
