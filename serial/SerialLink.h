#pragma once

#include "serial/LineAssembler.h"

#include <chrono>
#include <stdexcept>
#include <string>

// Thrown when a read does not see its delimiter before the deadline, and when
// a reply line is longer than a line may be (a protocol error, handled alike).
class timeout_exception : public std::runtime_error
{
public:
    explicit timeout_exception (const std::string& what)
        : std::runtime_error (what)
    {
    }
};

// What the command protocol talks through: lines written whole, replies read
// line by line with a deadline. The line assembly is here, so every link
// (the serial port, or a byte stream in tests and fuzzing) shares it; a link
// supplies the bytes. One object is used by one thread at a time.
class SerialLink
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~SerialLink() = default;

    virtual void writeString (const std::string& s) = 0;

    // The bytes before the delimiter. Throws timeout_exception when the read
    // time-out or `notAfter` passes first ("Timeout expired"), or when more
    // than LineAssembler::maxLineBytes bytes come without a delimiter ("Reply
    // line too long"); boost::system::system_error when the link fails.
    std::string readStringUntil (const std::string& delimiter, Clock::time_point notAfter = Clock::time_point::max());

    // Drops every byte received and not yet read, so that the next line read
    // is a reply to what is written next.
    void discardInput();

    // The pauses the protocol makes between a command and its reply.
    virtual void pause (std::chrono::milliseconds duration);

    // Zero: reads wait without a time limit.
    void setReadTimeout (std::chrono::milliseconds timeout) { readTimeout = timeout; }

    static constexpr const char* timeoutText = "Timeout expired";
    static constexpr const char* overlongText = "Reply line too long";

protected:
    // Appends what has arrived (waiting for at least one byte) to `received`.
    // Returns false when `deadline` passed first; throws boost::system::system_error on failure.
    virtual bool receiveSome (LineAssembler& received, Clock::time_point deadline) = 0;
    // Drops what the link has received but not handed over yet.
    virtual void discardReceived() = 0;

private:
    LineAssembler lines;
    std::chrono::milliseconds readTimeout{ 0 };
};
