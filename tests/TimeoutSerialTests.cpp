/*
 * Tests TimeoutSerial against a pseudo-terminal pair, with the test writing and reading on the
 * master side. It covers line reads with one- and two-byte delimiters, bytes kept across reads and
 * time-outs, and raw terminal settings. It also checks the errors for open, read and write,
 * refusal of a port already in use by this or another process, and complete delivery of long
 * writes. The fixture opens the slave side at 115200 baud with a 5 s time-out.
 */
#include "serial/TimeoutSerial.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <future>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
class TimeoutSerialTest : public testing::Test
{
protected:
    // pty is declared before serial, so the terminal exists before serial opens its slave path and
    // outlives it.
    TimeoutSerialTest()
        : serial (pty.getSlavePath(), 115200)
    {
        serial.setTimeout (boost::posix_time::seconds (5));
    }

    PtyPair pty;
    TimeoutSerial serial;
};

// Returns what() of a boost system_error, or a marker when nothing was thrown; any other exception
// passes through.
template <typename Function>
std::string messageOfSystemError (Function&& function)
{
    try
    {
        function();
    }
    catch (const boost::system::system_error& e)
    {
        return e.what();
    }
    return "(no exception)";
}
} // namespace

TEST_F (TimeoutSerialTest, TwoLinesInOneChunkAreReadOneAfterTheOther)
{
    pty.send ("first\nsecond\n");
    // The delimiter is removed from the returned line.
    EXPECT_EQ (serial.readStringUntil ("\n"), "first");

    // The second line is already buffered: it is returned even though the device is gone.
    pty.closeMaster();
    EXPECT_EQ (serial.readStringUntil ("\n"), "second");
}

TEST_F (TimeoutSerialTest, DelimitersAndLineEndings)
{
    pty.send ("abc\r\n\nafter\n");
    // Only the delimiter is stripped, so the carriage return stays, and two delimiters in a row
    // give an empty line.
    EXPECT_EQ (serial.readStringUntil ("\n"), "abc\r");
    EXPECT_EQ (serial.readStringUntil ("\n"), "");
    EXPECT_EQ (serial.readStringUntil ("\n"), "after");
}

TEST_F (TimeoutSerialTest, MultiByteDelimiterSplitAcrossChunks)
{
    // Read on another thread so that it is already waiting when "\r" and "\n" arrive in separate
    // chunks; "cd" after the delimiter stays buffered for the next read.
    auto reader = std::async (std::launch::async, [this]
                              { return serial.readStringUntil ("\r\n"); });
    pty.send ("ab\r");
    std::this_thread::sleep_for (100ms);
    pty.send ("\ncd");

    EXPECT_EQ (reader.get(), "ab");

    pty.send ("\r\n");
    EXPECT_EQ (serial.readStringUntil ("\r\n"), "cd");
}

// The time-out must not drop "par": the next read joins it with "tial".
TEST_F (TimeoutSerialTest, TimeOutKeepsThePartialLineAndDoesNotFailTheNextRead)
{
    pty.send ("par");

    const auto start = std::chrono::steady_clock::now();
    try
    {
        serial.readStringUntil ("\n");
        FAIL() << "no time-out";
    }
    catch (const timeout_exception& e)
    {
        EXPECT_STREQ (e.what(), "Timeout expired");
    }
    EXPECT_GE (std::chrono::steady_clock::now() - start, 5s);

    pty.send ("tial\n");
    EXPECT_EQ (serial.readStringUntil ("\n"), "partial");

    // And again after a second time-out, with the line arriving while the read waits.
    serial.setTimeout (boost::posix_time::milliseconds (200));
    // A second time-out at 200 ms, after which the 5 s limit is restored for a read that is
    // already waiting when its line arrives.
    EXPECT_THROW (serial.readStringUntil ("\n"), timeout_exception);
    serial.setTimeout (boost::posix_time::seconds (5));
    auto reader = std::async (std::launch::async, [this]
                              { return serial.readStringUntil ("\n"); });
    std::this_thread::sleep_for (50ms);
    pty.send ("next\n");
    EXPECT_EQ (reader.get(), "next");
}

TEST_F (TimeoutSerialTest, ZeroTimeOutWaitsForTheLine)
{
    // A time-out of zero means no limit: the read is still blocked after 300 ms.
    serial.setTimeout (boost::posix_time::seconds (0));
    auto reader = std::async (std::launch::async, [this]
                              { return serial.readStringUntil ("\n"); });

    EXPECT_EQ (reader.wait_for (300ms), std::future_status::timeout);
    pty.send ("late\n");
    EXPECT_EQ (reader.get(), "late");
}

TEST_F (TimeoutSerialTest, OpenIsRawAndReopensAtAnotherBaudRate)
{
    termios settings{};
    // The master shares the slave's terminal settings, so they show how serial opened it: no echo,
    // canonical mode or signals, no output processing, 8 data bits, no parity, one stop bit and no
    // hardware flow control.
    ASSERT_EQ (::tcgetattr (pty.getMasterFd(), &settings), 0);
    EXPECT_EQ (::cfgetospeed (&settings), B115200);
    EXPECT_EQ (settings.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ (settings.c_oflag & OPOST, 0u);
    EXPECT_EQ (settings.c_cflag & CSIZE, static_cast<tcflag_t> (CS8));
    EXPECT_EQ (settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);

    // Opening an already open object reopens it, here at 1200 baud.
    serial.open (pty.getSlavePath(), 1200);
    EXPECT_TRUE (serial.isOpen());
    ASSERT_EQ (::tcgetattr (pty.getMasterFd(), &settings), 0);
    EXPECT_EQ (::cfgetospeed (&settings), B1200);

    pty.send ("still works\n");
    EXPECT_EQ (serial.readStringUntil ("\n"), "still works");
}

TEST_F (TimeoutSerialTest, CloseTwiceAndWriteWhenClosed)
{
    serial.close();
    EXPECT_FALSE (serial.isOpen());
    EXPECT_NO_THROW (serial.close());

    // Writing on a closed port throws with the system's bad-descriptor text, while an empty write
    // does not throw.
    EXPECT_EQ (messageOfSystemError ([this]
                                     { serial.writeString ("MT\n"); }),
               "write: Bad file descriptor");
    EXPECT_NO_THROW (serial.writeString (""));

    serial.open (pty.getSlavePath(), 115200);
    serial.writeString ("MT\n");
    EXPECT_EQ (pty.receiveLine (2s), "MT\n");
}

TEST_F (TimeoutSerialTest, ReadAfterTheOtherSideVanishedSaysWhy)
{
    pty.closeMaster();
    // End of file from the vanished master becomes a system_error naming the read, and the port
    // still counts as open.
    EXPECT_EQ (messageOfSystemError ([this]
                                     { serial.readStringUntil ("\n"); }),
               "Error while reading: " + boost::system::error_code (boost::asio::error::eof).message());
    EXPECT_TRUE (serial.isOpen());
}

TEST_F (TimeoutSerialTest, LineWithoutEndIsCutAtItsLimit)
{
    // A peer streaming bytes without a line feed: the read ends once the line
    // is longer than a line may be, and memory stays bounded.
    std::atomic<bool> streaming{ true };
    // Floods the terminal with 1024-byte chunks and no line feed until told to stop.
    auto flood = std::async (std::launch::async, [this, &streaming]
                             {
                                 const std::string chunk (1024, 'x');
                                 while (streaming)
                                     pty.send (chunk); });

    try
    {
        serial.readStringUntil ("\n");
        FAIL() << "no protocol error";
    }
    catch (const timeout_exception& e)
    {
        // The over-long line is reported with the same exception type as a time-out, but with its
        // own message.
        EXPECT_STREQ (e.what(), "Reply line too long");
    }

    // The writer may wait for room in the terminal's buffer: make room until it stops.
    streaming = false;
    // The flooding send may be blocked on a full terminal buffer, so input is discarded until the
    // thread finishes.
    while (flood.wait_for (10ms) != std::future_status::ready)
        serial.discardInput();
}

TEST_F (TimeoutSerialTest, DiscardInputDropsWhatArrivedUnread)
{
    pty.send ("stray\nsecond stray\npart");
    EXPECT_EQ (serial.readStringUntil ("\n"), "stray"); // the rest is buffered now
    // Drops both the buffered "second stray\npart" and anything still unread in the terminal.
    serial.discardInput();
    pty.send ("reply\n");
    EXPECT_EQ (serial.readStringUntil ("\n"), "reply");
}

TEST (TimeoutSerial, OpeningAMissingPathReportsTheSystemsMessage)
{
    const auto message = messageOfSystemError ([]
                                               { TimeoutSerial serial ("/dev/no-such-trellis-port", 115200); });
    EXPECT_EQ (message, "open: " + std::system_category().message (ENOENT));
}

TEST (TimeoutSerial, OpenFailuresNameTheirReason)
{
    // A file this user may open for writing, but not a terminal.
    const juce::TemporaryFile notATerminal ("not-a-terminal");
    ASSERT_TRUE (notATerminal.getFile().create());

    struct Case
    {
        std::string path;
        port_open_error::Reason reason;
    };
    // A missing path is reported as missing, and a regular file that cannot be set up as a
    // terminal as other.
    const Case cases[] = {
        { "/dev/no-such-trellis-port", port_open_error::Reason::missing },
        { notATerminal.getFile().getFullPathName().toStdString(), port_open_error::Reason::other },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        try
        {
            TimeoutSerial serial (c.path, 115200);
            ADD_FAILURE() << "opened";
        }
        catch (const port_open_error& e)
        {
            EXPECT_EQ (e.reason(), c.reason);
        }
    }
}

TEST_F (TimeoutSerialTest, ASecondLinkToAnOpenPortIsRefusedAsInUse)
{
    const auto openSecond = [this]
    {
        try
        {
            TimeoutSerial second (pty.getSlavePath(), 115200);
        }
        catch (const port_open_error& e)
        {
            EXPECT_EQ (e.reason(), port_open_error::Reason::inUse);
            return std::string (e.what());
        }
        return std::string ("(opened)");
    };

    // A second open in the same process is refused as in use, with the path in the message.
    EXPECT_EQ (openSecond(), "open: " + pty.getSlavePath() + " is in use by another program");

    // Nothing of the refused link reached the device, and the first still works.
    serial.writeString ("MT\n");
    // Exactly the three bytes of the first link's write arrive, so the refused open sent nothing.
    EXPECT_EQ (pty.receive (3, 2000ms), "MT\n");

    // Once the first link is closed the port is free again.
    serial.close();
    EXPECT_EQ (openSecond(), "(opened)");
}

TEST_F (TimeoutSerialTest, AnotherProcessIsRefusedAsInUse)
{
    const auto path = pty.getSlavePath();
    // The child reports through its exit status: 1 for a refusal as in use, 2 for another refusal,
    // 3 for any other exception, 0 if it opened. _exit ends the child without running the test
    // framework's exit handlers.
    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        int code = 3;
        try
        {
            TimeoutSerial other (path, 115200);
            code = 0;
        }
        catch (const port_open_error& e)
        {
            code = e.reason() == port_open_error::Reason::inUse ? 1 : 2;
        }
        catch (...)
        {
        }
        _exit (code);
    }

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
}

TEST_F (TimeoutSerialTest, LongWriteArrivesWhole)
{
    std::string text;
    // Builds a text of over 300000 bytes, read concurrently so that the terminal buffer drains
    // while writeString has to write it all.
    for (int i = 0; text.size() < 300000; ++i)
        text += std::to_string (i) + ",";

    auto reader = std::async (std::launch::async, [this, &text]
                              { return pty.receive (text.size(), 20s); });
    serial.writeString (text);
    EXPECT_EQ (reader.get(), text);
}
