#include "base/Log.h"

#include "base/WriteAll.h"

#include <TrellisVersion.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The file every message goes to; set by whoever owns the program's start.
LogFileWriter* file_logger = nullptr;

constexpr juce::int64 maxInitialLogSize = 128 * 1024;
// JUCE's FileLogger ended every entry with its newLine.
constexpr const char* lineEnd = "\r\n";

// Whether the descriptor is still the file at the path (another process's cut
// may have replaced it by a new file since it was opened).
bool isStillAt (int descriptor, const juce::File& file)
{
    struct stat opened = {};
    struct stat atPath = {};
    return fstat (descriptor, &opened) == 0 && stat (file.getFullPathName().toRawUTF8(), &atPath) == 0
        && opened.st_dev == atPath.st_dev && opened.st_ino == atPath.st_ino;
}

// Where the file system has no flock, the log goes on without it.
void lockFile (int descriptor, int operation)
{
    const auto error = errno;
    while (flock (descriptor, operation) != 0 && errno == EINTR)
    {
    }
    errno = error;
}

int openForAppending (const juce::File& file)
{
    // Non-blocking, so that a FIFO in its place cannot hold the program up.
    return open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
}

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

std::function<void (const juce::String&)>& problemHandler()
{
    static std::function<void (const juce::String&)> handler;
    return handler;
}

thread_local LogBlock* currentBlock = nullptr;

// What the file receives for a message: nothing for a lone line break.
void appendEntry (std::string& entries, const juce::String& message)
{
    if (message == "\n" || message == "\r")
        return;
    entries += message.toStdString();
    entries += lineEnd;
}

juce::String describeWriteFailure (const juce::File& file, int error)
{
    return "The log file " + file.getFullPathName() + " cannot be written: " + juce::String (std::strerror (error))
        + ". Trellis goes on, but what it logs is missing from the file.";
}

// Caller holds logLock().
void writeToFile (const std::string& entries)
{
    if (entries.empty() || file_logger == nullptr || file_logger->append (entries))
        return;

    const auto error = errno;
    // A file that never opened is the start-up's to report.
    if (! file_logger->opened() || ! file_logger->isFirstFailure())
        return;

    const auto problem = describeWriteFailure (file_logger->getFile(), error);
    if (problemHandler())
        problemHandler() (problem);
    else
        std::cerr << problem << std::endl;
}

// Caller holds logLock().
void deliver (const juce::String& message)
{
    for (auto* sink : sinks())
        sink->logged (message);
}
} // namespace

LogFileWriter::LogFileWriter (const juce::File& fileToWrite)
    : file (fileToWrite)
{
    file.getParentDirectory().createDirectory();
    descriptor = openForAppending (file);
    openedAtStart = descriptor >= 0;
}

LogFileWriter::~LogFileWriter()
{
    if (descriptor >= 0)
        close (descriptor);
}

bool LogFileWriter::append (const std::string& bytes)
{
    if (! reopenIfReplaced())
        return false;

    const auto written = writeAll (descriptor, bytes.data(), bytes.size());
    lockFile (descriptor, LOCK_UN);
    return written;
}

// Leaves the descriptor on the file now at the path, with a shared lock on it.
bool LogFileWriter::reopenIfReplaced()
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        if (descriptor < 0)
            descriptor = openForAppending (file);
        if (descriptor < 0)
            return false;

        lockFile (descriptor, LOCK_SH);
        // Checked under the lock: a cut replaces the file while it holds it exclusively.
        if (isStillAt (descriptor, file))
            return true;

        close (descriptor);
        descriptor = -1;
    }
    errno = EAGAIN;
    return false;
}

void printToLog (juce::String message)
{
    if (currentBlock != nullptr)
    {
        currentBlock->held.add (message);
        return;
    }

    std::string entry;
    appendEntry (entry, message);

    const juce::ScopedLock sl (logLock());
    writeToFile (entry);
    deliver (message);
}

LogFileWriter* setLogFileWriter (LogFileWriter* writer)
{
    const juce::ScopedLock sl (logLock());
    return std::exchange (file_logger, writer);
}

void setLogFileProblemHandler (std::function<void (const juce::String& problem)> handler)
{
    const juce::ScopedLock sl (logLock());
    problemHandler() = std::move (handler);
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

    std::string entries;
    for (const auto& message : held)
        appendEntry (entries, message);

    const juce::ScopedLock sl (logLock());
    writeToFile (entries);
    for (const auto& message : held)
        deliver (message);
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

namespace
{
// Where the kept part starts: at the first line break, so no line is cut in
// half; without one, at the first character start.
size_t startOfKeptPart (const char* bytes, size_t length)
{
    size_t start = 0;
    while (start < length && bytes[start] != '\n' && bytes[start] != '\r')
        ++start;
    if (start == length)
        for (start = 0; start < length && (static_cast<unsigned char> (bytes[start]) & 0xc0) == 0x80;)
            ++start;
    return start;
}

bool readTail (int descriptor, off_t size, juce::int64 maxBytes, std::string& tail)
{
    tail.resize ((size_t) maxBytes);
    size_t done = 0;
    while (done < tail.size())
    {
        const auto got = pread (descriptor, tail.data() + done, tail.size() - done, size - maxBytes + (off_t) done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += (size_t) got;
    }
    return true;
}

// Writes the bytes to a new file beside `file` and, once they are all on disk,
// puts it in the file's place. Nothing changes when that fails.
bool replaceFile (const juce::File& file, const char* bytes, size_t length, mode_t mode)
{
    auto pattern = file.getSiblingFile ("." + file.getFileName() + ".cut-XXXXXX").getFullPathName().toStdString();
    const auto descriptor = mkstemp (pattern.data());
    if (descriptor < 0)
        return false;

    const auto complete = fchmod (descriptor, mode) == 0 && writeAll (descriptor, bytes, length) && fsync (descriptor) == 0;
    const auto closed = close (descriptor) == 0;

    if (complete && closed && rename (pattern.c_str(), file.getFullPathName().toRawUTF8()) == 0)
        return true;

    unlink (pattern.c_str());
    return false;
}

enum class CutResult
{
    done,
    failed,
    fileReplaced
};

// Caller holds an exclusive lock on the descriptor, which is the file at the path.
CutResult cutLockedFile (const juce::File& file, int descriptor, juce::int64 maxBytes)
{
    struct stat info = {};
    if (fstat (descriptor, &info) != 0)
        return CutResult::failed;
    if (! S_ISREG (info.st_mode) || info.st_size <= maxBytes)
        return CutResult::done;

    std::string tail;
    if (! readTail (descriptor, info.st_size, maxBytes, tail))
        return CutResult::failed;

    const auto start = startOfKeptPart (tail.data(), tail.size());
    return replaceFile (file, tail.data() + start, tail.size() - start, info.st_mode & 07777) ? CutResult::done
                                                                                              : CutResult::failed;
}
} // namespace

bool trimLogFile (const juce::File& file, juce::int64 maxBytes)
{
    // Another process's cut may replace the file while this one waits for the lock.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const auto descriptor = open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0)
            return errno == ENOENT;

        lockFile (descriptor, LOCK_EX);
        const auto result = isStillAt (descriptor, file) ? cutLockedFile (file, descriptor, maxBytes) : CutResult::fileReplaced;
        close (descriptor);

        if (result != CutResult::fileReplaced)
            return result == CutResult::done;
    }
    return false;
}

std::unique_ptr<LogFileWriter> createLogFileWriter()
{
    const auto file = getLogFile();
    trimLogFile (file, maxInitialLogSize);

    auto writer = std::make_unique<LogFileWriter> (file);
    // The header JUCE's FileLogger wrote: its welcome text (empty) framed by a
    // line of asterisks, the start time, and the line end of every entry.
    const auto header = juce::String (lineEnd) + juce::String::repeatedString ("*", 58) + lineEnd + lineEnd
        + "Log started: " + juce::Time::getCurrentTime().toString (true, true) + lineEnd + lineEnd;
    writer->append (header.toStdString());
    return writer;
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

LogFileScope::LogFileScope()
    : writer (createLogFileWriter())
{
    setLogFileWriter (writer.get());
}

LogFileScope::~LogFileScope()
{
    setLogFileWriter (nullptr);
}
