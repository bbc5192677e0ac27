#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

// The log file, which the window and every trellis-cli run append to at the
// same time. Each entry goes out in one write on a descriptor opened with
// O_APPEND, under a shared flock, so that entries of several processes never
// tear or overwrite each other; the start-up cut takes the lock exclusively.
// Not thread-safe: the log's lock serialises its users.
class LogFileWriter
{
public:
    // Creates the folder and the file when missing.
    explicit LogFileWriter (const juce::File& file);
    ~LogFileWriter();

    // Appends the bytes; false, with errno set, when they did not all reach the file.
    bool append (const std::string& bytes);

    // Whether the file could be opened at the start.
    bool opened() const { return openedAtStart; }
    const juce::File& getFile() const { return file; }

    // True the first time only: a failure is reported once.
    bool isFirstFailure() { return ! std::exchange (failureReported, true); }

private:
    bool reopenIfReplaced();

    juce::File file;
    int descriptor = -1;
    bool openedAtStart = false;
    bool failureReported = false;

    JUCE_DECLARE_NON_COPYABLE (LogFileWriter)
};

// Callable from any thread. Messages reach the file and the sinks in the order
// in which they are logged; a message that is exactly "\n" or "\r" is not
// written to the file.
void printToLog (juce::String message);

// The one log of the program. Every message goes to the log file (set up by
// whoever owns the program's start: the main window, the command-line tool)
// and to every registered sink, such as the main window's log view.
// Sets the file's writer under the log's lock, so no thread writes to a writer
// that is going away; returns the one it replaces.
LogFileWriter* setLogFileWriter (LogFileWriter* writer);

// Told once per log file writer when entries stop reaching a file that did open
// (a full disk, a file that refuses writes), with a text for the user. Called on
// the logging thread while the log's lock is held, so it must not block or log.
// Without a handler the text goes to standard error.
void setLogFileProblemHandler (std::function<void (const juce::String& problem)> handler);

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

// Opens (and trims) the log file and appends the header JUCE's FileLogger wrote.
std::unique_ptr<LogFileWriter> createLogFileWriter();

// The log file open (see createLogFileWriter) for as long as it exists: what a
// command-line run writes into the window's log.
class LogFileScope
{
public:
    LogFileScope();
    ~LogFileScope();

private:
    std::unique_ptr<LogFileWriter> writer;

    JUCE_DECLARE_NON_COPYABLE (LogFileScope)
};

// Cuts a file larger than maxBytes to its last maxBytes, starting at the first
// line break in them, or at the first character start when there is none. The
// cut is written beside the file and replaces it only once it is complete on
// disk; false when it could not be, and the file is then left as it was.
bool trimLogFile (const juce::File& file, juce::int64 maxBytes);

// Why the log file cannot be written, for the user; empty when it can.
juce::String describeLogFileProblem();

// The three start-up lines: the log folder, the executable's folder, the version line.
void writeStartupLines();

// "Mmm dd yyyy" of the day this file was compiled.
juce::String getBuildDate();
