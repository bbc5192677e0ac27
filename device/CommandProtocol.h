#pragma once

#include "device/ReceivedNames.h"
#include "serial/SerialLink.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <stdexcept>
#include <string>

// The loudspeaker's line protocol: command lines, the plain and the tagged
// exchange, and the parsers of reply lines. Free of GUI code.
//
// Exchanges throw what TimeoutSerial throws (boost::system::system_error,
// timeout_exception), and the plain exchange throws error_reply; callers catch
// and report in their own words.

// The loudspeaker answered a command that changes something with a line that
// begins with "[ERROR]": the command did not take effect. what() is that line
// as text, without its line breaks.
class error_reply : public std::runtime_error
{
public:
    explicit error_reply (const std::string& what)
        : std::runtime_error (what)
    {
    }
};

class CommandProtocol
{
public:
    static constexpr size_t maxNameBytes = 255;
    static constexpr uint32_t minimumFirmwareVersion = 0xD00;

    // Command lines, each ending in a line feed.
    static std::string commandLine (const std::string& word);             // "GVRSN\n", "MT\n", ...
    static std::string commandLine (const std::string& word, int number); // "RD-1\n", "FOOT1\n"
    // "STR3 Studio\n", "STNMDesk\n": the name as nameBytes gives it.
    static std::string storeLine (int slot, const juce::String& name, const ReceivedNames& received = {});
    static std::string renameLine (const juce::String& name, const ReceivedNames& received = {});

    // A name as UTF-8, cut to at most 255 bytes (see cutName). A name that this
    // loudspeaker sent with bytes that were not UTF-8 (see receivedName) goes
    // back with the bytes it came with.
    static std::string nameBytes (const juce::String& name, const ReceivedNames& received = {});

    // The one cut of every name sent: at most 255 bytes, ending before the
    // character that would cross the limit, so valid UTF-8 stays valid.
    static std::string cutName (std::string bytes);

    // Parsers of reply lines.
    static uint32_t versionValue (const std::string& line);
    static int profileValue (const std::string& line);
    // A received line as text without its line breaks.
    static juce::String withoutLineBreaks (const std::string& line);
    // A received name as withoutLineBreaks gives it; remembers its bytes in
    // `received` when they are not valid UTF-8, for nameBytes.
    static juce::String receivedName (const std::string& line, ReceivedNames& received);
    static bool beginsWith (const std::string& line, const std::string& prefix);
    static bool isErrorLine (const std::string& line);
    static bool isAcknowledgement (const std::string& reply);

    // Pause between a query and its first read: 250 ms for "NM", 100 ms otherwise.
    static int queryPauseMs (const std::string& word);
    // Pause after the reply to a command line: 500 ms after "RD" and "FOOT", none otherwise.
    static int replyPauseMs (const std::string& line);

    // A received line as text: the one conversion of bytes from a port. Invalid
    // UTF-8 becomes U+FFFD and a zero byte ends the text.
    static juce::String toLogText (const std::string& line);

    // Writes the line, reads one reply line and logs it unchanged, then pauses
    // as replyPauseMs says; returns the reply. A reply that begins with
    // "[ERROR]" throws error_reply (after logging, without the pause).
    static std::string plainExchange (SerialLink& serial, const std::string& line);
    // Throws error_reply when the reply to a command that changes something begins with "[ERROR]".
    static void throwIfRefused (const std::string& reply);

    // Writes the query, pauses, then reads until a line begins with "[word]"
    // (logged, returned true) or with "[ERROR]" (returns false). Other lines
    // are dropped unlogged. The data lines are left for the caller to read.
    // The header must come within taggedExchangeDeadlineMs of the query, however
    // many other lines arrive meanwhile.
    static bool beginTaggedExchange (SerialLink& serial, const std::string& word);
    static constexpr int taggedExchangeDeadlineMs = 10000;

    // One command of a transfer: drops whatever arrived unasked, writes the
    // line and reads the one reply line that belongs to it.
    static std::string transferExchange (SerialLink& serial, const std::string& line);

    // One reply line.
    static std::string readLine (SerialLink& serial);
};
