/*
 * Routes SIGINT and SIGTERM through a pipe: the handler writes the signal's number as one byte,
 * and a thread reads each byte, records the first signal atomically and calls the given handler. A
 * second signal ends the process at once with the status a shell would report. The destructor puts
 * the old handlers back, then writes a zero byte so the thread returns, joins it and closes the
 * pipe.
 */
#include "cli/CliInterrupt.h"

#include "base/Log.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The pipe's writing end, where the signal handler can reach it without a lock.
volatile sig_atomic_t signalPipe = -1;

// Zero is not a signal number, so this byte can only mean that the destructor wants the thread to
// return.
constexpr unsigned char endOfWatch = 0;

extern "C" void forwardSignal (int signalNumber)
{
    // write may change errno, and the code that the signal interrupted may still be about to read
    // it.
    const auto savedError = errno;
    const auto byte = (unsigned char) signalNumber;
    // With the pipe non-blocking, a full pipe makes this write fail, and that signal is then
    // dropped.
    [[maybe_unused]] const auto written = ::write (signalPipe, &byte, 1);
    errno = savedError;
}

// Catches the signal unless it was ignored when the program started (a
// background job of a script), which it then stays.
void catchSignal (int signalNumber, struct sigaction& previous)
{
    struct sigaction action
    {
    };
    action.sa_handler = forwardSignal;
    ::sigemptyset (&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction (signalNumber, &action, &previous);
    // sigaction has already replaced the handler, so an ignored signal has to be set back to
    // ignored here.
    if (previous.sa_handler == SIG_IGN)
        ::sigaction (signalNumber, &previous, nullptr);
}

[[noreturn]] void endAtOnce (int signalNumber)
{
    const juce::String text ("trellis-cli: interrupted again by " + CliInterrupt::nameOf (signalNumber)
                             + "; ending at once, the loudspeakers are left as they are\n");
    printToLog (text);
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text.toRawUTF8(), text.getNumBytesAsUTF8());
    // _Exit runs no destructors or atexit handlers, so nothing waits for the watch thread; SIGINT
    // gives 130.
    std::_Exit (CliInterrupt::exitStatusFor (signalNumber));
}
} // namespace

CliInterrupt::CliInterrupt (Handler h)
    : handler (std::move (h))
{
    int ends[2];
    // If the pipe cannot be made, readEnd stays -1 and the destructor does nothing.
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return; // the signals keep what they do by default

    // A full pipe must never block the signal handler.
    ::fcntl (ends[1], F_SETFL, O_NONBLOCK);
    readEnd = ends[0];
    signalPipe = ends[1];
    thread = std::thread ([this]
                          { watch(); });

    catchSignal (SIGINT, previousInterrupt);
    catchSignal (SIGTERM, previousTerminate);
}

CliInterrupt::~CliInterrupt()
{
    if (readEnd < 0)
        return;

    ::sigaction (SIGINT, &previousInterrupt, nullptr);
    ::sigaction (SIGTERM, &previousTerminate, nullptr);

    [[maybe_unused]] const auto written = ::write (signalPipe, &endOfWatch, 1);
    thread.join();
    ::close (signalPipe);
    // The old handlers are already back, so no handler can write to this closed descriptor.
    signalPipe = -1;
    ::close (readEnd);
}

juce::String CliInterrupt::nameOf (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "signal " + juce::String (signalNumber);
    }
}

void CliInterrupt::watch()
{
    for (;;)
    {
        unsigned char byte = endOfWatch;
        const auto count = ::read (readEnd, &byte, 1);
        if (count < 0 && errno == EINTR)
            continue;
        // A count of zero means end of file and a negative count means an error; both end the
        // watch, as the zero byte does.
        if (count != 1 || byte == endOfWatch)
            return;

        int none = 0;
        // Only the first signal changes received from 0. For example, after SIGINT stores 2, any
        // later byte fails the exchange and ends the process.
        if (! received.compare_exchange_strong (none, (int) byte))
            endAtOnce (byte);
        if (handler != nullptr)
            handler (byte);
    }
}

juce::String CliInterrupt::stoppingText (int signalNumber)
{
    return "trellis-cli: interrupted by " + nameOf (signalNumber)
        + "; stopping after the line in progress (interrupt again to end at once)";
}
