/*
 * Runs one or more simulated loudspeakers, each on its own pseudo-terminal linked into the --dir
 * folder, until a stop signal arrives. The command line is read into shared options (line ending,
 * faults) plus per-run values (directory, count, state file, name), and --help, --version and
 * every error return before anything starts. Stop signals are blocked before the first loudspeaker
 * starts, so that all its threads inherit the mask and only the final sigwait receives them. Each
 * loudspeaker is built from a copy of the shared options, given a bootloader and then started. All
 * of them are destroyed on a start failure or once a signal arrives.
 */
#include "TrellisVersion.h"
#include "sim/Avr109Bootloader.h"
#include "sim/SimulatedLoudspeaker.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

namespace
{
void printUsage()
{
    std::cerr << "usage: speaker-sim --dir DIR [--count N] [--state FILE] [--name NAME] [--crlf] [--fault FAULT]...\n"
                 "       speaker-sim --version\n"
                 "Simulated Calix 2 loudspeakers on pseudo-terminals, linked as DIR/tty.usbmodemSIM<n>.\n"
                 "With --state, each loudspeaker keeps its settings in FILE (FILE-<n> when N > 1).\n"
                 "Faults (repeatable):\n"
              << SimulatedLoudspeakerFaults::describe();
}

// Returns the file unchanged when there is none or only one loudspeaker, otherwise appends
// "-number": "state.json" with number 2 of 3 gives "state.json-2".
std::string stateFileFor (const std::string& stateFile, int number, int count)
{
    if (stateFile.empty() || count == 1)
        return stateFile;

    return stateFile + "-" + std::to_string (number);
}
} // namespace

int main (int argc, char** argv)
{
    std::string directory;
    std::string stateFile;
    std::string name;
    int count = 1;
    SimulatedLoudspeaker::Options common;

    const std::vector<std::string> arguments (argv + 1, argv + argc);

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Checked before the value is consumed; --help, --version and --crlf take no value and are
        // handled before the check that rejects a missing one.
        const bool hasValue = i + 1 < arguments.size();

        if (argument == "--help" || argument == "-h")
        {
            printUsage();
            return 0;
        }

        if (argument == "--version")
        {
            std::cout << std::filesystem::path (argv[0]).filename().string() << " " << TrellisVersion::text << "\n";
            return 0;
        }

        if (argument == "--crlf")
        {
            common.lineEnding = "\r\n";
            continue;
        }

        // Any other argument given last lands here: one starting with "--" is reported as needing
        // a value, anything else as unknown.
        if (! hasValue)
        {
            std::cerr << "speaker-sim: " << argument << (argument.rfind ("--", 0) == 0 ? " needs a value\n" : ": unknown argument\n");
            printUsage();
            return 2;
        }

        const auto& value = arguments[++i];

        // An unrecognised argument that is not last still consumes the following argument as its
        // value before it is rejected below.
        if (argument == "--dir")
            directory = value;
        else if (argument == "--state")
            stateFile = value;
        else if (argument == "--name")
            name = value;
        else if (argument == "--count")
        {
            try
            {
                // std::stoi throws on text with no leading number or on a value outside int; both
                // become 0, which the range check rejects. Text such as "3x" is read as 3.
                count = std::stoi (value);
            }
            catch (const std::exception&)
            {
                count = 0;
            }

            if (count < 1 || count > 64)
            {
                std::cerr << "speaker-sim: --count takes a number from 1 to 64\n";
                return 2;
            }
        }
        else if (argument == "--fault")
        {
            // Every --fault is applied to the same shared options, so each loudspeaker gets all of
            // them.
            if (! common.faults.apply (value))
            {
                std::cerr << "speaker-sim: unknown fault \"" << value << "\"\n";
                printUsage();
                return 2;
            }
        }
        else
        {
            std::cerr << "speaker-sim: " << argument << ": unknown argument\n";
            printUsage();
            return 2;
        }
    }

    if (directory.empty())
    {
        printUsage();
        return 2;
    }

    // The signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    std::vector<std::unique_ptr<SimulatedLoudspeaker>> loudspeakers;

    try
    {
        for (int number = 1; number <= count; ++number)
        {
            // A copy per loudspeaker, so the shared faults and line ending reach each of them
            // while the number, path, name and state file differ.
            auto options = common;
            options.directory = std::filesystem::absolute (directory).string();
            options.number = number;
            options.stateFile = stateFileFor (stateFile, number, count);
            // A given name is used as is for a single loudspeaker and gets " number" appended when
            // there are several.
            if (! name.empty())
                options.name = count == 1 ? name : name + " " + std::to_string (number);
            else
                options.name = "Calix 2 SIM" + std::to_string (number);

            // Stored before start() so that a throw from start or setBootloader still leaves the
            // loudspeaker in the vector for the clear() in the handler.
            loudspeakers.push_back (std::make_unique<SimulatedLoudspeaker> (options));
            loudspeakers.back()->setBootloader (std::make_shared<Avr109Bootloader>());
            loudspeakers.back()->start();

            std::cout << "speaker-sim: " << loudspeakers.back()->getDevicePath() << " -> "
                      << loudspeakers.back()->getSlavePath() << " (" << loudspeakers.back()->getName() << ")\n";
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "speaker-sim: " << e.what() << "\n";
        // Destroys the loudspeakers already started before the error exit.
        loudspeakers.clear();
        return 1;
    }

    std::cout << "speaker-sim: ready, " << count << (count == 1 ? " loudspeaker" : " loudspeakers")
              << "; stop with Ctrl+C" << std::endl;

    int signalNumber = 0;
    // Returns once SIGINT, SIGTERM or SIGHUP is delivered; the signal number is not used.
    sigwait (&stopSignals, &signalNumber);

    loudspeakers.clear();
    std::cout << "speaker-sim: stopped" << std::endl;
    return 0;
}
