#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

// Runs build/bin/trellis-cli as a script would: its own standard output and
// standard error, its exit status, and an environment of the caller's with
// some variables set or removed. Optionally behind a prefix such as
// "setpriv --reuid=65534 ..." to run it as another user.
class CliProcess
{
public:
    struct Result
    {
        int exitStatus = -1; // -1 when it did not end normally
        std::string out, err;
    };

    // Variables to set (a value) or remove (nothing) for the child.
    std::map<std::string, std::optional<std::string>> environment;
    juce::StringArray prefix;
    // Standard error on a pseudo-terminal, as in an interactive shell (its output is collected as `err`).
    bool errorOnTerminal = false;

    // Runs it to the end; a child still running after `timeoutSeconds` is killed.
    Result run (const juce::StringArray& arguments, int timeoutSeconds = 120) const;

    // A started trellis-cli, for a test that acts while it runs.
    class Running
    {
    public:
        Running (int processId, int outputPipe, int errorPipe);
        ~Running();
        Running (const Running&) = delete;
        Running& operator= (const Running&) = delete;

        void sendSignal (int signalNumber) const;
        // Collects its output until it ends; a child still running after `timeoutSeconds` is killed.
        Result finish (int timeoutSeconds = 120);

    private:
        int pid = -1;
        int outFd = -1, errFd = -1;
        std::string startError;
        friend class CliProcess;
    };

    std::unique_ptr<Running> start (const juce::StringArray& arguments) const;

    static juce::String binary();

    // The full path of one of the project's example files (resources/examples/<name>).
    static juce::String example (const char* name);
    // Output that must be one JSON document (nothing but white space after it);
    // a test failure when it is not.
    static juce::var parseJson (const std::string& text);
};
