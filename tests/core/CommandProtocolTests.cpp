/*
 * Checks the command protocol in three layers: pure helpers that build command lines and read
 * reply lines, exchanges with a simulated loudspeaker through a TimeoutSerial, and exchanges over
 * a raw pseudo-terminal where the test writes the device's bytes itself. The fixture plugs one
 * simulated loudspeaker named Desk Left and opens its device path with a two-second read time-out.
 * LogCapture gathers what the protocol logs so a test can compare it afterwards. Timing checks
 * measure the pauses an exchange takes against the values queryPauseMs and replyPauseMs report.
 */
#include "base/Utf8Text.h"
#include "device/CommandProtocol.h"
#include "serial/TimeoutSerial.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SimulatedLoudspeakers.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// commandLine writes an integer argument directly after the command with no separator, keeps a
// minus sign, and ends every line in one newline; storeLine alone puts a space between slot number
// and name.
TEST (CommandProtocol, CommandLines)
{
    EXPECT_EQ (CommandProtocol::commandLine ("GVRSN"), "GVRSN\n");
    EXPECT_EQ (CommandProtocol::commandLine ("RD", 2), "RD2\n");
    EXPECT_EQ (CommandProtocol::commandLine ("RD", -1), "RD-1\n");
    EXPECT_EQ (CommandProtocol::commandLine ("FOOT", 1), "FOOT1\n");
    EXPECT_EQ (CommandProtocol::storeLine (0, "Studio"), "STR0 Studio\n");
    EXPECT_EQ (CommandProtocol::renameLine ("Desk Left"), "STNMDesk Left\n");
    // The name goes out as its UTF-8 bytes unchanged, so the two-byte character appears in the
    // line exactly as in the source string.
    EXPECT_EQ (CommandProtocol::renameLine (juce::String::fromUTF8 ("K\xc3\xbc"
                                                                    "che")),
               "STNMK\xc3\xbc"
               "che\n");
}

TEST (CommandProtocol, NamesAreCutTo255Bytes)
{
    // Anything longer than 255 bytes is cut, while a name of exactly 255 bytes passes whole.
    EXPECT_EQ (CommandProtocol::nameBytes (juce::String::repeatedString ("a", 300)), std::string (255, 'a'));
    EXPECT_EQ (CommandProtocol::nameBytes (juce::String::repeatedString ("a", 255)), std::string (255, 'a'));

    // The cut counts bytes and keeps whole characters: it ends before the
    // character that would cross byte 255.
    const struct
    {
        const char* character;
        const char* before;
        // Expected length in bytes after the cut.
        size_t kept;
    } cases[] = {
        { "\xc3\xa4", "", 254 },
        { "\xc3\xa4", "a", 255 },
        { "\xe2\x82\xac", "a", 253 },
        { "\xe2\x82\xac", "", 255 },
        { "\xf0\x9f\x98\x80", "", 252 },
        { "\xf0\x9f\x98\x80", "abc", 255 },
    };
    for (const auto& c : cases)
    {
        // The prefix plus 150 copies always exceeds 255 bytes. For a two-byte character with no
        // prefix, 127 copies fill 254 bytes and the 128th would end at byte 256, so 254 are kept;
        // after "a", 1 + 127 × 2 = 255 fits exactly. Three-byte: 85 × 3 = 255, but after "a" only
        // 84 fit, 253. Four-byte: 63 × 4 = 252, or 3 + 252 = 255 after "abc".
        const auto name = juce::String::fromUTF8 (c.before) + juce::String::repeatedString (juce::String::fromUTF8 (c.character), 150);
        const auto bytes = CommandProtocol::nameBytes (name);
        SCOPED_TRACE (bytes);
        EXPECT_EQ (bytes.size(), c.kept);
        // The kept bytes must be a leading slice of the whole name, so the cut only drops
        // characters from the end.
        EXPECT_EQ (bytes, std::string (name.toRawUTF8()).substr (0, c.kept));
        EXPECT_TRUE (Utf8Text::isValid (bytes.data(), bytes.size()));
    }
}

// The expected values show that versionValue gathers hexadecimal digits: dots, a leading v and the
// carriage return are skipped, lowercase digits count, a line without digits gives 0, and with
// more than eight digits only the last eight survive, so "123456789" becomes 0x23456789.
TEST (CommandProtocol, VersionValues)
{
    const struct
    {
        const char* line;
        uint32_t value;
    } cases[] = {
        { "0D00", 0xD00 },
        { "0D10\r", 0xD10 },
        { "1.2.3", 0x123 },
        { "1.2.0", 0x120 },
        { "v0d.0a", 0xD0A },
        { "xyz", 0 },
        { "", 0 },
        { "123456789", 0x23456789 },
        { "FFFFFFFFF1", 0xFFFFFFF1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CommandProtocol::versionValue (c.line), c.value) << c.line;

    // minimumFirmwareVersion therefore lies above 0x120 and at or below 0xD00.
    EXPECT_LT (CommandProtocol::versionValue ("1.2.0"), CommandProtocol::minimumFirmwareVersion);
    EXPECT_GE (CommandProtocol::versionValue ("0D00"), CommandProtocol::minimumFirmwareVersion);
}

// profileValue reads a signed decimal: leading blanks and a plus sign are allowed, reading stops
// at the first non-digit ("12abc" gives 12), text with no digits gives 0, and values beyond int
// are clamped to INT_MAX or INT_MIN.
TEST (CommandProtocol, ProfileValues)
{
    const struct
    {
        const char* line;
        int value;
    } cases[] = {
        { "2\r", 2 },
        { "-1", -1 },
        { "", 0 },
        { "  3", 3 },
        { "+1", 1 },
        { "7", 7 },
        { "x2", 0 },
        { "-", 0 },
        { "12abc", 12 },
        { "99999999999999", INT_MAX },
        { "-99999999999999", INT_MIN },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CommandProtocol::profileValue (c.line), c.value) << c.line;
}

TEST (CommandProtocol, ReplyTests)
{
    // withoutLineBreaks removes every CR and LF, also in the middle of the text, and keeps
    // multibyte UTF-8 text intact.
    EXPECT_EQ (CommandProtocol::withoutLineBreaks ("Desk Left\r"), "Desk Left");
    EXPECT_EQ (CommandProtocol::withoutLineBreaks ("a\rb\nc"), "abc");
    EXPECT_EQ (CommandProtocol::withoutLineBreaks ("K\xc3\xbc"
                                                   "che"),
               juce::String::fromUTF8 ("K\xc3\xbc"
                                       "che"));

    // An error line must begin with the full "[ERROR]" tag in the first column; a leading space or
    // a truncated tag does not count.
    EXPECT_TRUE (CommandProtocol::isErrorLine ("[ERROR] bad slot"));
    EXPECT_FALSE (CommandProtocol::isErrorLine ("[ERRO"));
    EXPECT_FALSE (CommandProtocol::isErrorLine (" [ERROR]"));
    EXPECT_TRUE (CommandProtocol::beginsWith ("[GTNM] x", "[GTNM]"));
    // beginsWith compares case-sensitively.
    EXPECT_FALSE (CommandProtocol::beginsWith ("[gtnm]", "[GTNM]"));

    // An acknowledgement may have leading white space and anything after the three letters, but
    // the letters must be upper case.
    for (const char* yes : { "ACK", " ACK\r", "ACKNOWLEDGED", "\tACK 3" })
        EXPECT_TRUE (CommandProtocol::isAcknowledgement (yes)) << yes;
    for (const char* no : { "NAK", "", "AC", "ack", "[ERROR]" })
        EXPECT_FALSE (CommandProtocol::isAcknowledgement (no)) << no;

    // A name-list query waits 250 ms before its reply is read and a version query 100 ms; after
    // the reply, a slot switch or FOOT command waits 500 ms and MT not at all.
    EXPECT_EQ (CommandProtocol::queryPauseMs ("NM"), 250);
    EXPECT_EQ (CommandProtocol::queryPauseMs ("GVRSN"), 100);
    EXPECT_EQ (CommandProtocol::replyPauseMs ("RD-1\n"), 500);
    EXPECT_EQ (CommandProtocol::replyPauseMs ("FOOT0\n"), 500);
    EXPECT_EQ (CommandProtocol::replyPauseMs ("MT\n"), 0);
}

namespace
{
// Members are built in declaration order, so loudspeakers exists before speaker binds to the
// device it plugs; the serial port is opened in the body once that device path exists.
class CommandProtocolExchange : public testing::Test
{
protected:
    CommandProtocolExchange()
        : speaker (loudspeakers.plug ([] (SimulatedLoudspeakerState& state)
                                      { state.name = "Desk Left"; }))
    {
        // 115200 baud, with a two-second limit on each read so that an unanswered query fails
        // instead of blocking.
        serial = std::make_unique<TimeoutSerial> (speaker.getDevicePath(), 115200);
        serial->setTimeout (boost::posix_time::seconds (2));
    }

    SimulatedLoudspeakers loudspeakers;
    SimulatedLoudspeaker& speaker;
    std::unique_ptr<TimeoutSerial> serial;
    LogCapture log;
};
} // namespace

TEST_F (CommandProtocolExchange, TaggedExchangeSkipsJunkUnloggedAndLogsTheHeader)
{
    // Three unrelated lines come before the tagged header; the exchange must read past them,
    // logging only the header.
    speaker.setJunkLinesBeforeHeader (3);
    const auto start = std::chrono::steady_clock::now();

    ASSERT_TRUE (CommandProtocol::beginTaggedExchange (*serial, "PRFL"));
    // The elapsed time shows the pause after the query was taken before the reply was read.
    EXPECT_GE (std::chrono::steady_clock::now() - start, 100ms);
    // The value arrives on the line after the header; the simulator's default profile is -1.
    EXPECT_EQ (CommandProtocol::profileValue (CommandProtocol::readLine (*serial)), -1);

    EXPECT_EQ (log.getMessages(), juce::StringArray ("[PRFL]"));
    // Only one command reached the device, received without its newline, so the junk lines caused
    // no resend.
    EXPECT_EQ (speaker.getReceivedLines(), std::vector<std::string>{ "PRFL" });
}

TEST_F (CommandProtocolExchange, ErrorLineEndsTaggedExchangeAsRefused)
{
    speaker.setErrorCommand ("GTNM");
    // An error reply makes beginTaggedExchange return false rather than throw.
    EXPECT_FALSE (CommandProtocol::beginTaggedExchange (*serial, "GTNM"));

    // With the error switched off, the same query succeeds, so the refusal left the link usable.
    speaker.setErrorCommand ("GTNM", false);
    ASSERT_TRUE (CommandProtocol::beginTaggedExchange (*serial, "GTNM"));
    EXPECT_EQ (CommandProtocol::withoutLineBreaks (CommandProtocol::readLine (*serial)), "Desk Left");
}

TEST_F (CommandProtocolExchange, NameListWithAnErrorAtSlotThreeKeepsTwoNames)
{
    auto state = speaker.getState();
    state.slotNames = { "Near", "Far", "Desk", "Couch" };
    speaker.setState (state);
    // The simulator answers the third slot with an error line; the loop below reads up to four
    // lines and stops at the first error, so only the two names before it are kept.
    speaker.setErrorOnNameSlot (3);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE (CommandProtocol::beginTaggedExchange (*serial, "NM"));
    // 250 ms is the pause queryPauseMs gives for NM.
    EXPECT_GE (std::chrono::steady_clock::now() - start, 250ms);

    juce::StringArray names;
    for (int slot = 1; slot <= 4; ++slot)
    {
        const auto line = CommandProtocol::readLine (*serial);
        if (CommandProtocol::isErrorLine (line))
            break;
        names.add (CommandProtocol::withoutLineBreaks (line));
    }

    EXPECT_EQ (names, juce::StringArray ("Near", "Far"));
}

TEST_F (CommandProtocolExchange, LongNameIsSentAs255Bytes)
{
    // 300 one-byte characters: both the rename and the store line are cut to 255 bytes, and the
    // device keeps the cut name.
    const auto name = juce::String::repeatedString ("n", 300);
    EXPECT_EQ (CommandProtocol::plainExchange (*serial, CommandProtocol::renameLine (name)), "OK");
    EXPECT_EQ (CommandProtocol::plainExchange (*serial, CommandProtocol::storeLine (1, name)), "OK");

    EXPECT_EQ (speaker.getReceivedLines(), (std::vector<std::string>{ "STNM" + std::string (255, 'n'), "STR1 " + std::string (255, 'n') }));
    EXPECT_EQ (speaker.getName(), std::string (255, 'n'));
}

TEST_F (CommandProtocolExchange, PlainExchangeLogsTheReplyAndPausesAfterSwitching)
{
    const auto start = std::chrono::steady_clock::now();
    // The call returns only after the 500 ms pause replyPauseMs gives for an RD line, and the
    // simulator has then switched to slot 2.
    EXPECT_EQ (CommandProtocol::plainExchange (*serial, CommandProtocol::commandLine ("RD", 2)), "OK");
    EXPECT_GE (std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ (speaker.getActiveSlot(), 2);

    // An error reply fails the command, with the reply as the exception's text.
    speaker.setErrorCommand ("FOOT");
    try
    {
        // plainExchange throws error_reply on an error line; getting past this call means the
        // reply was taken as success.
        CommandProtocol::plainExchange (*serial, CommandProtocol::commandLine ("FOOT", 1));
        ADD_FAILURE() << "an error reply counted as success";
    }
    catch (const error_reply& e)
    {
        EXPECT_STREQ (e.what(), "[ERROR]");
    }

    // Both the successful reply and the error reply are logged, in that order.
    EXPECT_EQ (log.getMessages(), juce::StringArray ("OK", "[ERROR]"));
}

TEST_F (CommandProtocolExchange, UnansweredQueryEndsInTimeout)
{
    // The simulator ignores GVRSN, so no line arrives within the two-second time-out and
    // timeout_exception escapes beginTaggedExchange.
    speaker.setSilentCommand ("GVRSN");
    try
    {
        CommandProtocol::beginTaggedExchange (*serial, "GVRSN");
        FAIL() << "no time-out";
    }
    catch (const timeout_exception& e)
    {
        EXPECT_STREQ (e.what(), "Timeout expired");
    }

    // The link still works afterwards.
    speaker.setSilentCommand ("GVRSN", false);
    // The version arrives on the line after the header; 0xD10 is what the simulator reports.
    ASSERT_TRUE (CommandProtocol::beginTaggedExchange (*serial, "GVRSN"));
    EXPECT_EQ (CommandProtocol::versionValue (CommandProtocol::readLine (*serial)), 0xD10u);
}

// Both reply lines are queued before either command is sent. plainExchange reads the next waiting
// line without discarding earlier input, so the leftover line answers the second command.
TEST (CommandProtocolOnRawPort, SecondReplyLineIsTakenByTheNextPlainExchange)
{
    PtyPair pty;
    TimeoutSerial serial (pty.getSlavePath(), 115200);
    serial.setTimeout (boost::posix_time::seconds (2));
    LogCapture log;

    pty.send ("OK\nlate OK\n");
    EXPECT_EQ (CommandProtocol::plainExchange (serial, "MT\n"), "OK");
    EXPECT_EQ (CommandProtocol::plainExchange (serial, "UMT\n"), "late OK");
    // "MT\n" and "UMT\n" make 3 + 4 = 7 bytes, so both commands went out in full.
    EXPECT_EQ (pty.receive (7, 2s), "MT\nUMT\n");
    EXPECT_EQ (log.getMessages(), juce::StringArray ("OK", "late OK"));
}

TEST (CommandProtocolOnRawPort, TaggedSearchKeepsGoingWhileLinesArrive)
{
    PtyPair pty;
    TimeoutSerial serial (pty.getSlavePath(), 115200);
    serial.setTimeout (boost::posix_time::seconds (1));

    // Lines keep arriving for longer than one time-out in total; each comes within it.
    std::thread device ([&pty]
                        {
                            for (int i = 0; i < 6; ++i)
                            {
                                std::this_thread::sleep_for (250ms);
                                pty.send ("noise\n");
                            }
                            // Text after the tag on the header line is ignored, and the next
                            // readLine returns the following line without its newline.
                            pty.send ("[SCNDSP] extra\ninfo\n"); });

    const auto refused = ! CommandProtocol::beginTaggedExchange (serial, "SCNDSP");
    device.join();
    EXPECT_FALSE (refused);
    EXPECT_EQ (CommandProtocol::readLine (serial), "info");
}

TEST (CommandProtocolOnRawPort, RepliesThatAreNotUtf8BecomeValidText)
{
    PtyPair pty;
    TimeoutSerial serial (pty.getSlavePath(), 115200);
    serial.setTimeout (boost::posix_time::seconds (2));
    LogCapture log;

    // Each pair is the raw reply and the text expected in the log. An incomplete sequence of one
    // byte at the end gives one substitute, a cut four-byte sequence of two bytes gives two, one
    // per byte, two stray bytes give two, and a NUL byte ends the logged text.
    const std::vector<std::pair<std::string, const char*>> cases{
        { "x\xc3", "x\xef\xbf\xbd" },
        { "end\xf0\x9f", "end\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xff\xfe"
          "A",
          "\xef\xbf\xbd\xef\xbf\xbd"
          "A" },
        { std::string ("cut\0after", 9), "cut" },
    };

    for (const auto& [reply, text] : cases)
    {
        SCOPED_TRACE (text);
        pty.send (reply + "\n");
        const auto received = CommandProtocol::plainExchange (serial, "GTNM\n");
        // plainExchange returns the raw bytes; only logging and withoutLineBreaks turn them into
        // valid text.
        EXPECT_EQ (received, reply); // the bytes themselves are kept

        // The newest message is the one this case's reply produced.
        const auto logged = log.getMessages()[log.getMessages().size() - 1];
        EXPECT_EQ (logged, juce::String::fromUTF8 (text));
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (logged.toRawUTF8(), (int) logged.getNumBytesAsUTF8()));
        EXPECT_EQ (CommandProtocol::withoutLineBreaks (reply + "\r"), juce::String::fromUTF8 (text));
    }
}

TEST (CommandProtocolOnRawPort, FloodOfOtherLinesEndsTheTaggedExchange)
{
    PtyPair pty;
    TimeoutSerial serial (pty.getSlavePath(), 115200);
    // Each read may wait five seconds, but junk arrives far faster, so only an overall deadline in
    // the tagged search can end it.
    serial.setTimeout (boost::posix_time::seconds (5));

    std::atomic<bool> flooding{ true };
    // launch::async runs the sender on its own thread, and the future's destructor waits for that
    // thread to finish.
    auto device = std::async (std::launch::async, [&pty, &flooding]
                              {
                                  while (flooding)
                                      pty.send ("junk junk junk junk\n"); });

    auto exchange = std::async (std::launch::async, [&serial]
                                {
                                    try
                                    {
                                        CommandProtocol::beginTaggedExchange (serial, "GTNM");
                                        return std::string ("no exception");
                                    }
                                    catch (const timeout_exception& e)
                                    {
                                        return std::string (e.what());
                                    } });

    // Without an overall deadline the search never ends while lines keep coming.
    const auto ended = exchange.wait_for (60s) == std::future_status::ready;
    flooding = false;
    // Once flooding stops, the sender may still be blocked in send while the pseudo-terminal
    // buffer is full. Discarding input on the reading side frees room so it can return; this is
    // done only after the exchange has ended, since until then that thread still reads the port.
    while (device.wait_for (10ms) != std::future_status::ready)
        if (ended)
            serial.discardInput();

    ASSERT_TRUE (ended);
    // The flood ends in the same timeout_exception as a silent device.
    EXPECT_EQ (exchange.get(), "Timeout expired");
}
