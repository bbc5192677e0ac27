/*
 * Emulates the bootloader's command loop over an in-memory flash and EEPROM. receive appends host
 * bytes to pending under the lock, then repeatedly asks commandLength for the size of the first
 * complete command, executes it and erases it, joining the replies. An incomplete command waits in
 * pending for the next call. execute answers identification queries with fixed strings, and a
 * single word address is set by A and H and advanced by R, d, g and B. begin resets the buffer,
 * the address and the exit flag but keeps both memories and the counters.
 */
#include "sim/Avr109Bootloader.h"

#include <algorithm>

namespace
{
constexpr char carriageReturn = '\r';
constexpr char unknown = '?';
constexpr uint8_t deviceCode = 0x44; // ATmega32U4 in AVR910 device codes

// Two bytes at `at` as a big-endian number; "\x00\x80" gives 128. The caller has already checked
// both bytes exist.
size_t bigEndian16 (const std::string& s, size_t at)
{
    return ((size_t) (uint8_t) s[at] << 8) | (uint8_t) s[at + 1];
}
} // namespace

// Both memories start erased, with every byte 0xff.
Avr109Bootloader::Avr109Bootloader()
    : flash (flashBytes, 0xff)
    , eeprom (eepromBytes, 0xff)
{
}

std::string Avr109Bootloader::receive (const char* data, size_t size)
{
    const std::lock_guard<std::mutex> guard (lock);
    pending.append (data, size);
    std::string reply;

    // Stops when commandLength returns 0, that is, on an empty buffer or a partial command;
    // "A\x00" stays until its third byte arrives.
    while (const auto length = commandLength())
    {
        reply += execute (pending.substr (0, length));
        pending.erase (0, length);
    }

    return reply;
}

void Avr109Bootloader::begin()
{
    const std::lock_guard<std::mutex> guard (lock);
    pending.clear();
    wordAddress = 0;
    exited = false;
}

bool Avr109Bootloader::isFinished() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return exited;
}

std::vector<uint8_t> Avr109Bootloader::getFlash() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash;
}

std::vector<uint8_t> Avr109Bootloader::getEeprom() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return eeprom;
}

size_t Avr109Bootloader::getBytesWritten() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return bytesWritten;
}

int Avr109Bootloader::getSessionsFinished() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return sessionsFinished;
}

size_t Avr109Bootloader::commandLength() const
{
    if (pending.empty())
        return 0;

    // Returns 0 until n bytes are buffered, so a partial command is held rather than executed.
    auto needs = [this] (size_t n)
    { return pending.size() >= n ? n : 0; };

    switch (pending[0])
    {
        case 'A': // set address: two bytes
            return needs (3);
        case 'H': // set extended address: three bytes
            return needs (4);
        case 'T': // select device type: one byte
        case 'x': // LED on / off: one byte
        case 'y':
        case 'c': // write program memory low / high byte
        case 'C':
        case 'D': // write EEPROM byte
        case 'l': // write lock bits
            return needs (2);
        case 'g': // block read: size, memory type
            return needs (4);
        case 'B': // block write: size, memory type, data
            // The size field must be in before the total length is known: "B\x00\x80F" needs 4 +
            // 128 = 132 bytes.
            if (pending.size() < 4)
                return 0;
            return needs (4 + bigEndian16 (pending, 1));
        // Every other command, known or not, is one byte long; execute answers unknown ones with
        // '?'.
        default:
            return 1;
    }
}

std::string Avr109Bootloader::execute (const std::string& command)
{
    switch (command[0])
    {
        case 0x1b: // ESC resynchronises; no answer
            return {};
        case 'S':
            return "CATERIN";
        case 'V':
            return "10";
        case 'v':
            return std::string (1, unknown);
        case 'p':
            return "S";
        case 'a':
            return "Y";
        case 'b':
            // Block support, then the block size high byte first: 128 is sent as 0x00 0x80.
            return std::string ("Y") + (char) (blockBytes >> 8) + (char) (blockBytes & 0xff);
        case 't':
            // The list of supported device codes ends with a zero byte.
            return std::string (1, (char) deviceCode) + '\0';
        case 's':
            return "\x87\x95\x1e";
        case 'F': // low fuse, lock bits, high fuse, extended fuse
            return "\xff";
        case 'r':
            return "\xef";
        case 'N':
            return "\xd8";
        case 'Q':
            return "\xcb";
        case 'A':
            // The address counts words: flash uses twice it as the byte offset, EEPROM uses it as
            // a byte index.
            wordAddress = (uint32_t) bigEndian16 (command, 1);
            return std::string (1, carriageReturn);
        case 'H':
            // A 24-bit address: the first argument byte supplies bits 16 to 23.
            wordAddress = ((uint32_t) (uint8_t) command[1] << 16) | (uint32_t) bigEndian16 (command, 2);
            return std::string (1, carriageReturn);
        case 'e': // chip erase: the application section only
            std::fill (flash.begin(), flash.begin() + applicationBytes, 0xff);
            return std::string (1, carriageReturn);
        case 'g':
            return readBlock (bigEndian16 (command, 1), command[3]);
        case 'B':
            return writeBlock (bigEndian16 (command, 1), command[3], command.data() + 4);
        case 'R':
        {
            // Reads one word, high byte first, then advances: at word 3 it sends flash[7] then
            // flash[6].
            const auto at = (size_t) wordAddress * 2;

            if (at + 1 >= flashBytes)
                return std::string (1, unknown);

            ++wordAddress;
            return std::string (1, (char) flash[at + 1]) + (char) flash[at];
        }
        case 'd':
        {
            if (wordAddress >= eepromBytes)
                return std::string (1, unknown);

            return std::string (1, (char) eeprom[wordAddress++]);
        }
        case 'E':
            exited = true;
            ++sessionsFinished;
            return std::string (1, carriageReturn);
        case 'T':
        case 'P':
        case 'L':
        case 'x':
        case 'y':
        case 'l':
            return std::string (1, carriageReturn);
        default:
            return std::string (1, unknown);
    }
}

std::string Avr109Bootloader::readBlock (size_t size, char memory)
{
    if (memory == 'F')
    {
        const auto at = (size_t) wordAddress * 2;

        // Flash reads must be whole words inside flash; 4 bytes at word 0x3ffe reach exactly
        // flashBytes and are allowed.
        if (size % 2 != 0 || at + size > flashBytes)
            return std::string (1, unknown);

        wordAddress += (uint32_t) (size / 2);
        return std::string (flash.begin() + (std::ptrdiff_t) at, flash.begin() + (std::ptrdiff_t) (at + size));
    }

    if (memory == 'E')
    {
        const auto at = (size_t) wordAddress;

        if (at + size > eepromBytes)
            return std::string (1, unknown);

        wordAddress += (uint32_t) size;
        return std::string (eeprom.begin() + (std::ptrdiff_t) at, eeprom.begin() + (std::ptrdiff_t) (at + size));
    }

    return std::string (1, unknown);
}

std::string Avr109Bootloader::writeBlock (size_t size, char memory, const char* data)
{
    if (memory == 'F')
    {
        const auto at = (size_t) wordAddress * 2;

        // At most one block per write, and only within the application section; anything reaching
        // the top 4 KiB answers '?' and changes nothing.
        if (size % 2 != 0 || size > blockBytes || at + size > applicationBytes)
            return std::string (1, unknown);

        std::copy (data, data + size, flash.begin() + (std::ptrdiff_t) at);
        wordAddress += (uint32_t) (size / 2);
        // Only flash block writes count towards bytesWritten.
        bytesWritten += size;
        return std::string (1, carriageReturn);
    }

    if (memory == 'E')
    {
        const auto at = (size_t) wordAddress;

        // EEPROM block writes are limited only by the EEPROM's size, not by blockBytes.
        if (at + size > eepromBytes)
            return std::string (1, unknown);

        std::copy (data, data + size, eeprom.begin() + (std::ptrdiff_t) at);
        wordAddress += (uint32_t) size;
        return std::string (1, carriageReturn);
    }

    return std::string (1, unknown);
}
