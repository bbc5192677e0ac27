/*
 * Measures how long N sessions take to end their handshakes when all connect at once to N
 * simulated loudspeakers sharing one temporary folder. SimulatedLoudspeakers creates and starts
 * them once per benchmark argument, before timing. Each iteration builds fresh LoudspeakerSession
 * objects, waits on every connect future and closes the sessions with timing paused.
 */
#include "device/LoudspeakerSession.h"
#include "sim/SimulatedLoudspeaker.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

// Start-up of the loudspeakers themselves: N simulated loudspeakers, one
// session each, all connected at once (no settle delay), until every handshake
// has ended. The goal: 8 loudspeakers are ready within 1.6 times the time one
// takes alone.

namespace
{
class SimulatedLoudspeakers
{
public:
    explicit SimulatedLoudspeakers (int count)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "trellis-bench-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();
        folder = pattern;

        for (int n = 1; n <= count; ++n)
        {
            SimulatedLoudspeaker::Options options;
            options.directory = folder;
            // Numbers from 1 upward, so every loudspeaker in the shared folder gets a number of
            // its own.
            options.number = n;
            speakers.push_back (std::make_unique<SimulatedLoudspeaker> (options));
            speakers.back()->start();
        }
    }

    ~SimulatedLoudspeakers()
    {
        // The loudspeakers go before their folder is removed.
        speakers.clear();
        std::filesystem::remove_all (folder);
    }

    std::vector<juce::String> paths() const
    {
        std::vector<juce::String> result;
        for (const auto& speaker : speakers)
            result.emplace_back (speaker->getDevicePath());
        return result;
    }

private:
    std::string folder;
    std::vector<std::unique_ptr<SimulatedLoudspeaker>> speakers;
};

void BM_ParallelHandshakes (benchmark::State& state)
{
    const SimulatedLoudspeakers speakers ((int) state.range (0));
    const auto paths = speakers.paths();

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<LoudspeakerSession>> sessions;
        std::vector<std::shared_future<LoudspeakerSession::Result>> connecting;
        for (const auto& path : paths)
        {
            sessions.push_back (std::make_unique<LoudspeakerSession> (path));
            // Every connect is started before any result is awaited, so the handshakes overlap; 0
            // is the settle delay.
            connecting.push_back (sessions.back()->connect (0));
        }

        // The futures are awaited in order, so the iteration lasts as long as the slowest
        // handshake; after a failure the rest are still awaited.
        for (auto& future : connecting)
            if (! future.get().succeeded)
                state.SkipWithError ("a handshake failed");

        // Closing the ports happens with timing paused, so only the handshakes are measured.
        state.PauseTiming();
        sessions.clear(); // closes the ports
        state.ResumeTiming();
    }
}
} // namespace

// The arguments are the loudspeaker counts; three iterations each, in wall-clock milliseconds.
BENCHMARK (BM_ParallelHandshakes)->Arg (1)->Arg (4)->Arg (8)->Arg (16)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
