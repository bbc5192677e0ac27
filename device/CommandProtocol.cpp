/*
 * Builds the loudspeaker's command lines, parses its reply lines and runs the three kinds of
 * exchange over a SerialLink. Outgoing names pass through nameBytes and cutName, so a name the
 * loudspeaker sent as non-UTF-8 bytes can go back with those bytes. plainExchange logs each reply
 * and throws error_reply on "[ERROR]" before its pause. beginTaggedExchange leaves the data lines
 * after the header for the caller to read. transferExchange drops pending input first, so the line
 * it reads is the answer to its own command.
 */
#include "device/CommandProtocol.h"

#include "base/Log.h"
#include "base/Utf8Text.h"

#include <cctype>
#include <climits>

namespace
{
// The same six characters std::isspace accepts in the "C" locale, checked here without depending
// on the current locale.
bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
} // namespace

std::string CommandProtocol::commandLine (const std::string& word)
{
    return word + "\n";
}

std::string CommandProtocol::commandLine (const std::string& word, int number)
{
    return word + std::to_string (number) + "\n";
}

std::string CommandProtocol::storeLine (int slot, const juce::String& name, const ReceivedNames& received)
{
    return "STR" + std::to_string (slot) + " " + nameBytes (name, received) + "\n";
}

std::string CommandProtocol::renameLine (const juce::String& name, const ReceivedNames& received)
{
    return "STNM" + nameBytes (name, received) + "\n";
}

std::string CommandProtocol::nameBytes (const juce::String& name, const ReceivedNames& received)
{
    // Bytes remembered for this exact text take precedence over its UTF-8 form; either way the
    // result goes through cutName.
    if (auto bytes = received.bytesOf (name))
        return cutName (*bytes);

    return cutName (name.toRawUTF8());
}

std::string CommandProtocol::cutName (std::string bytes)
{
    // A name of exactly 255 bytes is returned whole.
    if (bytes.size() <= maxNameBytes)
        return bytes;

    // Back to the start of the character that straddles the limit.
    auto length = maxNameBytes;
    // Steps back over continuation bytes (10xxxxxx). For example, if a three-byte character fills
    // indices 253 to 255 of a longer name, bytes[255] and bytes[254] are continuations and
    // bytes[253] is its lead byte, so 253 bytes are kept. If bytes[255] starts a character or is
    // ASCII, exactly 255 bytes are kept.
    while (length > 0 && (static_cast<unsigned char> (bytes[length]) & 0xC0) == 0x80)
        --length;

    bytes.resize (length);
    return bytes;
}

uint32_t CommandProtocol::versionValue (const std::string& line)
{
    uint32_t value = 0;

    // Every hex digit anywhere in the line is taken in order and other characters are skipped, so
    // "0D00\r\n" gives 0xD00. Past eight digits the oldest ones shift out of the 32 bits.
    for (const auto c : line)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c);
        if (digit >= 0)
            value = (value << 4) | static_cast<uint32_t> (digit);
    }

    return value;
}

int CommandProtocol::profileValue (const std::string& line)
{
    size_t position = 0;
    while (position < line.size() && isWhiteSpace (line[position]))
        ++position;

    bool negative = false;
    if (position < line.size() && (line[position] == '-' || line[position] == '+'))
        negative = line[position++] == '-';

    long long value = 0;
    // Parses like atoi: leading white space, one optional sign, then digits up to the first
    // non-digit. A line without digits, such as "RD", gives 0, and "  -3\r\n" gives -3.
    while (position < line.size() && std::isdigit (static_cast<unsigned char> (line[position])))
    {
        // Saturates instead of overflowing; such values are ignored by every caller anyway.
        if (value <= static_cast<long long> (INT_MAX) + 1)
            value = value * 10 + (line[position] - '0');
        ++position;
    }

    if (negative)
        value = -value;

    return static_cast<int> (std::clamp (value, static_cast<long long> (INT_MIN), static_cast<long long> (INT_MAX)));
}

juce::String CommandProtocol::withoutLineBreaks (const std::string& line)
{
    std::string bytes;
    for (const auto c : line)
        if (c != '\r' && c != '\n')
            bytes += c;

    return toLogText (bytes);
}

juce::String CommandProtocol::receivedName (const std::string& line, ReceivedNames& received)
{
    const auto text = withoutLineBreaks (line);
    std::string bytes;
    // Uses the same filter as withoutLineBreaks, so the remembered bytes are exactly the bytes the
    // returned text was decoded from.
    for (const auto c : line)
        if (c != '\r' && c != '\n')
            bytes += c;
    received.remember (text, bytes);
    return text;
}

bool CommandProtocol::beginsWith (const std::string& line, const std::string& prefix)
{
    return line.size() >= prefix.size() && line.compare (0, prefix.size(), prefix) == 0;
}

bool CommandProtocol::isErrorLine (const std::string& line)
{
    return beginsWith (line, "[ERROR]");
}

bool CommandProtocol::isAcknowledgement (const std::string& reply)
{
    size_t first = 0;
    while (first < reply.size() && isWhiteSpace (reply[first]))
        ++first;

    // Leading white space, such as a line feed left over from an earlier line, does not prevent a
    // match.
    return beginsWith (reply.substr (first), "ACK");
}

int CommandProtocol::queryPauseMs (const std::string& word)
{
    return word == "NM" ? 250 : 100;
}

int CommandProtocol::replyPauseMs (const std::string& line)
{
    // Decides from the command line that was sent, not from the reply.
    return beginsWith (line, "RD") || beginsWith (line, "FOOT") ? 500 : 0;
}

juce::String CommandProtocol::toLogText (const std::string& line)
{
    return Utf8Text::decodeLenient (line);
}

std::string CommandProtocol::plainExchange (SerialLink& serial, const std::string& line)
{
    serial.writeString (line);
    auto reply = readLine (serial);
    // Logging comes before the refusal check, so an "[ERROR]" reply still reaches the log before
    // error_reply is thrown.
    printToLog (toLogText (reply));
    throwIfRefused (reply);
    serial.pause (std::chrono::milliseconds (replyPauseMs (line)));
    return reply;
}

void CommandProtocol::throwIfRefused (const std::string& reply)
{
    if (isErrorLine (reply))
        throw error_reply (toLogText (reply).removeCharacters ("\r\n").toStdString());
}

bool CommandProtocol::beginTaggedExchange (SerialLink& serial, const std::string& word)
{
    serial.writeString (commandLine (word));
    serial.pause (std::chrono::milliseconds (queryPauseMs (word)));

    const auto tag = "[" + word + "]";
    // The deadline is fixed once, before the loop, so stray lines that arrive in the meantime do
    // not extend the wait.
    const auto notAfter = SerialLink::Clock::now() + std::chrono::milliseconds (taggedExchangeDeadlineMs);

    for (;;)
    {
        const auto line = serial.readStringUntil ("\n", notAfter);

        if (isErrorLine (line))
            return false;

        if (beginsWith (line, tag))
        {
            printToLog (toLogText (line));
            return true;
        }
    }
}

std::string CommandProtocol::transferExchange (SerialLink& serial, const std::string& line)
{
    // Dropping input first keeps a line that arrived unasked from being read as the reply to this
    // command.
    serial.discardInput();
    serial.writeString (line);
    return readLine (serial);
}

std::string CommandProtocol::readLine (SerialLink& serial)
{
    return serial.readStringUntil ("\n");
}
