#include "device/FirmwareProgrammer.h"

#include "app/Log.h"
#include "serial/TimeoutSerial.h"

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

FirmwareProgrammer::Result FirmwareProgrammer::program (TimeoutSerial* serial, const juce::String& portName, const juce::File& image)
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

    const auto output = runProgrammer (arguments);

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

juce::String FirmwareProgrammer::runProgrammer (const juce::StringArray& arguments)
{
    juce::ChildProcess process;

    // A programmer that cannot be started leaves the output empty, which reads as a failure.
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    return process.readAllProcessOutput();
}
