// Closing the real application's window while eight simulated loudspeakers are
// in the middle of their handshakes (each reply 1.5 s late): the time from the
// close request until the process has ended, next to the same with none.
// Runs REPEAT times (default 5) and prints every run and the medians.
//   xvfb-run -a build/bin/trellis_shutdown_bench
#include "sim/SimulatedLoudspeaker.h"
#include "tests/app/AppUnderTest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace
{
const juce::String mainWindowName = "^Vireo Audio Trellis ";

template <typename Condition>
bool waitUntil (int timeoutMs, Condition&& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

std::optional<double> fail (const char* why)
{
    std::fprintf (stderr, "shutdown bench: %s\n", why);
    return std::nullopt;
}

// Seconds from the close request to the end of the process, or nothing when a step failed.
std::optional<double> closeDuringHandshakes (int run, int count)
{
    AppUnderTest app ("ShutdownBench/n" + juce::String (count) + "-r" + juce::String (run));
    // Without avrdude a box would stand in front of the window and keep it from closing.
    app.putProgrammerOnPath();

    std::vector<std::unique_ptr<SimulatedLoudspeaker>> speakers;
    for (int number = 1; number <= count; ++number)
    {
        SimulatedLoudspeaker::Options options;
        options.directory = app.getSerialFolder().getFullPathName().toStdString();
        options.number = number;
        auto& speaker = *speakers.emplace_back (std::make_unique<SimulatedLoudspeaker> (options));
        speaker.start();
        speaker.setReplyLatency (1500);
    }

    const auto pid = app.start();
    const auto window = AppUnderTest::waitForWindow (mainWindowName, 60000, pid);
    if (window.isEmpty())
        return fail ("no window");

    const bool allBegun = waitUntil (60000, [&]
                                     { return std::all_of (speakers.begin(), speakers.end(), [] (const auto& speaker)
                                                           { return ! speaker->getReceivedLines().empty(); }); });
    if (! allBegun)
        return fail ("not every handshake began");
    if (count == 0)
        juce::Thread::sleep (500);

    const auto closed = std::chrono::steady_clock::now();
    if (! AppUnderTest::closeWindow (window))
        return fail ("the window could not be asked to close");
    if (! app.waitForExit (pid, 60000).has_value())
        return fail ("still running 60 s after the close");
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - closed).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}
} // namespace

int main()
{
    const char* repeatText = std::getenv ("REPEAT");
    const int repeat = repeatText != nullptr ? std::max (1, std::atoi (repeatText)) : 5;

    std::printf ("%-14s %-10s %s\n", "loudspeakers", "median_s", "runs_s");
    for (const int count : { 0, 8 })
    {
        std::vector<double> times;
        for (int run = 1; run <= repeat; ++run)
        {
            const auto seconds = closeDuringHandshakes (run, count);
            if (! seconds.has_value())
            {
                std::fprintf (stderr, "shutdown bench: run %d with %d loudspeakers failed\n", run, count);
                return 1;
            }
            times.push_back (*seconds);
        }

        std::printf ("%-14d %-10.3f", count, median (times));
        for (const auto t : times)
            std::printf (" %.3f", t);
        std::printf ("\n");
    }
    std::printf ("target: closing during 8 handshakes ends the process within 1 s\n");
    return 0;
}
