/*
 * Checks the timeout serial port wrapper against a pseudo-terminal pair. The fixture opens the
 * pair's slave side at 115200 baud with a 5-second timeout, and each test drives the master side
 * through PtyPair's send, receive and closeMaster. Covered are line reads that keep buffered bytes
 * across reads, time-outs and line-length limits, raw line settings and reopening at another
 * speed, closing, error messages and refusal reasons, exclusive use, and restoring terminal
 * settings on close. Several tests fork. One child opens the port from another process. Others
 * start a new session in which the pty is the controlling terminal or the standard output.
 */
#include "serial/TimeoutSerial.h"
#include "tests/support/PlainOpen.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
    TimeoutSerialTest()
        : serial (pty.getSlavePath(), 115200)
    {
        // Five seconds is long enough that reads expecting data do not time out, and the time-out
        // test measures against it.
        serial.setTimeout (boost::posix_time::seconds (5));
    }

    PtyPair pty;
    TimeoutSerial serial;
};

// Returns the what() text of a boost system_error so that tests can compare exact messages. Other
// exception types propagate, and no exception gives a fixed marker text.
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
    // Both lines arrive in one chunk. The read returns the first line without its delimiter and
    // keeps the rest buffered.
    EXPECT_EQ (serial.readStringUntil ("\n"), "first");

    // The second line is already buffered: it is returned even though the device is gone.
    pty.closeMaster();
    EXPECT_EQ (serial.readStringUntil ("\n"), "second");
}

TEST_F (TimeoutSerialTest, DelimitersAndLineEndings)
{
    pty.send ("abc\r\n\nafter\n");
    // Only the given delimiter is stripped, so the "\r" stays, and an empty line comes back as "".
    EXPECT_EQ (serial.readStringUntil ("\n"), "abc\r");
    EXPECT_EQ (serial.readStringUntil ("\n"), "");
    EXPECT_EQ (serial.readStringUntil ("\n"), "after");
}

TEST_F (TimeoutSerialTest, MultiByteDelimiterSplitAcrossChunks)
{
    // The read starts on another thread before any data exists. The 100 ms pause then makes "\r"
    // and "\n" arrive in separate chunks.
    auto reader = std::async (std::launch::async, [this]
                              { return serial.readStringUntil ("\r\n"); });
    pty.send ("ab\r");
    std::this_thread::sleep_for (100ms);
    pty.send ("\ncd");

    // "cd", which arrived after the delimiter, must stay buffered for the next read.
    EXPECT_EQ (reader.get(), "ab");

    pty.send ("\r\n");
    EXPECT_EQ (serial.readStringUntil ("\r\n"), "cd");
}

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
    // The elapsed time must reach the full timeout.
    EXPECT_GE (std::chrono::steady_clock::now() - start, 5s);

    pty.send ("tial\n");
    // The "par" received before the time-out is joined with the bytes that follow it.
    EXPECT_EQ (serial.readStringUntil ("\n"), "partial");

    // And again after a second time-out, with the line arriving while the read waits.
    serial.setTimeout (boost::posix_time::milliseconds (200));
    // A second time-out with nothing sent must not stop the port from serving the next read.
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
    // A zero timeout means no limit. The read is still waiting after 300 ms and returns once the
    // line arrives.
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
    // Settings made on the slave side are read back through the master. They must be raw: no echo,
    // line editing or signals, no output processing, 8 data bits, no parity, one stop bit and no
    // hardware flow control.
    ASSERT_EQ (::tcgetattr (pty.getMasterFd(), &settings), 0);
    EXPECT_EQ (::cfgetospeed (&settings), B115200);
    EXPECT_EQ (settings.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ (settings.c_oflag & OPOST, 0u);
    EXPECT_EQ (settings.c_cflag & CSIZE, static_cast<tcflag_t> (CS8));
    EXPECT_EQ (settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);

    // open is called on an already open object, and it must switch to the new speed and keep
    // reading.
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
    // Closing an already closed port is allowed.
    EXPECT_NO_THROW (serial.close());

    EXPECT_EQ (messageOfSystemError ([this]
                                     { serial.writeString ("MT\n"); }),
               "write: Bad file descriptor");
    // An empty write on a closed port does not throw.
    EXPECT_NO_THROW (serial.writeString (""));

    serial.open (pty.getSlavePath(), 115200);
    serial.writeString ("MT\n");
    EXPECT_EQ (pty.receiveLine (2s), "MT\n");
}

TEST_F (TimeoutSerialTest, ReadAfterTheOtherSideVanishedSaysWhy)
{
    pty.closeMaster();
    EXPECT_EQ (messageOfSystemError ([this]
                                     { serial.readStringUntil ("\n"); }),
               "Error while reading: " + boost::system::error_code (boost::asio::error::eof).message());
    // A read error does not close the port by itself.
    EXPECT_TRUE (serial.isOpen());
}

TEST_F (TimeoutSerialTest, LineWithoutEndIsCutAtItsLimit)
{
    // A peer streaming bytes without a line feed: the read ends once the line
    // is longer than a line may be, and memory stays bounded.
    std::atomic<bool> streaming{ true };
    // Sends 1 KiB chunks with no line feed until told to stop.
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
        // The length limit is reported with the same exception type as a time-out, but with its
        // own message.
        EXPECT_STREQ (e.what(), "Reply line too long");
    }

    // The writer may wait for room in the terminal's buffer: make room until it stops.
    streaming = false;
    // The sender may block on a full pty buffer. Discarding input keeps room free until it sees
    // the stop flag, since the std::async future's destructor would otherwise wait for it.
    while (flood.wait_for (10ms) != std::future_status::ready)
        serial.discardInput();
}

TEST_F (TimeoutSerialTest, DiscardInputDropsWhatArrivedUnread)
{
    pty.send ("stray\nsecond stray\npart");
    EXPECT_EQ (serial.readStringUntil ("\n"), "stray"); // the rest is buffered now
    // Both the wrapper's own buffer ("second stray\npart") and any bytes not yet read must go, or
    // the next read would return "second stray".
    serial.discardInput();
    pty.send ("reply\n");
    EXPECT_EQ (serial.readStringUntil ("\n"), "reply");
}

TEST (TimeoutSerial, OpeningAMissingPathReportsTheSystemsMessage)
{
    const auto message = messageOfSystemError ([]
                                               { TimeoutSerial serial ("/dev/no-such-trellis-port", 115200); });
    // The message is "open: " followed by the system's text for ENOENT.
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
    // A missing path must be reported as missing, and a regular file that is no terminal under the
    // catch-all reason.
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
    // Returns the refusal text after checking that the reason is inUse, or a marker if the open
    // succeeded. The object is destroyed at once either way.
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

    EXPECT_EQ (openSecond(), "open: " + pty.getSlavePath() + " is in use by another program");

    // Nothing of the refused link reached the device, and the first still works.
    serial.writeString ("MT\n");
    // Exactly three bytes are expected, so a stray write from the refused open would show up.
    EXPECT_EQ (pty.receive (3, 2000ms), "MT\n");

    // Once the first link is closed the port is free again.
    serial.close();
    // After the first link closes, a second link to the same port can open.
    EXPECT_EQ (openSecond(), "(opened)");
}

TEST_F (TimeoutSerialTest, AnotherProcessIsRefusedAsInUse)
{
    const auto path = pty.getSlavePath();
    // The child reports through its exit code: 0 opened, 1 refused as in use, 2 refused for
    // another reason, 3 any other exception.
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
        // _exit skips the child's exit handlers and test framework teardown, so only the parent
        // reports.
        _exit (code);
    }

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
}

TEST_F (TimeoutSerialTest, LongWriteArrivesWhole)
{
    // The text is about 300000 bytes, more than a pty buffer holds at once.
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += std::to_string (i) + ",";

    // The reader must run before the write, because writeString blocks until the peer drains the
    // buffer and must keep writing until every byte is out.
    auto reader = std::async (std::launch::async, [this, &text]
                              { return pty.receive (text.size(), 20s); });
    serial.writeString (text);
    EXPECT_EQ (reader.get(), text);
}

namespace
{
// The user id the root-only test opens the port as, since the skip message says root gets past the
// exclusive mode.
constexpr uid_t nobody = 65534;

// What a fresh terminal looks like: line editing, echo, signals, 9600 baud.
termios cookedSettings (int fd)
{
    termios settings{};
    ::tcgetattr (fd, &settings);
    // Sets the usual interactive flags on the master and reads them back, so the comparison uses
    // what the terminal actually stored.
    settings.c_iflag |= ICRNL | IXON;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    settings.c_cc[VMIN] = 1;
    ::cfsetspeed (&settings, B9600);
    ::tcsetattr (fd, TCSANOW, &settings);
    ::tcgetattr (fd, &settings);
    return settings;
}

// The line settings apart from the speed, to compare.
std::string modesOf (const termios& settings)
{
    std::ostringstream text;
    // Flags are written in hex. The speed bits are masked out of c_cflag so that a speed change
    // alone does not count, and every control character follows.
    text << std::hex << settings.c_iflag << " " << settings.c_oflag << " " << settings.c_lflag << " " << (settings.c_cflag & ~CBAUD);
    for (const auto c : settings.c_cc)
        text << " " << static_cast<int> (c);
    return text.str();
}

// Runs `attempt` in a child process in a session of its own; what it returns.
std::string inChildProcess (const std::function<std::string()>& attempt)
{
    int fds[2];
    // The child sends its result back through this pipe.
    if (::pipe (fds) != 0)
        return "(no pipe)";

    const auto pid = ::fork();
    if (pid == 0)
    {
        ::close (fds[0]);
        const auto text = attempt();
        const auto written = ::write (fds[1], text.data(), text.size());
        ::_exit (written == static_cast<ssize_t> (text.size()) ? 0 : 1);
    }

    ::close (fds[1]);
    std::string text;
    char buffer[256];
    // Reads until end of file, which comes when the child's write end closes at exit.
    for (ssize_t count; (count = ::read (fds[0], buffer, sizeof (buffer))) > 0;)
        text.append (buffer, static_cast<size_t> (count));
    ::close (fds[0]);
    ::waitpid (pid, nullptr, 0);
    return text;
}

std::string openingRefusal (const std::string& path)
{
    try
    {
        TimeoutSerial serial (path, 115200);
        return "(opened)";
    }
    catch (const port_open_error& e)
    {
        // Any reason other than "other" gets a prefix, so comparing the texts also checks the
        // reason.
        return e.reason() == port_open_error::Reason::other ? e.what() : std::string ("(another reason) ") + e.what();
    }
}
} // namespace

// Ports held open by a pseudo-terminal's other side, as the simulated
// loudspeaker holds them: the exclusive mode outlives our descriptor unless
// it is cleared before closing.
TEST (TimeoutSerial, OtherProgramsOpenThePortOnceTheLinkHasClosedIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to open the port as another user (root passes the exclusive mode)";

    struct Case
    {
        const char* how;
        std::function<void (std::unique_ptr<TimeoutSerial>&, const std::string&)> end;
    };
    const Case cases[] = {
        { "close", [] (auto& serial, const auto&)
          { serial->close(); } },
        { "destroyed", [] (auto& serial, const auto&)
          { serial.reset(); } },
        { "reopened at 1200 baud and closed", [] (auto& serial, const auto& path)
          { serial->open (path, 1200);
            serial->close(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        const PtyPair pty;
        const auto path = pty.getSlavePath();
        // World-writable permissions leave the exclusive mode as the only thing that can refuse
        // the other user.
        ASSERT_EQ (::chmod (path.c_str(), 0666), 0);

        auto serial = std::make_unique<TimeoutSerial> (path, 115200);
        // While the link is open, a plain open as the other user fails with EBUSY.
        EXPECT_EQ (plainOpenError (path, nobody), EBUSY);

        c.end (serial, path);
        // After each way of ending the link, a plain open must succeed, so the exclusive mode must
        // be cleared before the descriptor closes.
        EXPECT_EQ (plainOpenError (path, nobody), 0);
    }
}

TEST (TimeoutSerial, ClosingGivesThePortItsLineSettingsBackButKeepsTheSpeed)
{
    struct Case
    {
        const char* how;
        speed_t speedAfter;
        std::function<void (std::unique_ptr<TimeoutSerial>&, const std::string&)> end;
    };
    const Case cases[] = {
        { "close", B115200, [] (auto& serial, const auto&)
          { serial->close(); } },
        { "destroyed", B115200, [] (auto& serial, const auto&)
          { serial.reset(); } },
        { "reopened at 1200 baud and closed", B1200, [] (auto& serial, const auto& path)
          { serial->open (path, 1200);
            serial->close(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        PtyPair pty;
        const auto before = cookedSettings (pty.getMasterFd());

        auto serial = std::make_unique<TimeoutSerial> (pty.getSlavePath(), 115200);
        termios settings{};
        ASSERT_EQ (::tcgetattr (pty.getMasterFd(), &settings), 0);
        // Opening the port must have changed the settings, otherwise the comparison after closing
        // would prove nothing.
        ASSERT_NE (modesOf (settings), modesOf (before));

        c.end (serial, pty.getSlavePath());
        ASSERT_EQ (::tcgetattr (pty.getMasterFd(), &settings), 0);
        EXPECT_EQ (modesOf (settings), modesOf (before));
        // The speed is not restored: it stays at the last speed opened, 115200 or 1200.
        EXPECT_EQ (::cfgetospeed (&settings), c.speedAfter);
    }
}

// `trellis-cli mute /dev/tty` must not write to the user's terminal nor make it raw.
TEST (TimeoutSerial, TerminalsSomebodyTypesInAreRefusedAndLeftAsTheyWere)
{
    PtyPair pty;
    const auto before = cookedSettings (pty.getMasterFd());
    const auto path = pty.getSlavePath();

    struct Case
    {
        const char* situation;
        bool controllingTerminal; // else only the standard output goes to the pty
        std::string path;
        std::string refusal;
    };
    const Case cases[] = {
        { "its controlling terminal", true, path, "open: " + path + " is the controlling terminal, not a loudspeaker port" },
        { "its controlling terminal as /dev/tty", true, "/dev/tty", "open: /dev/tty is the controlling terminal, not a loudspeaker port" },
        { "the terminal of its output", false, path, "open: " + path + " is the terminal this program runs in, not a loudspeaker port" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.situation);
        const auto refusal = inChildProcess ([&c, &path]
                                             {
            // A new session has no controlling terminal, so the pty can become one.
            if (::setsid() < 0)
                return std::string ("(setsid)");
            // O_NOCTTY keeps this open from making the pty the controlling terminal by itself.
            // Only the TIOCSCTTY case makes it one, and the other case only points standard output
            // at it.
            const int terminal = ::open (path.c_str(), O_RDWR | O_NOCTTY);
            if (terminal < 0 || (c.controllingTerminal ? ::ioctl (terminal, TIOCSCTTY, 0) : ::dup2 (terminal, STDOUT_FILENO)) < 0)
                return std::string ("(no terminal)");
            return openingRefusal (c.path); });
        EXPECT_EQ (refusal, c.refusal);

        termios after{};
        ASSERT_EQ (::tcgetattr (pty.getMasterFd(), &after), 0);
        // A refused open must leave the terminal's modes and its 9600 baud speed untouched.
        EXPECT_EQ (modesOf (after), modesOf (before));
        EXPECT_EQ (::cfgetospeed (&after), B9600);
        // Nothing may have been written to the terminal. Any byte arriving within 100 ms would
        // fail this check.
        EXPECT_EQ (pty.receive (1, 100ms), "");
    }

    // The consoles by their device numbers, where this system has them.
    for (const auto& [console, what] : { std::pair{ "/dev/console", "the system console" }, std::pair{ "/dev/tty0", "a virtual console" } })
    {
        struct stat info
        {
        };
        // Consoles are checked only where the path exists and is a character device.
        if (::stat (console, &info) == 0 && S_ISCHR (info.st_mode))
        {
            EXPECT_EQ (openingRefusal (console), std::string ("open: ") + console + " is " + what + ", not a loudspeaker port");
        }
    }
}
