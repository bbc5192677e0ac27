#include "app/Log.h"

#include "app/LogCapture.h"

#include <TrellisVersion.h>

juce::FileLogger* file_logger = nullptr;
juce::TextEditor* logging = nullptr;

namespace
{
constexpr juce::int64 maxInitialLogSize = 128 * 1024;

void insertIntoView (const juce::String& message)
{
    auto* thread = juce::Thread::getCurrentThread();
    const juce::MessageManagerLock lock (thread);

    // A thread that has been asked to stop gives up the lock; the file already has the entry.
    if (! lock.lockWasGained())
        return;

    if (logging != nullptr)
        logging->insertTextAtCaret (message);
}
} // namespace

void printToLog (juce::String message)
{
    if (message != "\n" && message != "\r")
    {
        if (file_logger != nullptr)
            file_logger->logMessage (message);
    }

    LogCapture::deliver (message);

    if (logging != nullptr)
        insertIntoView (message);
}

juce::File getLogFolder()
{
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});

    if (juce::File::isAbsolutePath (stateHome))
        return juce::File (stateHome);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state");
}

juce::File getLogFile()
{
    return getLogFolder().getChildFile ("VireoAudioTrellis").getChildFile ("log.txt");
}

std::unique_ptr<juce::FileLogger> createLogFileWriter()
{
    return std::make_unique<juce::FileLogger> (getLogFile(), juce::String(), maxInitialLogSize);
}

juce::String getBuildDate()
{
    // __DATE__ is already "Mmm dd yyyy" with the day right-aligned in two characters.
    return __DATE__;
}

void writeStartupLines()
{
    printToLog (getLogFolder().getFullPathName());
    printToLog ("\n");
    // /proc/self/exe: the name the program was started by may be a bare one found through PATH.
    printToLog (juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory().getFullPathName());
    printToLog ("\n");
    printToLog ("Version " + juce::String (TrellisVersion::text) + " built on " + getBuildDate() + "\n");
}
