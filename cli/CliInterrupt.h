#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <signal.h>
#include <thread>

// SIGINT and SIGTERM while trellis-cli talks to loudspeakers. The signal
// handler only writes the signal's number into a pipe; a thread of this
// object reads it, remembers the first signal and calls the handler given, so
// the command can stop at the next line boundary and leave its loudspeakers in
// a known state. A second signal ends the process at once.
//
// One at a time: the constructor installs the handlers, the destructor puts
// back what was there before.
class CliInterrupt
{
public:
    // Called on the interrupt's own thread, once, with the signal's number.
    using Handler = std::function<void (int signalNumber)>;

    explicit CliInterrupt (Handler handler);
    ~CliInterrupt();

    CliInterrupt (const CliInterrupt&) = delete;
    CliInterrupt& operator= (const CliInterrupt&) = delete;

    // The first signal that came, or 0.
    int getSignal() const noexcept { return received.load(); }

    // 130 for SIGINT, 143 for SIGTERM, as a shell reports a process the signal ended.
    static int exitStatusFor (int signalNumber) { return 128 + signalNumber; }
    // "SIGINT", "SIGTERM".
    static juce::String nameOf (int signalNumber);
    // What trellis-cli says when the first signal comes.
    static juce::String stoppingText (int signalNumber);

private:
    void watch();

    Handler handler;
    std::atomic<int> received{ 0 };
    int readEnd = -1;
    struct sigaction previousInterrupt
    {
    };
    struct sigaction previousTerminate
    {
    };
    std::thread thread;
};
