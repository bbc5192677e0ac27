#include "device/FirmwareProgrammer.h"

#include "app/Log.h"
#include "serial/TimeoutSerial.h"

#include <cstring>

namespace
{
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

    juce::Thread::sleep (bootloaderStartMs);

    printToLog ("Programming device: ");
    printToLog (portName);
    printToLog ("\n");

    const auto arguments = buildArguments (programmerPath, configurationPath, portName, image.getFullPathName());
    printToLog (arguments.joinIntoString (" ") + "\n");

    const auto output = runProgrammer (arguments, progress);

    printToLog ("avrdude:\n");
    printToLog (output);
    printToLog ("finished");

    image.deleteFile();

    auto result = isSuccessfulOutput (output)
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
    juce::StringArray arguments{ programmerPath };

    if (configurationPath.isNotEmpty())
        arguments.add ("-C" + configurationPath);

    arguments.addArray ({ "-v", "-patmega32u4", "-cavr109", "-P" + portName, "-b57600", "-D", "-Uflash:w:" + imagePath + ":i" });
    return arguments;
}

bool FirmwareProgrammer::isSuccessfulOutput (const juce::String& output)
{
    for (auto text : { "Writing", "written", "verified", "done" })
        if (! output.contains (text))
            return false;

    return true;
}

void FirmwareProgrammer::enterBootloader (TimeoutSerial* serial, const juce::String& portName)
{
    if (serial == nullptr)
    {
        // The constructor opens the port.
        TimeoutSerial touch (portName.toStdString(), bootloaderBaudRate);
        touch.close();
        return;
    }

    if (serial->isOpen())
        serial->close();

    serial->open (portName.toStdString(), bootloaderBaudRate);

    if (serial->isOpen())
        serial->close();
}

juce::String FirmwareProgrammer::runProgrammer (const juce::StringArray& arguments,
                                                const std::function<void (double)>& progress)
{
    juce::ChildProcess process;

    // A programmer that cannot be started leaves the output empty, which reads as a failure.
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    juce::MemoryOutputStream output;
    char buffer[512];

    for (;;)
    {
        const auto count = process.readProcessOutput (buffer, (int) sizeof (buffer));
        if (count <= 0)
            break;

        output.write (buffer, (size_t) count);
        // Only a chunk holding '#' can move a bar.
        if (progress && std::memchr (buffer, '#', (size_t) count) != nullptr)
            progress (progressOf ({ static_cast<const char*> (output.getData()), output.getDataSize() }));
    }

    process.waitForProcessToFinish (10000);
    return output.toString();
}

double FirmwareProgrammer::progressOf (std::string_view output)
{
    // avrdude draws a bar of 50 '#' for writing, then another for reading back (verifying).
    const auto countBar = [output] (size_t start)
    {
        int hashes = 0;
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

    const auto writing = output.rfind (writingBar);
    if (writing == std::string_view::npos)
        return 0.0;

    const auto verifying = output.find (readingBar, writing);
    if (verifying == std::string_view::npos)
        return countBar (writing + writingBar.size()) / 100.0;

    return 0.5 + countBar (verifying + readingBar.size()) / 100.0;
}
