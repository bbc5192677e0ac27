#pragma once

#include <juce_core/juce_core.h>

// The one log of the program. Every message goes to the log file (set up by
// whoever owns the program's start: the main window, the command-line tool)
// and to every registered sink, such as the main window's log view.
extern juce::FileLogger* file_logger;

// Callable from any thread. Messages reach the file and the sinks in the order
// in which they are logged; a message that is exactly "\n" or "\r" is not
// written to the file.
void printToLog (juce::String message);

// Sets file_logger under the log's lock, so no thread writes to a writer that is going away.
void setLogFileWriter (juce::FileLogger* writer);

// Receives every logged message. Called on the logging thread while the log's
// lock is held, so it must not block: a view posts the text to its own thread.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void logged (const juce::String& message) = 0;
};

// Sinks are not owned; a sink removes itself before it goes away.
void addLogSink (LogSink* sink);
void removeLogSink (LogSink* sink);

// While a block exists, the messages its thread logs are held back and written
// together when it ends, so that work running in parallel (the handshakes of
// several loudspeakers) does not interleave its lines. Blocks nest; the
// outermost one writes.
class LogBlock
{
public:
    LogBlock();
    ~LogBlock();

private:
    LogBlock* outer = nullptr;
    juce::StringArray held;

    friend void printToLog (juce::String);

    JUCE_DECLARE_NON_COPYABLE (LogBlock)
};

// $XDG_STATE_HOME, or ~/.local/state when that is unset or not absolute.
juce::File getLogFolder();
// <log folder>/VireoAudioTrellis/log.txt
juce::File getLogFile();

// Opens (and trims) the log file with the header JUCE's FileLogger writes.
std::unique_ptr<juce::FileLogger> createLogFileWriter();

// The three start-up lines: the log folder, the executable's folder, the version line.
void writeStartupLines();

// "Mmm dd yyyy" of the day this file was compiled.
juce::String getBuildDate();
