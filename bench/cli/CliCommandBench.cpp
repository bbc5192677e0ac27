/*
 * Times whole trellis-cli processes against one simulated loudspeaker named "Desk" and sets each
 * time against a floor made from the lines the loudspeaker received. Setup builds the scratch
 * folders, the loudspeaker and the environment; runCli spawns the binary with that environment and
 * its output sent to /dev/null. floorMsOf rebuilds the handshake's queries from the transcript and
 * adds up the protocol's pauses. cliCommand joins these, reporting each run as a manual time
 * together with the counters floor_s and ratio.
 */
#include "device/CommandProtocol.h"
#include "device/HandshakeQueries.h"
#include "device/LoudspeakerOperations.h"
#include "sim/SimulatedLoudspeaker.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// trellis-cli commands as a script runs them (the real binary, one process per
// run) against a simulated loudspeaker, each against its floor: the pauses of
// the exchanges the loudspeaker received, as the protocol's constants give
// them (the handshake's queries with the pause between them, the reply pauses
// of the operation's lines). The goal: mute and switch at most 1.3 times their floor.
//   build/bin/trellis_cli_bench   (make bench-cli)

namespace
{
// A simulated loudspeaker "Desk" in a private folder, and the environment that lets trellis-cli find it.
class Setup
{
public:
    Setup()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "trellis-cli-bench-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        // The loudspeaker's device goes in "serial"; "home" and "state" become HOME and
        // XDG_STATE_HOME for the spawned process.
        std::filesystem::create_directories (folder / "serial");
        std::filesystem::create_directories (folder / "home");
        std::filesystem::create_directories (folder / "state");

        SimulatedLoudspeaker::Options options;
        options.directory = (folder / "serial").string();
        options.number = 1;
        speaker = std::make_unique<SimulatedLoudspeaker> (options);
        // Only the name in the loudspeaker's state changes, and before start(); the mute_by_name
        // case addresses it by this name.
        auto state = speaker->getState();
        state.name = "Desk";
        speaker->setState (state);
        speaker->start();

        environment = { { "TRELLIS_SERIAL_DIR", (folder / "serial").string() },
                        { "HOME", (folder / "home").string() },
                        { "XDG_STATE_HOME", (folder / "state").string() } };
    }

    ~Setup()
    {
        speaker.reset();
        std::filesystem::remove_all (folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<SimulatedLoudspeaker> speaker;
    std::map<std::string, std::string> environment;
};

// Runs trellis-cli to its end, its output discarded; its exit status, or -1.
int runCli (const std::vector<std::string>& arguments, const std::map<std::string, std::string>& overrides)
{
    // Every inherited variable is kept except those whose name (the text before the first '=') is
    // overridden, and the overrides are added after, so each name appears once: an inherited HOME
    // is dropped and <folder>/home takes its place.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        if (overrides.count (variable.substr (0, variable.find ('='))) == 0)
            variables.push_back (variable);
    }
    for (const auto& [name, value] : overrides)
        variables.push_back (name + "=" + value);

    const std::string program = std::string (TRELLIS_BINARY_DIR) + "/bin/trellis-cli";
    // const_cast only to fit the char* array posix_spawn takes; the strings outlive the spawn.
    std::vector<char*> argv{ const_cast<char*> (program.c_str()) };
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Standard output and error go to /dev/null; standard input is inherited.
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto spawned = posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    // posix_spawn reports failure by its return value, not through -1 and errno.
    if (spawned != 0)
        return -1;

    int status = 0;
    // A process ended by a signal counts as a failure, like a failed wait.
    if (::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}

// The floor of what the loudspeaker received: the handshake's pauses for the
// queries that led it, then the pauses of the operation's own lines.
int floorMsOf (const std::vector<SimulatedLoudspeaker::TranscriptLine>& transcript)
{
    // Maps each handshake query line to the HandshakeQueries flag it sets; SCNDSP and SCNPRM both
    // set deviceInformation.
    const std::map<std::string, bool HandshakeQueries::*> queryFlags{ { "GTNM", &HandshakeQueries::name },
                                                                      { "SCNDSP", &HandshakeQueries::deviceInformation },
                                                                      { "SCNPRM", &HandshakeQueries::deviceInformation },
                                                                      { "NM", &HandshakeQueries::slotNames },
                                                                      { "PRFL", &HandshakeQueries::currentSlot } };
    HandshakeQueries queries;
    size_t next = 0;
    // A handshake is counted only when the transcript begins with GVRSN; the known queries after
    // it set their flags up to the first other line, so GVRSN, GTNM, PRFL, MT sets name and
    // currentSlot and leaves `next` at 3.
    if (! transcript.empty() && transcript[0].text == "GVRSN")
        for (next = 1; next < transcript.size() && queryFlags.count (transcript[next].text) != 0; ++next)
            queries.*queryFlags.at (transcript[next].text) = true;

    // `next` is above 0 only when GVRSN led, so a transcript without it adds no handshake pause.
    int floorMs = next > 0 ? LoudspeakerOperations::handshakePauseMs (queries) : 0;
    for (; next < transcript.size(); ++next)
    {
        const auto& line = transcript[next].text;
        // After the handshake a known query is priced with queryPauseMs and any other line with
        // replyPauseMs; in the example MT adds its reply pause.
        floorMs += queryFlags.count (line) != 0 ? CommandProtocol::queryPauseMs (line) : CommandProtocol::replyPauseMs (line);
    }
    return floorMs;
}

void cliCommand (benchmark::State& state, std::vector<std::string> arguments)
{
    Setup setup;
    // Only the literal "PORT" becomes the device path; the other arguments pass as written, so
    // mute_by_name sends "Desk".
    for (auto& argument : arguments)
        if (argument == "PORT")
            argument = setup.speaker->getDevicePath();

    double seconds = 0.0;
    int floorMs = 0;
    for (auto _ : state)
    {
        // Cleared on each iteration so the transcript holds only this run; the floor kept is the
        // last iteration's.
        setup.speaker->clearTranscript();
        const auto start = std::chrono::steady_clock::now();
        const auto status = runCli (arguments, setup.environment);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (status != 0)
        {
            state.SkipWithError ("trellis-cli did not end with status 0");
            // A non-zero status ends the whole benchmark case, not just this iteration.
            return;
        }
        // With UseManualTime this time, not the loop's own clock, is what gets reported.
        state.SetIterationTime (elapsed.count());
        seconds += elapsed.count();
        floorMs = floorMsOf (setup.speaker->getTranscript());
    }

    // The ratio is the mean run time over the floor, in seconds; it is left out when the
    // loudspeaker received nothing, which would make the floor 0.
    const auto mean = seconds / (double) state.iterations();
    state.counters["floor_s"] = floorMs / 1000.0;
    if (floorMs > 0)
        state.counters["ratio"] = mean / (floorMs / 1000.0);
}
} // namespace

// The process alone, for what every command costs besides its exchanges.
BENCHMARK_CAPTURE (cliCommand, version, std::vector<std::string>{ "--version" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
// Five runs each; mute and switch are the cases the 1.3 goal covers.
BENCHMARK_CAPTURE (cliCommand, mute, std::vector<std::string>{ "mute", "PORT" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cliCommand, switch, std::vector<std::string>{ "switch", "PORT", "2" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cliCommand, unmute, std::vector<std::string>{ "unmute", "PORT" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cliCommand, zizozor, std::vector<std::string>{ "zizozor", "PORT", "off" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cliCommand, rename, std::vector<std::string>{ "rename", "PORT", "Desk" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cliCommand, store, std::vector<std::string>{ "store", "PORT", "2", "Studio" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cliCommand, mute_by_name, std::vector<std::string>{ "mute", "Desk" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cliCommand, info, std::vector<std::string>{ "info", "PORT" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cliCommand, list, std::vector<std::string>{ "list" })->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
