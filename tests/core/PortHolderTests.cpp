/*
 * Checks that PortHolder finds the process holding a serial port. It first parses single
 * /proc/locks lines with lockHolderIn, then runs find end to end on a pseudo-terminal. Four
 * holders take turns: the test process with a lock, the test process with a plain open, and child
 * processes under the command names trellis and trellis-cli. Each block releases the port before
 * the next one starts.
 */
#include "serial/PortHolder.h"
#include "serial/TimeoutSerial.h"

#include "tests/support/PortHoldingProcess.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

TEST (PortHolder, LockLinesNameTheHolderNotTheWaiterNorAnotherFile)
{
    // The file 00:1a:5 as /proc/locks writes it: major and minor in hex, the inode in decimal.
    struct Case
    {
        const char* line;
        int holder;
    };
    // A holder is named only when the major, minor and inode all match the ones asked for (0x00,
    // 0x1a, 5) and the pid is positive. Every other line, truncated and empty ones included, gives
    // 0.
    const Case cases[] = {
        { "1: FLOCK  ADVISORY  WRITE 4321 00:1a:5 0 EOF", 4321 },
        { "12: POSIX  ADVISORY  WRITE 77 00:1a:5 0 EOF", 77 },
        { "1: -> FLOCK  ADVISORY  WRITE 4322 00:1a:5 0 EOF", 0 }, // waits for the lock
        { "1: FLOCK  ADVISORY  WRITE 4321 00:1a:6 0 EOF", 0 },    // another inode
        { "1: FLOCK  ADVISORY  WRITE 4321 00:1b:5 0 EOF", 0 },    // another file system
        { "1: FLOCK  ADVISORY  WRITE 4321 01:1a:5 0 EOF", 0 },
        { "3: OFDLCK ADVISORY  READ  -1 00:1a:5 0 EOF", 0 }, // no process owns it
        { "1: FLOCK  ADVISORY  WRITE 0 00:1a:5 0 EOF", 0 },  // outside this process namespace
        { "1: FLOCK", 0 },
        { "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (PortHolder::lockHolderIn (c.line, 0x00, 0x1a, 5), c.holder);
    }
}

TEST (PortHolder, FindsTheProcessThatLocksOrOpensThePortWithItsProgramName)
{
    const PtyPair pty;
    const auto& port = pty.getSlavePath();
    // Read from /proc/self/comm so the expected name holds whatever the test binary is called.
    const auto self = juce::File ("/proc/self/comm").loadFileAsString().trim();
    EXPECT_FALSE (PortHolder::find (port).has_value()) << "nobody has the port open";

    {
        // Locked as Trellis locks its ports.
        const TimeoutSerial link (port, 115200);
        const auto holder = PortHolder::find (port);
        ASSERT_TRUE (holder.has_value());
        EXPECT_EQ (holder->id, (int) ::getpid());
        EXPECT_EQ (holder->command, self);
        // The test binary's command is not trellis, so it is not taken for a window.
        EXPECT_FALSE (holder->isTrellisWindow());
    }
    {
        // Open without a lock, as a serial monitor may have it.
        const int fd = ::open (port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE (fd, 0);
        const auto holder = PortHolder::find (port);
        ::close (fd);
        ASSERT_TRUE (holder.has_value());
        EXPECT_EQ (holder->id, (int) ::getpid());
    }
    {
        const PortHoldingProcess window (port, "trellis");
        ASSERT_GT (window.getId(), 0);
        const auto holder = PortHolder::find (port);
        ASSERT_TRUE (holder.has_value());
        EXPECT_EQ (holder->id, window.getId());
        EXPECT_EQ (holder->command, "trellis");
        EXPECT_TRUE (holder->isTrellisWindow());
    }
    {
        const PortHoldingProcess cli (port, "trellis-cli");
        ASSERT_GT (cli.getId(), 0);
        const auto holder = PortHolder::find (port);
        ASSERT_TRUE (holder.has_value());
        EXPECT_EQ (holder->command, "trellis-cli");
        EXPECT_FALSE (holder->isTrellisWindow());
    }
    // A path that does not exist yields no holder rather than an error.
    EXPECT_FALSE (PortHolder::find ("/nonexistent/ttyACM9").has_value());
}
