/*
 * Shows progress for several loudspeakers at once, either as one line of bars redrawn in place on
 * a terminal or as plain lines elsewhere. update records each device's stage and fraction in a map
 * ordered by device name. update, printLine and finish share one mutex, and the private clearBars
 * and redraw run only while it is held. barsShown records whether a bar line is on screen, so
 * printLine erases it before writing and finish ends it with a line break; the destructor calls
 * finish.
 */
#include "cli/CliProgress.h"

#include <cmath>
#include <ostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
juce::String bar (double fraction, int cells)
{
    // With 10 cells and fraction 0.55, floor(5.5) gives 5 filled cells, "[#####-----]"; the clamp
    // keeps fractions outside 0 to 1 from overfilling the bar.
    const auto filled = juce::jlimit (0, cells, (int) std::floor (fraction * cells));
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", cells - filled) + "]";
}

juce::String percent (double fraction)
{
    // Rounds down, so 0.999 shows 99% and only a finished stage shows 100%.
    return juce::String ((int) std::floor (juce::jlimit (0.0, 1.0, fraction) * 100.0)) + "%";
}
} // namespace

CliProgress::CliProgress (std::ostream& stream, bool isTerminal, int terminalWidth)
    : out (stream)
    , terminal (isTerminal)
    , width (juce::jmax (20, terminalWidth))
{
}

CliProgress::~CliProgress()
{
    finish();
}

bool CliProgress::isStandardErrorTerminal()
{
    return ::isatty (STDERR_FILENO) == 1;
}

int CliProgress::standardErrorWidth()
{
    winsize size{};
    // TIOCGWINSZ fails when standard error is not a terminal; a reported width of zero also falls
    // back to 80.
    if (::ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void CliProgress::update (const juce::String& device, const juce::String& stage, double fraction)
{
    const std::scoped_lock guard (lock);
    auto& state = states[device];
    // A new stage resets tenthsShown, so in plain mode its first report prints again.
    if (state.stage != stage)
    {
        state.stage = stage;
        state.tenthsShown = -1;
    }
    state.fraction = juce::jlimit (0.0, 1.0, fraction);

    if (terminal)
    {
        redraw();
        return;
    }

    // In plain mode a line prints only when a new tenth is reached: fractions 0.05, 0.08 and 0.12
    // print "0%" and then "12%", and 0.08 prints nothing.
    const auto tenths = (int) std::floor (state.fraction * 10.0);
    if (tenths > state.tenthsShown)
    {
        state.tenthsShown = tenths;
        out << device << ": " << stage << " " << percent (state.fraction) << "\n"
            << std::flush;
    }
}

void CliProgress::printLine (const juce::String& text)
{
    const std::scoped_lock guard (lock);
    // The bars are erased first so the text does not run into them, and then redrawn below it.
    clearBars();
    out << text << "\n";
    if (terminal && ! states.empty())
        redraw();
    out << std::flush;
}

void CliProgress::finish()
{
    const std::scoped_lock guard (lock);
    if (barsShown)
        out << "\n"
            << std::flush;
    barsShown = false;
    states.clear();
}

void CliProgress::clearBars()
{
    if (barsShown)
        out << "\r\x1b[K";
    barsShown = false;
}

// Runs only with at least one state, because update adds one first and printLine checks. With
// width 80 and two loudspeakers each gets 38 columns. The label "Desk upload " is 12 long, so 38 -
// 12 - 7 gives 19 cells, and the segment is 12 + 21 + 1 + 3 = 37 columns. A segment still too long
// drops the stage and cuts the device name to what remains, at least one character.
void CliProgress::redraw()
{
    // Each loudspeaker gets an equal share of the line: "Desk upload [####----] 50%".
    const auto share = width / (int) states.size() - 2;
    juce::String line;
    for (const auto& [device, state] : states)
    {
        const auto label = device + " " + state.stage + " ";
        const auto cells = juce::jlimit (4, 30, share - label.length() - 7);
        auto segment = label + bar (state.fraction, cells) + " " + percent (state.fraction);
        if (segment.length() > share)
            segment = device.substring (0, juce::jmax (1, share - cells - 8)) + " " + bar (state.fraction, cells) + " " + percent (state.fraction);
        line << (line.isEmpty() ? "" : "  ") << segment;
    }
    // A carriage return and the erase-line escape overwrite the old bars. The cut to width - 1
    // stops the terminal from wrapping onto a new line, where the next redraw could no longer
    // erase it.
    out << "\r\x1b[K" << line.substring (0, width - 1) << std::flush;
    barsShown = true;
}
