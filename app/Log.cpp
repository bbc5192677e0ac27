#include "app/Log.h"

#include "app/LogCapture.h"

#include <TrellisVersion.h>

juce::FileLogger* file_logger = nullptr;

namespace
{
constexpr juce::int64 maxInitialLogSize = 128 * 1024;

// Serialises the file and the sinks, so both see one order.
juce::CriticalSection& logLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::Array<LogSink*>& sinks()
{
    static juce::Array<LogSink*> registered;
    return registered;
}

thread_local LogBlock* currentBlock = nullptr;

// Caller holds logLock().
void write (const juce::String& message)
{
    if (message != "\n" && message != "\r" && file_logger != nullptr)
        file_logger->logMessage (message);

    LogCapture::deliver (message);

    for (auto* sink : sinks())
        sink->logged (message);
}
} // namespace

void printToLog (juce::String message)
{
    if (currentBlock != nullptr)
    {
        currentBlock->held.add (message);
        return;
    }

    const juce::ScopedLock sl (logLock());
    write (message);
}

void setLogFileWriter (juce::FileLogger* writer)
{
    const juce::ScopedLock sl (logLock());
    file_logger = writer;
}

void addLogSink (LogSink* sink)
{
    const juce::ScopedLock sl (logLock());
    sinks().addIfNotAlreadyThere (sink);
}

void removeLogSink (LogSink* sink)
{
    const juce::ScopedLock sl (logLock());
    sinks().removeAllInstancesOf (sink);
}

LogBlock::LogBlock()
    : outer (currentBlock)
{
    if (outer == nullptr)
        currentBlock = this;
}

LogBlock::~LogBlock()
{
    if (outer != nullptr)
        return;

    currentBlock = nullptr;

    const juce::ScopedLock sl (logLock());
    for (const auto& message : held)
        write (message);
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

void trimLogFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto size = file.getSize();
    if (size <= maxBytes)
        return;

    juce::MemoryBlock tail;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk() || ! in.setPosition (size - maxBytes) || in.readIntoMemoryBlock (tail, (ssize_t) maxBytes) != (size_t) maxBytes)
            return;
    }

    const auto* bytes = static_cast<const char*> (tail.getData());
    const auto length = tail.getSize();

    // Keep whole lines when there is a line break; otherwise whole characters.
    size_t start = 0;
    while (start < length && bytes[start] != '\n' && bytes[start] != '\r')
        ++start;
    if (start == length)
        for (start = 0; start < length && (static_cast<unsigned char> (bytes[start]) & 0xc0) == 0x80;)
            ++start;

    juce::TemporaryFile temporary (file);
    if (temporary.getFile().replaceWithData (bytes + start, length - start))
        temporary.overwriteTargetFileWithTemporary();
}

std::unique_ptr<juce::FileLogger> createLogFileWriter()
{
    const auto file = getLogFile();
    trimLogFile (file, maxInitialLogSize);
    // JUCE's own trim keeps a file without a line break whole: it has been done above.
    return std::make_unique<juce::FileLogger> (file, juce::String(), -1);
}

juce::String describeLogFileProblem()
{
    const auto file = getLogFile();
    if (file.existsAsFile() && file.hasWriteAccess())
        return {};

    return "The log file " + file.getFullPathName() + " cannot be written"
        + (file.getParentDirectory().isDirectory() ? juce::String (".") : ": its folder cannot be created.")
        + " Trellis goes on without a log file.";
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
