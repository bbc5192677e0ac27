#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// A programmer run as a child process, without a shell, in a process group of
// its own so that it can be ended together with anything it started. Its
// standard output and standard error share one pipe, read as the bytes
// arrive; its standard input is /dev/null. Not thread-safe: one thread reads
// and stops it. Ending the object ends the group and reaps the programmer.
class ProgrammerProcess
{
public:
    // Starts the arguments (the program first, looked up in PATH when it has no "/").
    explicit ProgrammerProcess (const juce::StringArray& arguments);
    ~ProgrammerProcess();

    ProgrammerProcess (const ProgrammerProcess&) = delete;
    ProgrammerProcess& operator= (const ProgrammerProcess&) = delete;

    bool hasStarted() const noexcept { return pid > 0; }

    // Waits at most `timeoutMs` for output and returns what has arrived (empty
    // when nothing did). Once the programmer has ended and its output is
    // drained, hasEnded() is true.
    juce::MemoryBlock read (int timeoutMs);
    bool hasEnded() const noexcept { return ended; }

    // Ends the whole group: SIGTERM, then SIGKILL to what is left after a
    // short while. Returns what it printed meanwhile.
    juce::MemoryBlock stop();

private:
    bool leaderHasExited() const;
    juce::MemoryBlock drain();
    void endGroup();

    pid_t pid = -1;
    int outputFd = -1;
    bool ended = false;
};
