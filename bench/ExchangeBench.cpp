/*
 * Times one command-and-reply exchange through CommandProtocol::plainExchange on a TimeoutSerial,
 * next to a raw write-and-read loop on the same device path. The device side is either a
 * SimulatedLoudspeaker or a pseudo-terminal whose master end answers each newline with "OK\n".
 * Device builds and tears down either side, and the four registered benchmarks pair each client
 * with each device, in wall-clock time.
 */
#include "device/CommandProtocol.h"
#include "serial/TimeoutSerial.h"
#include "sim/SimulatedLoudspeaker.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// The goal: one plain exchange against a simulated loudspeaker costs at most
// 1.5 times a raw write-and-read round trip of the same bytes on a
// pseudo-terminal. The two mixed cases show which side any difference is on.

namespace
{
// Both end in a newline; the responder and the raw loop each take a newline as the end of a line.
const std::string command = "MT\n";
const std::string reply = "OK\n";

// The device side: a simulated loudspeaker, or a thread that answers every line at once.
class Device
{
public:
    explicit Device (bool simulated)
    {
        if (simulated)
        {
            // mkdtemp fills in the XXXXXX in place, so `pattern` then names the created folder;
            // without it no case can run, hence the abort.
            std::string pattern = (std::filesystem::temp_directory_path() / "trellis-bench-XXXXXX").string();
            if (::mkdtemp (pattern.data()) == nullptr)
                std::abort();
            folder = pattern;

            SimulatedLoudspeaker::Options options;
            options.directory = folder;
            speaker = std::make_unique<SimulatedLoudspeaker> (options);
            speaker->start();
            path = speaker->getDevicePath();
            return;
        }

        // The slave side is made raw at 115200 baud when it is created, so the terminal layer
        // neither echoes nor edits the bytes.
        termios raw{};
        ::cfmakeraw (&raw);
        ::cfsetspeed (&raw, B115200);
        int slave = -1;
        if (::openpty (&master, &slave, nullptr, &raw, nullptr) != 0)
            std::abort();
        // The client opens this path by name, as it would a real serial port.
        path = ::ttyname (slave);
        // Keeps the pseudo-terminal alive while the client opens and closes its side.
        keptSlave = slave;

        // For each newline in a chunk one reply is written, so a chunk holding two commands gets
        // two replies; the thread ends on a failed or empty read, or when `stop` is set by the
        // time a read returns, before any reply to that chunk.
        responder = std::thread ([this]
                                 {
                                         char buffer[256];
                                         for (;;)
                                         {
                                             const auto count = ::read (master, buffer, sizeof (buffer));
                                             if (count <= 0 || stop)
                                                 return;
                                             for (ssize_t i = 0; i < count; ++i)
                                                 if (buffer[i] == '\n' && ::write (master, reply.data(), reply.size()) < 0)
                                                     return;
                                         } });
    }

    ~Device()
    {
        if (speaker != nullptr)
        {
            // The loudspeaker is destroyed before its folder is removed.
            speaker.reset();
            std::filesystem::remove_all (folder);
            return;
        }

        // `stop` is set before the wake byte is written, so the read that byte ends finds it set.
        stop = true;
        // Wakes the responder's read; it then sees the stop flag.
        [[maybe_unused]] const auto written = ::write (keptSlave, "\n", 1);
        // Joining comes before either descriptor is closed, since the responder still reads and
        // writes `master` until it returns.
        responder.join();
        ::close (keptSlave);
        ::close (master);
    }

    void tidy()
    {
        if (speaker != nullptr)
            speaker->clearTranscript();
    }

    std::string path;

private:
    std::string folder;
    std::unique_ptr<SimulatedLoudspeaker> speaker;
    int master = -1;
    int keptSlave = -1;
    // Atomic because it is written on the destroying thread and read on the responder thread.
    std::atomic<bool> stop{ false };
    std::thread responder;
};

void exchangeThroughProtocol (benchmark::State& state, bool simulated)
{
    Device device (simulated);
    TimeoutSerial serial (device.path, 115200);
    // Five seconds bound each wait for a reply, far above one round trip.
    serial.setTimeout (boost::posix_time::seconds (5));

    for (auto _ : state)
    {
        auto answer = CommandProtocol::plainExchange (serial, command);
        benchmark::DoNotOptimize (answer);
    }

    device.tidy();
}

void rawRoundTrip (benchmark::State& state, bool simulated)
{
    Device device (simulated);
    // O_NOCTTY keeps the terminal from becoming the benchmark's controlling terminal.
    const auto fd = ::open (device.path.c_str(), O_RDWR | O_NOCTTY);
    // The client end is made raw as well, so the reply arrives exactly as sent.
    termios raw{};
    ::tcgetattr (fd, &raw);
    ::cfmakeraw (&raw);
    ::cfsetspeed (&raw, B115200);
    ::tcsetattr (fd, TCSANOW, &raw);

    std::string line;
    for (auto _ : state)
    {
        if (::write (fd, command.data(), command.size()) != static_cast<ssize_t> (command.size()))
            state.SkipWithError ("write failed");

        line.clear();
        char buffer[256];
        // A reply may come in more than one read, so reading goes on until the gathered bytes end
        // in a newline.
        while (line.empty() || line.back() != '\n')
        {
            const auto count = ::read (fd, buffer, sizeof (buffer));
            if (count <= 0)
            {
                // SkipWithError marks the run as failed, and the state loop stops at its next
                // check.
                state.SkipWithError ("read failed");
                break;
            }
            line.append (buffer, static_cast<size_t> (count));
        }
        benchmark::DoNotOptimize (line);
    }

    ::close (fd);
    device.tidy();
}

// Each wrapper fixes the device kind; the first two are the pair the 1.5 goal compares, and the
// crossed two show whether a gap comes from the client or the device.
void plainExchangeWithSimulatedLoudspeaker (benchmark::State& state) { exchangeThroughProtocol (state, true); }
void rawWriteAndReadRoundTrip (benchmark::State& state) { rawRoundTrip (state, false); }
void plainExchangeWithRawResponder (benchmark::State& state) { exchangeThroughProtocol (state, false); }
void rawRoundTripWithSimulatedLoudspeaker (benchmark::State& state) { rawRoundTrip (state, true); }
} // namespace

// Real time, because the cost is mostly waiting on the terminal, which CPU time would leave out.
BENCHMARK (plainExchangeWithSimulatedLoudspeaker)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (rawWriteAndReadRoundTrip)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (plainExchangeWithRawResponder)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (rawRoundTripWithSimulatedLoudspeaker)->UseRealTime()->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
