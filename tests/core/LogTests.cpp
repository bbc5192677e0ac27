/*
 * Tests the logging functions. printToLog writes each message to the current LogFileWriter and
 * hands it unchanged to every added LogSink, and LogBlock holds a thread's lines back until the
 * block ends. Opening a log file trims it to a byte limit. Fixtures swap in a private writer and
 * sink and put the saved writer back afterwards. Further tests compare the file byte for byte with
 * juce::FileLogger's, check the log folder, the startup lines and the build date, and run
 * trellis-log-writer processes in parallel and against files that cannot be written.
 */
#include "base/Log.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Collects messages under a lock, since logged is called from several threads in the LogBlock
// test; get returns a copy taken under the same lock.
struct RecordingSink : LogSink
{
    void logged (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        messages.add (message);
    }

    juce::StringArray get() const
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    juce::CriticalSection lock;
    juce::StringArray messages;
};

// Points the log at a private file and a recording sink for one test.
class PrintToLogTest : public testing::Test
{
protected:
    // setLogFileWriter returns the writer that was in place, which is kept so TearDown can put it
    // back; the sink is added last so that it sees only this test's messages.
    void SetUp() override
    {
        folder.createDirectory();
        logFile = folder.getChildFile ("log.txt");
        writer = std::make_unique<LogFileWriter> (logFile);
        savedLogger = setLogFileWriter (writer.get());
        addLogSink (&sink);
    }

    // Undoes SetUp in reverse order: the sink and the writer are detached before the private
    // writer is destroyed.
    void TearDown() override
    {
        removeLogSink (&sink);
        setLogFileWriter (savedLogger);
        writer = nullptr;
        folder.deleteRecursively();
    }

    juce::String fileText() const { return logFile.loadFileAsString(); }

    // Only the temporary file's path is used, as this test's folder; SetUp creates it as a
    // directory and TearDown deletes it.
    juce::TemporaryFile temp;
    juce::File folder{ temp.getFile() };
    juce::File logFile;
    std::unique_ptr<LogFileWriter> writer;
    RecordingSink sink;
    LogFileWriter* savedLogger = nullptr;
};
} // namespace

TEST_F (PrintToLogTest, FileAndSinkOutcomes)
{
    struct Case
    {
        juce::String message;
        juce::String fileGets;
    };

    // A message of only "\n" or only "\r" adds nothing to the file, and any other message gets
    // "\r\n" appended, so "ended line\n" ends in "\n\r\n" and the empty message writes a bare line
    // break.
    const Case cases[] = {
        { "\n", "" },
        { "\r", "" },
        { "", "\r\n" },
        { "ended line\n", "ended line\n\r\n" },
        { "open line", "open line\r\n" },
    };

    for (const auto& c : cases)
    {
        // Line breaks are shown as escapes, so each case is readable in a failure.
        SCOPED_TRACE (c.message.replace ("\n", "\\n").replace ("\r", "\\r").quoted().toStdString());
        const auto fileBefore = fileText();
        const auto sinkBefore = sink.get().size();

        printToLog (c.message);

        EXPECT_EQ (fileText(), fileBefore + c.fileGets);
        // Sinks get every message unchanged, line breaks included.
        ASSERT_EQ (sink.get().size(), sinkBefore + 1);
        EXPECT_EQ (sink.get()[sinkBefore], c.message);
    }
}

TEST_F (PrintToLogTest, ReachesCaptureAndRemovedSinkNoLonger)
{
    // Removing a sink stops only that sink: the capture still gets the second message, and the
    // file still has the first.
    const LogCapture capture;
    printToLog ("first\n");
    removeLogSink (&sink);
    printToLog ("\n");
    EXPECT_EQ (capture.getMessages(), juce::StringArray ({ "first\n", "\n" }));
    EXPECT_EQ (sink.get(), juce::StringArray ({ "first\n" }));
    EXPECT_TRUE (fileText().endsWith ("first\n\r\n"));
}

TEST_F (PrintToLogTest, BlockWritesItsThreadsLinesTogetherWhenItEnds)
{
    // Two threads in a block each, their lines logged alternately: each block
    // still reaches the file and the sinks as one run of lines.
    juce::WaitableEvent turnA, turnB;

    // Thread a opens its block and logs a1, then waits while b runs its whole block and logs b3,
    // and b signals a only after that. So b's lines reach the sinks first, and a's three lines,
    // the nested block's included, arrive together when a's outer block ends.
    std::thread a ([&]
                   {
                       const LogBlock block;
                       printToLog ("a1\n");
                       turnB.signal();
                       turnA.wait (10000);
                       {
                           const LogBlock inner; // nested: the outer block writes
                           printToLog ("a2\n");
                       }
                       printToLog ("a3\n"); });
    std::thread b ([&]
                   {
                       turnB.wait (10000);
                       {
                           const LogBlock block;
                           printToLog ("b1\n");
                           printToLog ("b2\n");
                       }
                       printToLog ("b3\n");
                       turnA.signal(); });
    a.join();
    b.join();

    EXPECT_EQ (sink.get(), juce::StringArray ({ "b1\n", "b2\n", "b3\n", "a1\n", "a2\n", "a3\n" }));
    EXPECT_TRUE (fileText().endsWith ("b1\n\r\nb2\n\r\nb3\n\r\na1\n\r\na2\n\r\na3\n\r\n"));
}

namespace
{
// The separator each start writes before its time: a line break, 58 asterisks, an empty line and
// the label.
const juce::String header = "\r\n" + juce::String::repeatedString ("*", 58) + "\r\n\r\nLog started: ";

// What comes before the last header is what the latest opening kept of the earlier file.
juce::String partBeforeLastHeader (const juce::String& text)
{
    return text.substring (0, text.lastIndexOf (header));
}
} // namespace

namespace
{
std::string loadBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    // The raw bytes, so line endings and UTF-8 compare exactly.
    return data.isEmpty() ? std::string() : std::string (static_cast<const char*> (data.getData()), data.getSize());
}

// The one part that differs between two starts: the time after "Log started: ".
std::string withoutStartTime (std::string text)
{
    const std::string label = "Log started: ";
    for (auto at = text.find (label); at != std::string::npos; at = text.find (label, at + label.size()))
        text.erase (at + label.size(), text.find ("\r\n", at) - at - label.size());
    return text;
}
} // namespace

TEST (LogFile, WritesWhatJuceFileLoggerWrote)
{
    const TestFolder folder;
    // Pointing XDG_STATE_HOME at the test folder moves getLogFile there for this test.
    const ScopedEnvironment state ("XDG_STATE_HOME", folder.getFile().getFullPathName());
    const std::vector<juce::String> messages{ "", "ended line\n", "open line", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f \xe2\x82\xac"), "two\r\nlines" };

    const auto juceFile = folder.getFile().getChildFile ("juce.txt");
    {
        // The -1 size limit turns off juce::FileLogger's trimming of an existing file.
        juce::FileLogger juceLogger (juceFile, {}, -1);
        for (const auto& message : messages)
            juceLogger.logMessage (message);
    }

    {
        const auto writer = createLogFileWriter();
        const auto saved = setLogFileWriter (writer.get());
        for (const auto& message : messages)
            printToLog (message);
        setLogFileWriter (saved);
    }

    const auto ours = loadBytes (getLogFile());
    ASSERT_NE (ours.find ("Log started: "), std::string::npos);
    // Only the start times differ between the two files, so once they are erased the bytes must
    // match, the non-ASCII message and the embedded "\r\n" included.
    EXPECT_EQ (withoutStartTime (ours), withoutStartTime (loadBytes (juceFile)));
}

TEST (LogFile, OpeningTrimsLargeFileToLimitAtLineStart)
{
    const auto file = getLogFile();
    file.getParentDirectory().createDirectory();

    juce::String original;
    // Each line is 34 bytes, 5 for "line ", 6 digits, 21 for the rest and 2 for "\r\n", repeated
    // until the text passes 200000 characters, well above the 131072-byte limit.
    for (int i = 0; original.length() < 200000; ++i)
        original << "line " << juce::String (i).paddedLeft ('0', 6) << " of the previous runs\r\n";
    ASSERT_TRUE (file.replaceWithText (original, false, false, nullptr));

    {
        // Creating a writer and destroying it at once is enough to trim the file and append a
        // header.
        const auto writer = createLogFileWriter();
    }

    const auto text = file.loadFileAsString();
    ASSERT_GE (text.lastIndexOf (header), 0);
    const auto kept = partBeforeLastHeader (text);

    // The cut keeps at most 131072 bytes and starts at a line break, so it loses less than one
    // 34-byte line below the limit; the 40-byte margin allows for that.
    EXPECT_LE (kept.getNumBytesAsUTF8(), (size_t) 131072);
    EXPECT_GT (kept.getNumBytesAsUTF8(), (size_t) 131072 - 40);
    EXPECT_TRUE (original.endsWith (kept));
    // What is kept starts at a line break, so no line is cut in half.
    EXPECT_TRUE (kept.trimStart().startsWith ("line "));
    // The file ends with the start line followed by an empty line.
    EXPECT_TRUE (text.endsWith ("\r\n\r\n"));

    file.deleteFile();
}

TEST (LogFile, OpeningKeepsFileAtOrBelowLimit)
{
    const auto file = getLogFile();
    file.getParentDirectory().createDirectory();

    // 8192 lines of 16 bytes come to exactly the limit, which is kept whole.
    const auto original = juce::String::repeatedString ("0123456789abcde\n", 131072 / 16);
    ASSERT_EQ (original.length(), 131072);
    ASSERT_TRUE (file.replaceWithText (original, false, false, nullptr));

    {
        const auto writer = createLogFileWriter();
    }

    EXPECT_EQ (partBeforeLastHeader (file.loadFileAsString()), original);
    file.deleteFile();
}

TEST (LogFile, OpeningCutsAFileWithoutLineBreaksAtACharacterStart)
{
    const auto file = getLogFile();
    file.getParentDirectory().createDirectory();

    // 20 MiB of three-byte characters and no line break (a zero byte, which
    // also stopped the cut, among them).
    std::string original;
    while (original.size() < 20 * 1024 * 1024)
        original += "\xe2\x82\xac";
    original[1000] = '\0';
    ASSERT_TRUE (file.replaceWithData (original.data(), original.size()));

    // trimLogFile is called directly with the limit, so no header is added after the kept part.
    trimLogFile (file, 131072);

    juce::MemoryBlock kept;
    ASSERT_TRUE (file.loadFileAsData (kept));
    EXPECT_LE (kept.getSize(), (size_t) 131072);
    // Keeping only whole three-byte characters can lose up to two bytes below the limit, within
    // the margin of 4.
    EXPECT_GT (kept.getSize(), (size_t) 131072 - 4);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (static_cast<const char*> (kept.getData()), (int) kept.getSize()));
    // The kept bytes are exactly the end of the original, so the cut only drops bytes from the
    // front.
    EXPECT_EQ (std::string (static_cast<const char*> (kept.getData()), kept.getSize()), original.substr (original.size() - kept.getSize()));
    file.deleteFile();
}

TEST (LogFile, MissingFolderIsCreated)
{
    // The folder is deleted first, so the test shows that the writer creates the folder as well as
    // the file.
    const auto folder = getLogFile().getParentDirectory();
    folder.deleteRecursively();
    ASSERT_FALSE (folder.exists());

    {
        const auto writer = createLogFileWriter();
    }

    EXPECT_TRUE (getLogFile().existsAsFile());
    EXPECT_TRUE (getLogFile().loadFileAsString().contains ("Log started: "));
}

TEST (LogFolder, FollowsXdgStateHome)
{
    const auto state = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    // getLogFolder is XDG_STATE_HOME itself, and the log file sits in a named folder below it.
    EXPECT_EQ (getLogFolder().getFullPathName(), state);
    EXPECT_EQ (getLogFile().getFullPathName(), state + "/VireoAudioTrellis/log.txt");
}

TEST (LogFolder, FallsBackToLocalStateWithoutXdgStateHome)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    // XDG_STATE_HOME is restored before any expectation is checked, so later tests see it
    // unchanged.
    unsetenv ("XDG_STATE_HOME");
    const auto folder = getLogFolder();
    setenv ("XDG_STATE_HOME", saved.toRawUTF8(), 1);

    EXPECT_EQ (folder, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state"));
}

TEST (LogStartup, WritesFolderExecutableFolderAndVersionLines)
{
    const LogCapture capture;
    writeStartupLines();

    const auto lines = capture.getMessages();
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[0], getLogFolder().getFullPathName());
    EXPECT_EQ (lines[1], "\n");
    EXPECT_EQ (lines[2],
               juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getFullPathName());
    EXPECT_EQ (lines[3], "\n");
    EXPECT_EQ (lines[4], "Version 1.2.0 built on " + getBuildDate() + "\n");

    // "Mmm dd yyyy": English month, day right-aligned in two places, year.
    const auto date = getBuildDate();
    ASSERT_EQ (date.length(), 11);
    EXPECT_TRUE (juce::StringArray ({ "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" })
                     .contains (date.substring (0, 3)));
    // A day below ten leaves a space where its tens digit would be.
    EXPECT_TRUE (date[4] == ' ' || juce::CharacterFunctions::isDigit (date[4]));
    EXPECT_TRUE (juce::CharacterFunctions::isDigit (date[5]));
    EXPECT_TRUE (date.substring (7).containsOnly ("0123456789"));
    EXPECT_GE (date.substring (7).getIntValue(), 2023);
}

namespace
{
// Runs trellis-log-writer processes against the log of a private state folder.
class LogWriterProcesses : public testing::Test
{
protected:
    // Starts the helper with its standard output and error captured; a failed start counts as a
    // test failure, but the process object is still returned.
    static std::unique_ptr<juce::ChildProcess> start (juce::StringArray arguments)
    {
        arguments.insert (0, TRELLIS_BINARY_DIR "/bin/trellis-log-writer");
        auto process = std::make_unique<juce::ChildProcess>();
        EXPECT_TRUE (process->start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        return process;
    }

    // What it printed; a test failure unless it ended well.
    static juce::String finish (juce::ChildProcess& process)
    {
        // The output is read to its end before the wait, and it is printed along with a failing
        // exit code.
        const auto output = process.readAllProcessOutput();
        EXPECT_TRUE (process.waitForProcessToFinish (60000));
        EXPECT_EQ (process.getExitCode(), 0u) << output;
        return output;
    }

    // Whole lines "old NNNNNN of the previous runs", together more than `bytes`.
    static juce::StringArray writePreviousRuns (int bytes)
    {
        juce::StringArray lines;
        juce::String text;
        // Stops at the first line that takes the text past `bytes`, so the file is just over that
        // size.
        for (int i = 0; text.length() < bytes; ++i)
        {
            lines.add ("old " + juce::String (i).paddedLeft ('0', 6) + " of the previous runs");
            text << lines.strings.getLast() << "\r\n";
        }
        getLogFile().getParentDirectory().createDirectory();
        // Written with no byte-order mark and no line-ending conversion, so the "\r\n" stay as
        // written.
        EXPECT_TRUE (getLogFile().replaceWithText (text, false, false, nullptr));
        return lines;
    }

    static int countOf (const juce::String& text, const juce::String& part)
    {
        int count = 0;
        // Overlapping matches count too, since the search resumes one character after each hit.
        for (auto at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
            ++count;
        return count;
    }

    TestFolder folder;
    // Each test gets its own folder as XDG_STATE_HOME, so the processes and getLogFile point at
    // the same log.
    ScopedEnvironment state{ "XDG_STATE_HOME", folder.getFile().getFullPathName() };
};

const juce::String filler = " abcdefghijklmnopqrstuvwxyz0123456789 end";

// What trellis-log-writer logs, in its order; a block's three entries are one string.
juce::StringArray entriesOf (const juce::String& tag, int count)
{
    juce::StringArray entries;
    for (int n = 0; n < count; ++n)
    {
        const auto number = juce::String (n).paddedLeft ('0', 4);
        // Every tenth entry, starting with entry 0, is a block of three lines joined by "\r\n", so
        // 60 entries give 6 blocks and 54 single lines.
        if (n % 10 != 0)
            entries.add (tag + " line " + number + filler);
        else
            entries.add (tag + " block " + number + ".0" + filler + "\r\n" + tag + " block " + number + ".1" + filler + "\r\n"
                         + tag + " block " + number + ".2" + filler);
    }
    return entries;
}
} // namespace

TEST_F (LogWriterProcesses, ParallelWritersAndCutsKeepEveryLineWhole)
{
    // Each start cuts the log, which is over the limit, while the others write.
    // What they write together stays below the limit, so no cut may take any of it.
    const auto previous = writePreviousRuns (200000);
    constexpr int writers = 20, entriesEach = 60;

    const auto go = folder.getFile().getChildFile ("go");
    std::vector<std::unique_ptr<juce::ChildProcess>> processes;
    // Each writer is given the go file's path to wait for; creating the file after all of them
    // have started lets them write at the same time.
    for (int w = 0; w < writers; ++w)
        processes.push_back (start ({ "--wait-for", go.getFullPathName(), "w" + juce::String (w).paddedLeft ('0', 2), juce::String (entriesEach) }));
    ASSERT_TRUE (go.create());
    for (auto& process : processes)
        finish (*process);

    const auto text = getLogFile().loadFileAsString();
    std::map<juce::String, int> expected; // each line written, and how often it is in the file
    int blocksApart = 0;
    for (int w = 0; w < writers; ++w)
        for (const auto& entry : entriesOf ("w" + juce::String (w).paddedLeft ('0', 2), entriesEach))
        {
            // Every line of every entry starts with a count of 0, and a block counts as apart
            // unless its three lines appear as one run between line breaks.
            for (const auto& line : juce::StringArray::fromLines (entry))
                expected[line] = 0;
            // A block's entries stay together.
            if (entry.contains ("\n") && ! text.contains ("\r\n" + entry + "\r\n"))
                ++blocksApart;
        }
    EXPECT_EQ (blocksApart, 0);

    const std::set<juce::String> previousLines (previous.begin(), previous.end());
    juce::StringArray fragments;
    // Each line of the file must be a line that was written, a line of the previous runs, part of
    // a header, or empty; anything else is a fragment left by a cut or by interleaving.
    for (auto line : juce::StringArray::fromTokens (text, "\n", {}))
    {
        line = line.trimCharactersAtEnd ("\r");
        if (line.isEmpty() || line == juce::String::repeatedString ("*", 58) || line.startsWith ("Log started: ")
            || previousLines.count (line) == 1)
            continue;
        if (auto found = expected.find (line); found != expected.end())
            ++found->second;
        else
            fragments.add (line);
    }
    EXPECT_TRUE (fragments.isEmpty()) << fragments.size() << " fragments, such as " << fragments[0];

    // Each written line must appear exactly once: none lost to a cut, none repeated.
    int missing = 0, repeated = 0;
    for (const auto& [line, count] : expected)
    {
        missing += count == 0 ? 1 : 0;
        repeated += count > 1 ? 1 : 0;
    }
    EXPECT_EQ (missing, 0);
    EXPECT_EQ (repeated, 0);
}

TEST_F (LogWriterProcesses, LinesThatCannotBeWrittenAreReportedOnce)
{
    // /dev/full fails every write with "No space left on device", so the linked log file can be
    // opened but not written.
    const juce::File full ("/dev/full");
    if (! full.exists())
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE (getLogFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (full.createSymbolicLink (getLogFile(), false));

    // The helper fails on all 30 entries, yet reports the failure only once and still exits with
    // 0, which finish checks.
    const auto output = finish (*start ({ "w", "30" }));
    EXPECT_EQ (countOf (output, "cannot be written"), 1) << output;
    EXPECT_TRUE (output.contains ("The log file " + getLogFile().getFullPathName() + " cannot be written: No space left on device.")) << output;
}

TEST_F (LogWriterProcesses, CutThatCannotBeWrittenKeepsTheOldLog)
{
    writePreviousRuns (200000);
    const auto before = loadBytes (getLogFile());

    // Past 64 KiB nothing can be written, as on a full disk: neither the cut
    // (128 KiB), nor the new lines, the file being larger already.
    const auto output = finish (*start ({ "--file-size-limit", "65536", "w", "5" }));

    // The failed cut leaves the old log's bytes exactly as they were.
    EXPECT_TRUE (loadBytes (getLogFile()) == before);
    // Nothing is left behind beside it.
    EXPECT_EQ (getLogFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (countOf (output, "cannot be written"), 1) << output;
}
