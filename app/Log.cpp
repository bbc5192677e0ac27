/*
 * Sends log messages to the log file, to LogCapture and to every registered sink, all under one
 * lock so each sees the same order. A LogBlock holds a thread's messages and writes them in one go
 * when its outermost block ends, so they stay together. The writer is a non-owning pointer
 * installed by setLogFileWriter. The log lives under XDG_STATE_HOME, or ~/.local/state when that
 * variable is not an absolute path.
 */
#include "app/Log.h"

#include "app/LogCapture.h"

#include <TrellisVersion.h>

// Not owned here; whoever installs it must clear it before destroying the logger.
juce::FileLogger* file_logger = nullptr;

namespace
{
// Passed to JUCE's FileLogger, which trims an existing log larger than this when it opens the
// file.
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
    // FileLogger adds its own line ending, so a lone "\n" or "\r" is kept out of the file; capture
    // and sinks still receive it.
    if (message != "\n" && message != "\r" && file_logger != nullptr)
        file_logger->logMessage (message);

    LogCapture::deliver (message);

    for (auto* sink : sinks())
        sink->logged (message);
}
} // namespace

void printToLog (juce::String message)
{
    // The held list belongs to this thread's block, so it is filled without taking the lock.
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
    // Only the outermost block registers; a nested block leaves currentBlock on the outer one, so
    // its messages join the outer list.
    if (outer == nullptr)
        currentBlock = this;
}

LogBlock::~LogBlock()
{
    // Nested blocks flush nothing; the outermost destructor writes everything.
    if (outer != nullptr)
        return;

    // Cleared first, so messages logged after this point bypass the block.
    currentBlock = nullptr;

    const juce::ScopedLock sl (logLock());
    for (const auto& message : held)
        write (message);
}

juce::File getLogFolder()
{
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});

    // An empty or relative XDG_STATE_HOME is ignored, as if unset.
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
    // The log folder path is the first line each run writes.
    printToLog (getLogFolder().getFullPathName());
    printToLog ("\n");
    // /proc/self/exe: the name the program was started by may be a bare one found through PATH.
    printToLog (juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory().getFullPathName());
    printToLog ("\n");
    printToLog ("Version " + juce::String (TrellisVersion::text) + " built on " + getBuildDate() + "\n");
}
