/*
 * Tests the logging functions. printToLog sends each message unchanged to every registered sink
 * and, in its own line form, to the log file writer. LogBlock holds back a thread's lines until
 * its outermost block ends. Opening a log file writer trims an oversized file and appends a start
 * header. The folder comes from XDG_STATE_HOME. The fixture swaps in a private FileLogger and a
 * recording sink for each test and restores the previous writer afterwards.
 */
#include "app/Log.h"
#include "app/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Locked because the block test logs from two threads at once.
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
    // The temporary file only provides a fresh path, which becomes a folder here. The writer gets
    // no welcome text and a 128 KiB limit. The current global writer is saved so that TearDown can
    // put it back.
    void SetUp() override
    {
        folder.createDirectory();
        logFile = folder.getChildFile ("log.txt");
        writer = std::make_unique<juce::FileLogger> (logFile, juce::String(), 128 * 1024);
        savedLogger = file_logger;
        setLogFileWriter (writer.get());
        addLogSink (&sink);
    }

    // Undoes SetUp in reverse: the sink is removed before it is destroyed, and the previous writer
    // is restored before the private one is freed, so the log never points at a deleted writer.
    void TearDown() override
    {
        removeLogSink (&sink);
        setLogFileWriter (savedLogger);
        writer = nullptr;
        folder.deleteRecursively();
    }

    juce::String fileText() const { return logFile.loadFileAsString(); }

    juce::TemporaryFile temp;
    juce::File folder{ temp.getFile() };
    juce::File logFile;
    std::unique_ptr<juce::FileLogger> writer;
    RecordingSink sink;
    juce::FileLogger* savedLogger = nullptr;
};
} // namespace

TEST_F (PrintToLogTest, FileAndSinkOutcomes)
{
    struct Case
    {
        juce::String message;
        juce::String fileGets;
    };

    // As the expectations read: a lone "\n" or "\r" adds nothing to the file; any other message,
    // even an empty one or one already ending in "\n", is written followed by "\r\n".
    const Case cases[] = {
        { "\n", "" },
        { "\r", "" },
        { "", "\r\n" },
        { "ended line\n", "ended line\n\r\n" },
        { "open line", "open line\r\n" },
    };

    for (const auto& c : cases)
    {
        // Line breaks are escaped so that each case's trace is readable.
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
    // The capture receives messages while it exists, independently of the removed sink.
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

    // Thread a logs a1 in its block and hands over to b. b logs b1 and b2 in a block and b3
    // outside one, then hands back. a logs a2 in a nested block and a3 before its outer block
    // ends. The 10 s waits only bound a hang.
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

    // a1 was logged first but arrives last, because a's block only ends after a3; b's block ended
    // before b3.
    EXPECT_EQ (sink.get(), juce::StringArray ({ "b1\n", "b2\n", "b3\n", "a1\n", "a2\n", "a3\n" }));
    EXPECT_TRUE (fileText().endsWith ("b1\n\r\nb2\n\r\nb3\n\r\na1\n\r\na2\n\r\na3\n\r\n"));
}

namespace
{
// The separator written when a writer opens: CRLF, 58 asterisks, a blank line, then the start
// text.
const juce::String header = "\r\n" + juce::String::repeatedString ("*", 58) + "\r\n\r\nLog started: ";

juce::String partBeforeLastHeader (const juce::String& text)
{
    return text.substring (0, text.lastIndexOf (header));
}
} // namespace

TEST (LogFile, OpeningTrimsLargeFileToLimitAtLineStart)
{
    const auto file = getLogFile();
    file.getParentDirectory().createDirectory();

    juce::String original;
    // Each line is 34 characters ("line ", six digits, 21 more characters and CRLF), repeated
    // until the text passes 200000 characters.
    for (int i = 0; original.length() < 200000; ++i)
        original << "line " << juce::String (i).paddedLeft ('0', 6) << " of the previous runs\r\n";
    ASSERT_TRUE (file.replaceWithText (original, false, false, nullptr));

    {
        // Only opening and closing the writer; the trimming happens on opening.
        const auto writer = createLogFileWriter();
    }

    const auto text = file.loadFileAsString();
    ASSERT_GE (text.lastIndexOf (header), 0);
    const auto kept = partBeforeLastHeader (text);

    // At most 128 KiB is kept, and less than 40 bytes under it, which is just over one 34-byte
    // line dropped to start at a line break.
    EXPECT_LE (kept.getNumBytesAsUTF8(), (size_t) 131072);
    EXPECT_GT (kept.getNumBytesAsUTF8(), (size_t) 131072 - 40);
    EXPECT_TRUE (original.endsWith (kept));
    // What is kept starts at a line break, so no line is cut in half.
    EXPECT_TRUE (kept.trimStart().startsWith ("line "));
    EXPECT_TRUE (text.endsWith ("\r\n\r\n"));

    file.deleteFile();
}

TEST (LogFile, OpeningKeepsFileAtOrBelowLimit)
{
    const auto file = getLogFile();
    file.getParentDirectory().createDirectory();

    // 8192 copies of 16 characters is exactly 131072, the limit itself, so nothing may be trimmed.
    const auto original = juce::String::repeatedString ("0123456789abcde\n", 131072 / 16);
    ASSERT_EQ (original.length(), 131072);
    ASSERT_TRUE (file.replaceWithText (original, false, false, nullptr));

    {
        const auto writer = createLogFileWriter();
    }

    EXPECT_EQ (partBeforeLastHeader (file.loadFileAsString()), original);
    file.deleteFile();
}

TEST (LogFile, MissingFolderIsCreated)
{
    const auto folder = getLogFile().getParentDirectory();
    // Removes the whole log folder so that opening has to create it again.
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
    // The log folder is XDG_STATE_HOME itself, and the file sits in a subfolder of it.
    EXPECT_EQ (getLogFolder().getFullPathName(), state);
    EXPECT_EQ (getLogFile().getFullPathName(), state + "/VireoAudioTrellis/log.txt");
}

TEST (LogFolder, FallsBackToLocalStateWithoutXdgStateHome)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    // Restored before asserting, so that a failed expectation cannot leave the variable unset for
    // later tests.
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
    // Five messages: log folder, line break, executable folder, line break, version line.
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
    // A one-digit day is padded with a space, so position 4 is a space or a digit.
    EXPECT_TRUE (date[4] == ' ' || juce::CharacterFunctions::isDigit (date[4]));
    EXPECT_TRUE (juce::CharacterFunctions::isDigit (date[5]));
    EXPECT_TRUE (date.substring (7).containsOnly ("0123456789"));
    EXPECT_GE (date.substring (7).getIntValue(), 2023);
}
