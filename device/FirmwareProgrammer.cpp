/*
 * Drives one firmware update. program resets the controller through enterBootloader, waits
 * bootloaderStartMs, builds avrdude's command line and hands it to runProgrammer, which polls the
 * child process, gathers its output and feeds progressOf for the progress callback. A lambda in
 * program combines the stop request, a PortWatch on the port and the time limit into one stop
 * reason, which runProgrammer asks for after each read. Success is judged from the collected text
 * by isSuccessfulOutput. The image is deleted on every path after the empty-port check.
 */
#include "device/FirmwareProgrammer.h"

#include "base/Log.h"
#include "device/ProgrammerProcess.h"
#include "serial/DeviceIdentity.h"
#include "serial/TimeoutSerial.h"

#include <chrono>
#include <cstring>

namespace
{
using Clock = std::chrono::steady_clock;

// Time given to each read call between checks of the stop reasons.
constexpr int readWaitMs = 100;

// The port avrdude talks to: gone once it has been missing, or has been
// another device than the one avrdude found, for the grace time.
class PortWatch
{
public:
    PortWatch (const juce::String& portPath, int graceMs)
        : path (portPath)
        , grace (graceMs)
    {
    }

    // The first non-empty identity seen becomes the reference, and lastSeen advances only while
    // the path shows that identity, so a missing port and a different device both age it. For
    // example, with a 2000 ms grace and the port absent from 1.0 s on, the first call at or after
    // 3.0 s returns true.
    bool isGone()
    {
        const auto now = Clock::now();
        const auto identity = DeviceIdentity::of (path);

        if (reference.isEmpty())
            reference = identity;
        if (identity.isNotEmpty() && identity == reference)
            lastSeen = now;

        return now - lastSeen >= grace;
    }

private:
    const juce::String path;
    const std::chrono::milliseconds grace;
    juce::String reference;
    // This starts at construction, so a port that is never seen still counts as gone once the
    // grace has passed.
    Clock::time_point lastSeen = Clock::now();
};

FirmwareProgrammer::Result makeResult (FirmwareProgrammer::Result::Outcome outcome, const juce::String& text)
{
    FirmwareProgrammer::Result result;
    result.outcome = outcome;
    result.title = "Updating firmware";
    result.text = text;
    return result;
}
} // namespace

FirmwareProgrammer::FirmwareProgrammer()
    : FirmwareProgrammer (ProgrammerLocator::forThisProcess())
{
}

FirmwareProgrammer::FirmwareProgrammer (const ProgrammerLocator& locator)
    : FirmwareProgrammer (locator.getProgrammerPath(), locator.getConfigurationPath())
{
}

FirmwareProgrammer::FirmwareProgrammer (const juce::String& programmer, const juce::String& configuration)
    : programmerPath (programmer)
    , configurationPath (configuration)
{
}

FirmwareProgrammer::Result FirmwareProgrammer::program (TimeoutSerial* serial,
                                                        const juce::String& portName,
                                                        const juce::File& image,
                                                        const std::function<void (double)>& progress)
{
    // Without a port nothing runs and the image is kept. The default Result is notRun, which shows
    // no message.
    if (portName.isEmpty())
        return {};

    try
    {
        enterBootloader (serial, portName);
    }
    catch (const boost::system::system_error& e)
    {
        printToLog (juce::String (e.what()) + "\n");
        image.deleteFile();
        return makeResult (Result::Outcome::failed, "Firmware update failed with error: " + juce::String (e.what()));
    }

    // Gives the restarted controller time to come up in its bootloader before avrdude opens the
    // port.
    juce::Thread::sleep (bootloaderStartMs);

    printToLog ("Programming device: ");
    printToLog (portName);
    printToLog ("\n");

    const auto arguments = buildArguments (programmerPath, configurationPath, portName, image.getFullPathName());
    printToLog (arguments.joinIntoString (" ") + "\n");

    // Created after the wait, so the grace counts from avrdude's start and the reference identity
    // is whatever the port shows then.
    PortWatch port (portName, portGoneGraceMs);
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeLimitMs);
    // The checks run in order, so a stop request is reported before a vanished port, and a
    // vanished port before the deadline.
    const auto reasonToStop = [&]() -> juce::String
    {
        if (stopRequested != nullptr && stopRequested())
            return "the update was stopped";
        if (port.isGone())
            return portName + " is gone";
        // Whole seconds print without decimals: 300000 ms gives "300 s" and 90500 ms gives "90.5
        // s".
        if (Clock::now() >= deadline)
            return "still running after " + juce::String (timeLimitMs / 1000.0, timeLimitMs % 1000 == 0 ? 0 : 1) + " s";
        return {};
    };

    const auto run = runProgrammer (arguments, progress, reasonToStop);
    const auto& output = run.output;

    printToLog ("avrdude:\n");
    printToLog (output);
    printToLog ("finished");

    image.deleteFile();

    // A stopped run is a failure even when avrdude had already printed every success word.
    auto result = ! run.stopped && isSuccessfulOutput (output)
        ? makeResult (Result::Outcome::succeeded, "Firmware update successful. Please power off and on your loudspeaker and restart Trellis.")
        : makeResult (Result::Outcome::failed, "Firmware update failed. Please check the log.\n\nLog file: " + getLogFile().getFullPathName());
    result.output = output;
    return result;
}

juce::StringArray FirmwareProgrammer::buildArguments (const juce::String& programmerPath,
                                                      const juce::String& configurationPath,
                                                      const juce::String& portName,
                                                      const juce::String& imagePath)
{
    // The programmer is element 0, so the array is the whole command line.
    juce::StringArray arguments{ programmerPath };

    if (configurationPath.isNotEmpty())
        arguments.add ("-C" + configurationPath);

    // With port "/dev/ttyACM0" and image "/tmp/x.hex", the last argument is
    // "-Uflash:w:/tmp/x.hex:i". In avrdude, ":i" names the Intel HEX format and -D turns off the
    // automatic chip erase.
    arguments.addArray ({ "-v", "-patmega32u4", "-cavr109", "-P" + portName, "-b57600", "-D", "-Uflash:w:" + imagePath + ":i" });
    return arguments;
}

bool FirmwareProgrammer::isSuccessfulOutput (const juce::String& output)
{
    // These are case-sensitive substring tests anywhere in the text, so one missing word, or an
    // empty output, means failure.
    for (auto text : { "Writing", "written", "verified", "done" })
        if (! output.contains (text))
            return false;

    return true;
}

void FirmwareProgrammer::enterBootloader (TimeoutSerial* serial, const juce::String& portName)
{
    // Without a row link, a temporary port object does the 1200-baud touch and is closed at once.
    if (serial == nullptr)
    {
        // The constructor opens the port.
        TimeoutSerial touch (portName.toStdString(), bootloaderBaudRate);
        touch.close();
        return;
    }

    // An open link is closed first so that it can be reopened at the bootloader rate.
    if (serial->isOpen())
        serial->close();

    serial->open (portName.toStdString(), bootloaderBaudRate);

    // The link stays closed afterwards, which leaves the port free for avrdude.
    if (serial->isOpen())
        serial->close();
}

FirmwareProgrammer::Run FirmwareProgrammer::runProgrammer (const juce::StringArray& arguments,
                                                           const std::function<void (double)>& progress,
                                                           const std::function<juce::String()>& reasonToStop)
{
    // A programmer that cannot be started leaves the output empty, which reads as a failure.
    ProgrammerProcess process (arguments);
    juce::MemoryOutputStream output;
    Run run;
    double shown = 0.0;

    // Appends each chunk and recomputes progress from all output so far, because a bar can span
    // chunks. The callback fires only when the value changes.
    const auto take = [&] (const juce::MemoryBlock& data)
    {
        if (data.isEmpty())
            return;
        output.write (data.getData(), data.getSize());
        // Only bytes holding '#' can move a bar.
        if (! progress || std::memchr (data.getData(), '#', data.getSize()) == nullptr)
            return;
        const auto value = progressOf ({ static_cast<const char*> (output.getData()), output.getDataSize() });
        if (value != shown)
            progress (shown = value);
    };

    while (! process.hasEnded())
    {
        take (process.read (readWaitMs));

        // No reason is asked for once the process has ended, so a normal finish is never marked as
        // stopped.
        const auto reason = reasonToStop != nullptr && ! process.hasEnded() ? reasonToStop() : juce::String();
        if (reason.isNotEmpty())
        {
            printToLog ("avrdude stopped: " + reason + "\n");
            take (process.stop());
            run.stopped = true;
        }
    }

    run.output = output.toString();
    return run;
}

double FirmwareProgrammer::progressOf (std::string_view output)
{
    // avrdude draws a bar of 50 '#' for writing, then another for reading back (verifying).
    const auto countBar = [output] (size_t start)
    {
        int hashes = 0;
        // Counts at most 50 hashes. A '|' after at least one hash closes the bar, while one before
        // any hash is skipped.
        for (auto i = start; i < output.size() && hashes < 50; ++i)
        {
            const auto c = output[i];
            if (c == '#')
                ++hashes;
            else if (c == '|' && hashes > 0)
                break;
        }
        return hashes;
    };

    constexpr std::string_view writingBar ("Writing |");
    constexpr std::string_view readingBar ("Reading |");

    // The last "Writing |" is used, and only a "Reading |" after it counts as verifying.
    const auto writing = output.rfind (writingBar);
    if (writing == std::string_view::npos)
        return 0.0;

    const auto verifying = output.find (readingBar, writing);
    if (verifying == std::string_view::npos)
        return countBar (writing + writingBar.size()) / 100.0;

    // For example, 50 hashes written and 20 read back give 0.5 + 0.2 = 0.7, and 30 written with no
    // reading bar yet give 0.3.
    return 0.5 + countBar (verifying + readingBar.size()) / 100.0;
}
