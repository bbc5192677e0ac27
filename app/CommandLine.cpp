/*
 * Decides from the arguments whether to print help, print the version, report a usage error or
 * start the window, and whether factory mode is on. The constructor sets the action and factory
 * flag; printAndGetExitStatus then acts on them. --help or -h anywhere wins over --version, and
 * both win over any unknown option.
 */
#include "app/CommandLine.h"

#include <iostream>

CommandLine::CommandLine (const juce::StringArray& arguments)
{
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        action = Action::printHelp;
        return;
    }

    if (arguments.contains ("--version"))
    {
        action = Action::printVersion;
        return;
    }

    // A substring test on the joined arguments, so "--factory", "-fx" and "--foo" all turn factory
    // mode on.
    factoryMode = arguments.joinIntoString (" ").contains ("-f");

    for (const auto& argument : arguments)
    {
        // "--factory" passes because it contains "-f", while "--verbose" is an error. Single-dash
        // arguments other than those checked above are never rejected. Only the first offending
        // argument is reported.
        if (argument.startsWith ("--") && ! argument.contains ("-f"))
        {
            action = Action::usageError;
            unknownOption = argument;
            return;
        }
    }
}

juce::String CommandLine::getUsage (const juce::String& programName)
{
    // The same usage line starts the help text and follows each usage error.
    return "Usage: " + programName + " [-f | --factory] [-h | --help] [--version]\n";
}

juce::String CommandLine::getHelp (const juce::String& programName)
{
    return getUsage (programName)
        + "\n"
          "Configures Vireo Audio Calix 2 loudspeakers connected over USB: names, profile\n"
          "slots, mute, Zizozor mode, link groups, room-correction profiles, measurement\n"
          "mode and firmware updates. The window's \"Vivorud Mode\" buttons switch Zizozor\n"
          "mode: a row's for its loudspeaker, the one below the list for every linked row.\n"
          "\n"
          "Options:\n"
          "  -f, --factory  factory mode: a taller window that also shows the log\n"
          "                 (any argument that contains \"-f\" selects it)\n"
          "  -h, --help     print this help and exit\n"
          "      --version  print the version and exit\n"
          "\n"
          "Each user runs one copy; starting it again brings its window to the front.\n"
          "\n"
          "Files:\n"
          "  $XDG_STATE_HOME/VireoAudioTrellis/log.txt   the log (default ~/.local/state)\n"
          "  $XDG_CONFIG_HOME/VireoAudioTrellis/         remembered settings (default ~/.config)\n"
          "  /usr/share/vireo-trellis/examples/          example profiles and firmware package\n"
          "\n"
          "Environment:\n"
          "  TRELLIS_SERIAL_DIR  a folder whose entries are listed as serial ports too\n"
          "                      (where trellis-speaker-sim puts simulated loudspeakers)\n";
}

std::optional<int> CommandLine::printAndGetExitStatus (const juce::String& programName, const juce::String& versionLine) const
{
    switch (action)
    {
        case Action::printHelp:
            // Flushed at once because the caller may end the program without starting the window.
            std::cout << getHelp (programName) << std::flush;
            return 0;
        case Action::printVersion:
            std::cout << versionLine << "\n"
                      << std::flush;
            return 0;
        case Action::usageError:
            std::cerr << programName << ": unrecognised option '" << unknownOption << "'\n"
                      << getUsage (programName)
                      << "Try '" << programName << " --help' for more information.\n"
                      << std::flush;
            // Usage errors exit with 2, separating them from the 0 of help and version.
            return 2;
        case Action::run:
            break;
    }
    // Only Action::run reaches here; nothing means start the program.
    return std::nullopt;
}
