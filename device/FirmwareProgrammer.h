#pragma once

#include "base/ProgrammerLocator.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string_view>

class TimeoutSerial;

// Programs an extracted firmware image into a loudspeaker's controller: asks
// the controller to restart into its bootloader (the port opened at 1200 baud
// and closed), waits for it, runs avrdude with the image and judges the result
// from avrdude's text alone. Logs every step; the result carries the message
// box to show. Free of GUI code; runs on the caller's thread and blocks it.
//
// avrdude does not give up on a port that has gone (a loudspeaker unplugged
// while its flash is written), so it is stopped, with everything it started,
// when its port has gone or changed, after a time limit, or on request.
class FirmwareProgrammer
{
public:
    struct Result
    {
        enum class Outcome
        {
            succeeded,
            failed,
            notRun // no port: ends without a message
        };

        Outcome outcome = Outcome::notRun;
        juce::String title;
        juce::String text;
        juce::String output; // everything avrdude printed

        bool succeeded() const { return outcome == Outcome::succeeded; }
        bool hasMessage() const { return outcome != Outcome::notRun; }
    };

    // The programmer and configuration the locator finds for this process.
    FirmwareProgrammer();
    explicit FirmwareProgrammer (const ProgrammerLocator& locator);
    // An empty configuration path leaves avrdude on its own default.
    FirmwareProgrammer (const juce::String& programmerPath, const juce::String& configurationPath);

    // A run longer than this is stopped as hung.
    void setTimeLimit (int milliseconds) { timeLimitMs = milliseconds; }
    // Polled while avrdude runs, on the programming thread; true stops it.
    void setStopRequest (std::function<bool()> request) { stopRequested = std::move (request); }

    // Restarts the controller into its bootloader, runs avrdude on `portName`
    // and deletes `image` afterwards. `serial` is the row's link, or null when
    // the row has none; it stays closed.
    // `progress` (0 to 1, parsed from avrdude's bars) is called on this thread while avrdude runs.
    Result program (TimeoutSerial* serial,
                    const juce::String& portName,
                    const juce::File& image,
                    const std::function<void (double)>& progress = {});

    // avrdude's arguments, the programmer first; "-C" only with a configuration.
    static juce::StringArray buildArguments (const juce::String& programmerPath,
                                             const juce::String& configurationPath,
                                             const juce::String& portName,
                                             const juce::String& imagePath);

    // avrdude prints all four after a successful write and verify; its exit code is not relied on.
    static bool isSuccessfulOutput (const juce::String& output);

    // Opening the port at 1200 baud and closing it restarts the controller into its bootloader.
    // Throws boost::system::system_error when the port cannot be opened.
    static void enterBootloader (TimeoutSerial* serial, const juce::String& portName);

    struct Run
    {
        juce::String output; // everything it printed, standard output and error together
        bool stopped = false;
    };

    // Runs the arguments as a child process (no shell) until it ends, reading
    // its output as it arrives. `reasonToStop` is asked between reads; a
    // reason (logged) stops the programmer and everything it started.
    static Run runProgrammer (const juce::StringArray& arguments,
                              const std::function<void (double)>& progress = {},
                              const std::function<juce::String()>& reasonToStop = {});

    // How far avrdude is, from its output so far: its writing bar is the first
    // half, its verifying (reading) bar the second.
    static double progressOf (std::string_view output);

    static constexpr int bootloaderStartMs = 2000;
    static constexpr int bootloaderBaudRate = 1200;
    static constexpr int defaultTimeLimitMs = 5 * 60 * 1000;
    // How long the port may be missing (or another device) before avrdude is
    // stopped: the controller leaves its bootloader just before avrdude ends.
    static constexpr int portGoneGraceMs = 2000;

private:
    juce::String programmerPath;
    juce::String configurationPath;
    int timeLimitMs = defaultTimeLimitMs;
    std::function<bool()> stopRequested;
};
