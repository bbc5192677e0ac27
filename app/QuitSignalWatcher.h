#pragma once

#include <juce_events/juce_events.h>

#include <csignal>
#include <functional>
#include <iterator>

// Turns SIGTERM and SIGINT into a quit request on the message thread, so that
// `kill` or Ctrl-C ends the program as closing its window does: ports closed
// (and their exclusive mode cleared), settings saved. The signal handler only
// writes to a pipe that JUCE's event loop watches. While the object exists
// these signals do not end the process at once; when it is destroyed their
// former handling returns, so a second signal during a slow shutdown ends it.
// One object at a time.
class QuitSignalWatcher
{
public:
    // Create on the message thread. `onQuitSignal` is called on the message
    // thread with the number of the signal that arrived.
    explicit QuitSignalWatcher (std::function<void (int)> onQuitSignal);
    ~QuitSignalWatcher();

    QuitSignalWatcher (const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator= (const QuitSignalWatcher&) = delete;

    static constexpr int watchedSignals[] = { SIGTERM, SIGINT };

private:
    void pipeReadable();

    std::function<void (int)> onQuitSignal;
    int pipeFds[2] = { -1, -1 };
    struct sigaction previous[std::size (watchedSignals)] = {};
};
