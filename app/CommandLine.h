#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What the command line asks for, decided before JUCE starts (and before it
// needs a display): --help and --version print and end the program, an
// unknown option is a usage error, anything else starts the window.
class CommandLine
{
public:
    enum class Action
    {
        run,
        printHelp,
        printVersion,
        usageError
    };

    // `arguments` without the program name.
    explicit CommandLine (const juce::StringArray& arguments);

    Action getAction() const { return action; }
    // Factory mode: any argument containing "-f", as the program always had it.
    bool isFactoryMode() const { return factoryMode; }
    // The option that made the usage error.
    const juce::String& getUnknownOption() const { return unknownOption; }

    static juce::String getUsage (const juce::String& programName);
    static juce::String getHelp (const juce::String& programName);

    // Prints what the action asks for; the exit status, or nothing when the program should start.
    std::optional<int> printAndGetExitStatus (const juce::String& programName, const juce::String& versionLine) const;

private:
    Action action = Action::run;
    bool factoryMode = false;
    juce::String unknownOption;
};
