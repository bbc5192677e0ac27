/*
 * Forwards SIGTERM and SIGINT to the message thread through a self-pipe. The handler writes the
 * signal number as one byte to the pipe's write end, and JUCE's event loop calls pipeReadable when
 * the read end has data. The constructor saves the former handlers, which the destructor puts back
 * before unregistering and closing the pipe.
 */
#include "app/QuitSignalWatcher.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The write end of the pipe, for the signal handler.
std::atomic<int> signalPipe{ -1 };

void writeSignalToPipe (int signalNumber)
{
    // errno is saved and restored because write may change it, and the handler can interrupt code
    // that is about to read errno.
    const auto savedErrno = errno;
    const auto byte = static_cast<char> (signalNumber);
    if (::write (signalPipe.load(), &byte, 1) < 0)
    {
        // A full pipe already holds a request to quit.
    }
    errno = savedErrno;
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher (std::function<void (int)> callback)
    : onQuitSignal (std::move (callback))
{
    // If the pipe cannot be made, no handler is installed, so the signals keep their former
    // handling.
    if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    signalPipe = pipeFds[1];
    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [this] (int)
                                              { pipeReadable(); });

    struct sigaction action = {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        ::sigaction (watchedSignals[i], &action, &previous[i]);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (pipeFds[0] < 0)
        return;

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        ::sigaction (watchedSignals[i], &previous[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    signalPipe = -1;
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
}

void QuitSignalWatcher::pipeReadable()
{
    char drained[16];
    int signalNumber = 0;
    // The read end is non-blocking, so the loop drains every queued byte and stops when read
    // returns 0 or -1. Only the last signal is reported, and once: SIGINT then SIGTERM gives a
    // single call with SIGTERM.
    for (ssize_t count; (count = ::read (pipeFds[0], drained, sizeof (drained))) > 0;)
        signalNumber = drained[count - 1];

    if (signalNumber != 0 && onQuitSignal != nullptr)
        onQuitSignal (signalNumber);
}
