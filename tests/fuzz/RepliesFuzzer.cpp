#include "device/CommandProtocol.h"
#include "serial/SerialLink.h"
#include "tests/fuzz/FuzzTargets.h"

namespace
{
// A link whose loudspeaker sends a fixed byte stream, in chunks of the sizes
// the stream's first bytes give; it never waits, and once the stream is used
// up every read ends as a time-out.
class ByteStreamLink : public SerialLink
{
public:
    ByteStreamLink (const uint8_t* data, size_t size)
        : bytes (data)
        , left (size)
    {
    }

    void writeString (const std::string&) override {}
    void pause (std::chrono::milliseconds) override {}

private:
    bool receiveSome (LineAssembler& received, Clock::time_point) override
    {
        if (left == 0)
            return false;

        const auto chunk = std::min (left, (size_t) 1 + bytes[0] * 37u);
        received.append (reinterpret_cast<const char*> (bytes), chunk);
        bytes += chunk;
        left -= chunk;
        return true;
    }

    void discardReceived() override {}

    const uint8_t* bytes;
    size_t left;
};

template <typename Step>
void attempt (Step&& step)
{
    try
    {
        step();
    }
    catch (const timeout_exception&)
    {
    }
    catch (const error_reply&) // "[ERROR]" to a plain command
    {
    }
}
} // namespace

// The exchanges of a connection, as a row makes them, each parsing what it reads.
int FuzzTargets::replies (const uint8_t* data, size_t size)
{
    ByteStreamLink link (data, size);

    attempt ([&]
             {
                 if (CommandProtocol::beginTaggedExchange (link, "GVRSN"))
                     CommandProtocol::versionValue (CommandProtocol::readLine (link)); });
    attempt ([&]
             {
                 if (CommandProtocol::beginTaggedExchange (link, "GTNM"))
                     CommandProtocol::withoutLineBreaks (CommandProtocol::readLine (link)); });
    attempt ([&]
             {
                 if (CommandProtocol::beginTaggedExchange (link, "NM"))
                     for (int k = 0; k < 4; ++k)
                     {
                         const auto line = CommandProtocol::readLine (link);
                         if (CommandProtocol::isErrorLine (line))
                             break;
                         CommandProtocol::withoutLineBreaks (line);
                     } });
    attempt ([&]
             {
                 if (CommandProtocol::beginTaggedExchange (link, "PRFL"))
                     CommandProtocol::profileValue (CommandProtocol::readLine (link)); });
    attempt ([&]
             { CommandProtocol::plainExchange (link, "RD1\n"); });
    attempt ([&]
             { CommandProtocol::isAcknowledgement (CommandProtocol::transferExchange (link, "MT\n")); });
    attempt ([&]
             { CommandProtocol::toLogText (CommandProtocol::readLine (link)).trim().startsWith ("ACK"); });

    return 0;
}
