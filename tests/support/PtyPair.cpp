/*
 * Opens a pseudo-terminal master in raw mode and keeps the path of its slave, then moves bytes
 * through the master. send writes until all bytes are taken, receive gathers up to a count before
 * a deadline, and receiveLine builds on receive one byte at a time. closeMaster is the one place
 * the descriptor is closed, and it sets it to -1, so the destructor after an earlier closeMaster
 * does nothing more.
 */
#include "PtyPair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    masterFd = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256] = {};

    // grantpt and unlockpt must succeed before the slave can be opened; the first step that fails
    // skips the rest and throws with errno's text.
    if (masterFd < 0 || ::grantpt (masterFd) != 0 || ::unlockpt (masterFd) != 0 || ::ptsname_r (masterFd, name, sizeof (name)) != 0)
        throw std::runtime_error (std::string ("pseudo-terminal: ") + std::strerror (errno));

    termios settings{};
    ::tcgetattr (masterFd, &settings);
    ::cfmakeraw (&settings);
    ::tcsetattr (masterFd, TCSANOW, &settings);

    slavePath = name;
}

PtyPair::~PtyPair()
{
    closeMaster();
}

void PtyPair::send (const std::string& bytes)
{
    size_t written = 0;

    while (written < bytes.size())
    {
        const auto count = ::write (masterFd, bytes.data() + written, bytes.size() - written);
        if (count < 0)
            throw std::runtime_error (std::string ("write to master: ") + std::strerror (errno));
        // A short write only moves the offset forward; the loop sends the rest.
        written += static_cast<size_t> (count);
    }
}

std::string PtyPair::receive (size_t count, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string received;

    while (received.size() < count)
    {
        // The time left is worked out again on each pass, so several partial reads share one
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
        pollfd fd{ masterFd, POLLIN, 0 };

        // A passed deadline, a poll time-out or error, or readiness without POLLIN ends the loop
        // with what came so far.
        if (left <= 0 || ::poll (&fd, 1, static_cast<int> (left)) <= 0 || (fd.revents & POLLIN) == 0)
            break;

        char buffer[65536];
        // Reading no more than is still missing leaves later bytes for the next call: with count
        // 10 and 4 received, at most 6 are read.
        const auto got = ::read (masterFd, buffer, std::min (sizeof (buffer), count - received.size()));
        if (got <= 0)
            break;

        received.append (buffer, static_cast<size_t> (got));
    }

    return received;
}

std::string PtyPair::receiveLine (std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string line;

    while (line.empty() || line.back() != '\n')
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;

        // One byte at a time, so nothing after the line feed is taken from the master.
        const auto byte = receive (1, left);
        if (byte.empty())
            break;

        line += byte;
    }

    return line;
}

void PtyPair::closeMaster()
{
    if (masterFd >= 0)
    {
        ::close (masterFd);
        masterFd = -1;
    }
}
