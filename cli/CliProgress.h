#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <map>
#include <mutex>

// Progress of long operations (upload, firmware) on standard error. On a
// terminal it is one line of bars, redrawn in place, one per loudspeaker; to a
// file or a pipe it is plain lines, one per stage and per tenth of the way,
// so a log of a script run stays short and readable. Safe to call from any
// thread: several loudspeakers report at once.
class CliProgress
{
public:
    CliProgress (std::ostream& stream, bool isTerminal, int terminalWidth = 80);
    ~CliProgress();

    // `fraction` from 0 to 1 of the stage; a new stage starts the count again.
    void update (const juce::String& device, const juce::String& stage, double fraction);

    // A line of its own (a result, an error), written above the bars.
    void printLine (const juce::String& text);

    // Ends the bars' line, so what follows starts on a fresh one.
    void finish();

    // Whether standard error is a terminal, and its width (80 when it cannot be told).
    static bool isStandardErrorTerminal();
    static int standardErrorWidth();

private:
    struct State
    {
        juce::String stage;
        double fraction = 0.0;
        int tenthsShown = -1;
    };

    void redraw();
    void clearBars();

    std::ostream& out;
    const bool terminal;
    const int width;
    std::mutex lock;
    std::map<juce::String, State> states; // by device, in name order for a steady line
    bool barsShown = false;
};
