/*
 * Exercises SimulatedLoudspeaker, which serves a line protocol on a pseudo-terminal reached
 * through a symlink, and also the speaker-sim program built on it. The fixture starts speaker
 * number 3, named Desk, in a test folder. It opens a TimeoutSerial with a two-second timeout, so a
 * missing reply shows up as timeout_exception. Tests send text commands and filter upload lines,
 * then check the replies against the state accessors, the transcript, injected faults, unplugging,
 * persisted state and the 1200-baud bootloader request. The last test spawns the program and stops
 * it with SIGTERM.
 */
#include "device/UploadLine.h"
#include "serial/TimeoutSerial.h"
#include "sim/SimulatedLoudspeaker.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace
{
// The number names the link tty.usbmodemSIM3, and the name is what GTNM reports until STNM changes
// it.
SimulatedLoudspeaker::Options optionsIn (const TestFolder& folder)
{
    SimulatedLoudspeaker::Options options;
    options.directory = folder.getPath();
    options.number = 3;
    options.name = "Desk";
    return options;
}

class SimulatedLoudspeakerTest : public testing::Test
{
protected:
    // speaker is built from folder in the initialiser list, which works only because folder is
    // declared first. start must run before connect, so that the device link exists.
    SimulatedLoudspeakerTest()
        : speaker (optionsIn (folder))
    {
        speaker.start();
        connect();
    }

    void connect()
    {
        serial = std::make_unique<TimeoutSerial> (speaker.getDevicePath(), 115200);
        serial->setTimeout (boost::posix_time::seconds (2));
    }

    // Sends a line and reads `count` reply lines.
    std::vector<std::string> ask (const std::string& line, size_t count = 1)
    {
        serial->writeString (line + "\n");
        std::vector<std::string> reply;
        // Each reply line is read on its own; if fewer than count lines arrive, the read throws
        // timeout_exception.
        for (size_t i = 0; i < count; ++i)
            reply.push_back (serial->readStringUntil ("\n"));
        return reply;
    }

    TestFolder folder;
    SimulatedLoudspeaker speaker;
    // Declared last so it is destroyed first, closing the port before the speaker goes away.
    std::unique_ptr<TimeoutSerial> serial;
};

using Lines = std::vector<std::string>;
} // namespace

TEST_F (SimulatedLoudspeakerTest, LinksItsPortAndAnswersTheQueries)
{
    EXPECT_EQ (speaker.getDevicePath(), folder.pathOf ("tty.usbmodemSIM3"));
    EXPECT_TRUE (std::filesystem::is_symlink (speaker.getDevicePath()));
    EXPECT_EQ (std::filesystem::read_symlink (speaker.getDevicePath()).string(), speaker.getSlavePath());

    // Queries answer with their name in brackets and then the data lines, so ask must be told how
    // many lines to read.
    EXPECT_EQ (ask ("GVRSN", 2), (Lines{ "[GVRSN]", "0D10" }));
    EXPECT_EQ (ask ("GTNM", 2), (Lines{ "[GTNM]", "Desk" }));
    EXPECT_EQ (ask ("SCNDSP", 2)[0], "[SCNDSP]");
    EXPECT_EQ (ask ("SCNPRM", 2)[0], "[SCNPRM]");
    // Fresh from the factory every slot has a name, so that each can be chosen.
    EXPECT_EQ (ask ("NM", 5), (Lines{ "[NM]", "Slot 1", "Slot 2", "Slot 3", "Slot 4" }));
    EXPECT_EQ (ask ("PRFL", 2), (Lines{ "[PRFL]", "-1" }));
    EXPECT_EQ (ask ("HELLO"), Lines{ "[ERROR]" });
    // Slot 7 is beyond the four slots and is refused like an unknown command.
    EXPECT_EQ (ask ("RD7"), Lines{ "[ERROR]" });
}

TEST_F (SimulatedLoudspeakerTest, CommandsChangeItsState)
{
    const auto filter = UploadLine::encode (2, UploadLine::Coefficients{ 0.25f, 0.5f, 0.75f, -0.125f, 1.5f });
    // What the simulator must have read from that line, worked out by hand.
    SimulatedSection expected;
    expected.index = 2;
    // Each field is its coefficient times 2^24 in 32-bit two's complement. For example, 0.25 gives
    // 0x00400000, 1.5 gives 0x01800000 and -0.125 gives 0xFFE00000.
    expected.fields = { 0x00400000u, 0x00800000u, 0x00C00000u, 0xFFE00000u, 0x01800000u };

    EXPECT_EQ (ask ("MT"), Lines{ "OK" });
    EXPECT_TRUE (speaker.isMuted());
    // The encoded line already carries its terminator, so it is written directly rather than
    // through ask.
    serial->writeString (filter);
    EXPECT_EQ (serial->readStringUntil ("\n"), "ACK");
    EXPECT_EQ (speaker.getWorkingFilters()[2], expected);
    EXPECT_EQ (speaker.getWorkingFilters()[1], SimulatedLoudspeakerState::passThroughSection (1));

    // STR with a slot and a name stores the working filters and the name in that slot.
    EXPECT_EQ (ask ("STR1 Studio A"), Lines{ "OK" });
    EXPECT_EQ (speaker.getSlotNames()[1], "Studio A");
    EXPECT_EQ (speaker.getStoredFilters (1)[2], expected);

    // Slot -1 leaves no slot active and loads pass-through filters. RD1 then brings back the
    // stored section 2.
    EXPECT_EQ (ask ("RD-1"), Lines{ "OK" });
    EXPECT_EQ (speaker.getActiveSlot(), -1);
    EXPECT_EQ (speaker.getWorkingFilters(), SimulatedLoudspeakerState::passThroughFilters());
    EXPECT_EQ (ask ("RD1"), Lines{ "OK" });
    EXPECT_EQ (speaker.getActiveSlot(), 1);
    EXPECT_EQ (speaker.getWorkingFilters()[2], expected);
    EXPECT_EQ (ask ("PRFL", 2)[1], "1");
    EXPECT_EQ (ask ("NM", 5), (Lines{ "[NM]", "Slot 1", "Studio A", "Slot 3", "Slot 4" }));

    EXPECT_EQ (ask ("UMT"), Lines{ "OK" });
    EXPECT_FALSE (speaker.isMuted());
    EXPECT_EQ (ask ("FOOT1"), Lines{ "OK" });
    EXPECT_TRUE (speaker.isZizozor());
    EXPECT_EQ (ask ("FOOT0"), Lines{ "OK" });
    EXPECT_FALSE (speaker.isZizozor());

    // The name follows STNM with no space, and STNM without a name is refused.
    EXPECT_EQ (ask ("STNMLeft Desk"), Lines{ "OK" });
    EXPECT_EQ (ask ("GTNM", 2)[1], "Left Desk");
    EXPECT_EQ (ask ("STNM"), Lines{ "[ERROR]" });

    EXPECT_EQ (ask ("FRMT"), Lines{ "OK" });
    EXPECT_EQ (speaker.getSlotNames(), (std::array<std::string, 4>{ "Slot 1", "Slot 2", "Slot 3", "Slot 4" }));
    EXPECT_EQ (speaker.getStoredFilters (1), SimulatedLoudspeakerState::passThroughFilters());

    EXPECT_EQ (ask ("BQD0100000000"), Lines{ "NAK" });
    // The same 59-character form, without its terminator, is acknowledged for section 0 in Faults,
    // so this NAK comes from index 20.
    EXPECT_EQ (ask (UploadLine::passThrough (20).substr (0, 59)), Lines{ "NAK" });
}

TEST_F (SimulatedLoudspeakerTest, TranscriptHoldsEveryLineWithItsTime)
{
    const auto before = std::chrono::steady_clock::now();
    // CR LF, a lone CR and a lone LF each end one line, and CR LF counts once, so exactly three
    // lines are logged.
    serial->writeString ("MT\r\nFOOT1\rXYZ\n");
    ASSERT_TRUE (speaker.waitForLines (3, 5s));

    const auto transcript = speaker.getTranscript();
    ASSERT_EQ (transcript.size(), 3u);
    EXPECT_EQ (speaker.getReceivedLines(), (Lines{ "MT", "FOOT1", "XYZ" }));
    EXPECT_GE (transcript[0].time, before);
    EXPECT_LE (transcript[0].time, transcript[1].time);
    EXPECT_LE (transcript[2].time, std::chrono::steady_clock::now());

    speaker.clearTranscript();
    EXPECT_TRUE (speaker.getTranscript().empty());
    // Only lines received after the clear count, so with nothing sent the wait runs out.
    EXPECT_FALSE (speaker.waitForLines (1, 50ms));
}

TEST_F (SimulatedLoudspeakerTest, Faults)
{
    speaker.setVersionText ("1.2.0");
    EXPECT_EQ (ask ("GVRSN", 2)[1], "1.2.0");

    speaker.setErrorCommand ("PRFL");
    // Error commands accumulate: adding RD keeps PRFL failing as well.
    speaker.setErrorCommand ("RD");
    EXPECT_EQ (ask ("PRFL"), Lines{ "[ERROR]" });
    EXPECT_EQ (ask ("RD2"), Lines{ "[ERROR]" });
    EXPECT_EQ (speaker.getActiveSlot(), -1);

    auto state = speaker.getState();
    state.slotNames = { "A", "B", "C", "D" };
    speaker.setState (state);
    // This number counts from 1, so the second name is replaced by [ERROR].
    speaker.setErrorOnNameSlot (2);
    EXPECT_EQ (ask ("NM", 5), (Lines{ "[NM]", "A", "[ERROR]", "C", "D" }));

    speaker.setJunkLinesBeforeHeader (2);
    const auto reply = ask ("GTNM", 4);
    // rfind at position 0 only tests for a leading "[", so these two lines are the junk sent
    // before the header.
    EXPECT_NE (reply[0].rfind ("[", 0), 0u);
    EXPECT_NE (reply[1].rfind ("[", 0), 0u);
    EXPECT_EQ (reply[2], "[GTNM]");
    EXPECT_EQ (reply[3], "Desk");

    speaker.setNakOnSection (1);
    speaker.setSilentOnSection (2);
    EXPECT_EQ (ask (UploadLine::passThrough (0).substr (0, 59)), Lines{ "ACK" });
    EXPECT_EQ (ask (UploadLine::passThrough (1).substr (0, 59)), Lines{ "NAK" });
    // A silent section gets no reply at all, so ask's read times out.
    EXPECT_THROW (ask (UploadLine::passThrough (2).substr (0, 59)), timeout_exception);

    speaker.setSilentCommand ("MT");
    EXPECT_THROW (ask ("MT"), timeout_exception);
    // A silent command is not carried out either.
    EXPECT_FALSE (speaker.isMuted());

    speaker.clearFaults();
    // The latency is in milliseconds, as the 300 ms check below shows.
    speaker.setReplyLatency (300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (ask ("UMT"), Lines{ "OK" });
    EXPECT_GE (std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F (SimulatedLoudspeakerTest, UnplugAfterLinesAndPlugInAgain)
{
    // The unplug happens when the second line arrives and before it is served, so MT gets OK but
    // UMT gets no answer.
    speaker.setUnplugAfterLines (2);
    EXPECT_EQ (ask ("MT"), Lines{ "OK" });
    serial->writeString ("UMT\n");

    ASSERT_TRUE (speaker.waitForUnplug (5s));
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (speaker.getDevicePath())));
    EXPECT_THROW (serial->readStringUntil ("\n"), boost::system::system_error);
    EXPECT_TRUE (speaker.isMuted()); // the second line was never served

    speaker.clearFaults();
    // After an unplug the speaker has to be started again and a new port opened; connect replaces
    // the old TimeoutSerial.
    speaker.start();
    connect();
    EXPECT_EQ (ask ("UMT"), Lines{ "OK" });
    EXPECT_FALSE (speaker.isMuted());
}

TEST_F (SimulatedLoudspeakerTest, UnplugFromOutside)
{
    speaker.unplug();
    EXPECT_FALSE (speaker.isRunning());
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (speaker.getDevicePath())));

    try
    {
        serial->readStringUntil ("\n");
        FAIL() << "read after unplug";
    }
    catch (const boost::system::system_error& e)
    {
        EXPECT_EQ (std::string (e.what()).rfind ("Error while reading: ", 0), 0u);
    }
}

TEST (SimulatedLoudspeaker, PersistedStateSurvivesARestart)
{
    TestFolder folder;
    auto options = optionsIn (folder);
    options.stateFile = folder.pathOf ("speaker.json");

    {
        // Once this block ends, a new instance built from the same options sees every change
        // without being started.
        SimulatedLoudspeaker speaker (options);
        speaker.start();
        TimeoutSerial serial (speaker.getDevicePath(), 115200);
        serial.setTimeout (boost::posix_time::seconds (2));

        for (const auto* line : { "STNMKept", "MT", "FOOT1", "STR2 Couch", "RD2" })
        {
            serial.writeString (std::string (line) + "\n");
            EXPECT_EQ (serial.readStringUntil ("\n"), "OK");
        }
        serial.writeString (UploadLine::encode (5, UploadLine::Coefficients{ 0.5f, 0, 0, 0, 0 }));
        EXPECT_EQ (serial.readStringUntil ("\n"), "ACK");
    }

    SimulatedLoudspeaker again (options);
    EXPECT_EQ (again.getName(), "Kept");
    EXPECT_EQ (again.getSlotNames()[2], "Couch");
    EXPECT_EQ (again.getActiveSlot(), 2);
    EXPECT_TRUE (again.isMuted());
    EXPECT_TRUE (again.isZizozor());
    EXPECT_EQ (again.getWorkingFilters()[5].fields[0], UploadLine::toFixedPoint (0.5));

    // A damaged or hostile file is ignored rather than trusted.
    const auto file = folder.getFile().getChildFile ("speaker.json");
    const std::vector<std::pair<const char*, std::string>> damaged{
        { "wrong member types", "{\"name\": 3, \"stored\": []}" },
        { "brackets nested deep enough to exhaust the stack", std::string (200000, '[') },
        { "an overlong sequence in the name", "{\"name\": \"\xc0\x80\"}" },
    };

    // Each damaged file must leave the defaults from options, name Desk and no active slot.
    for (const auto& [what, text] : damaged)
    {
        SCOPED_TRACE (what);
        file.replaceWithData (text.data(), text.size());
        SimulatedLoudspeaker fresh (options);
        EXPECT_EQ (fresh.getName(), "Desk");
        EXPECT_EQ (fresh.getActiveSlot(), -1);
    }

    // Saving leaves no temporary file behind and the old state readable until the new one replaces it.
    {
        SimulatedLoudspeakerState state;
        state.name = "Saved";
        // Overwrites the damaged text the last loop left in the file.
        ASSERT_TRUE (state.saveTo (file));
    }
    SimulatedLoudspeakerState loaded;
    ASSERT_TRUE (loaded.loadFrom (file));
    EXPECT_EQ (loaded.name, "Saved");
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 1);
}

namespace
{
// Answers every byte with its upper-case form until it sees 'E'.
class UpperCaseBootloader : public BootloaderHandler
{
public:
    void begin() override { ++begun; }

    // Newlines pass unchanged, so replies end where the written lines did. finished stays set from
    // the first E or e onward.
    std::string handleBytes (const std::string& bytes) override
    {
        std::string reply;
        for (const auto c : bytes)
        {
            const auto upper = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
            finished = finished || upper == 'E';
            reply += upper;
        }
        return reply;
    }

    bool isFinished() const override { return finished; }

    std::atomic<int> begun{ 0 };
    std::atomic<bool> finished{ false };
};
} // namespace

TEST_F (SimulatedLoudspeakerTest, OpenAndCloseAt1200BaudStartsTheBootloader)
{
    auto bootloader = std::make_shared<UpperCaseBootloader>();
    speaker.setBootloader (bootloader);

    // A close at the usual rate is no request.
    serial->close();
    serial->open (speaker.getDevicePath(), 115200);
    serial->close();
    EXPECT_FALSE (speaker.waitForBootloaderRequests (1, 200ms));

    // Opening at 1200 baud and then closing is the request, and begin runs once for it.
    serial->open (speaker.getDevicePath(), 1200);
    serial->close();
    ASSERT_TRUE (speaker.waitForBootloaderRequests (1, 5s));
    EXPECT_EQ (bootloader->begun, 1);

    serial->open (speaker.getDevicePath(), 57600);
    serial->writeString ("abc\n");
    EXPECT_EQ (serial->readStringUntil ("\n"), "ABC");
    serial->writeString ("e\n");
    // The e comes back as E and sets finished, which hands the port back to the line protocol.
    EXPECT_EQ (serial->readStringUntil ("\n"), "E");

    // Back to the protocol once the programmer has left.
    serial->writeString ("PRFL\n");
    EXPECT_EQ (serial->readStringUntil ("\n"), "[PRFL]");
    EXPECT_FALSE (speaker.isInBootloader());
    EXPECT_EQ (speaker.getBootloaderRequestCount(), 1);
    // Bytes handled by the bootloader are not logged as received lines.
    EXPECT_EQ (speaker.getReceivedLines(), Lines{ "PRFL" });
}

TEST (SpeakerSimProcess, ServesItsPortsAndRemovesThemOnSigterm)
{
    TestFolder folder;
    const std::string program = TRELLIS_BINARY_DIR "/bin/speaker-sim";
    const auto output = folder.pathOf ("out.txt");
    const auto state = folder.pathOf ("state.json");

    // Sends the program's stdout to out.txt and truncates it, so the ready line from an earlier
    // run cannot satisfy waitForReady.
    const auto run = [&] (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), program);
        std::vector<char*> argv;
        // argv points into arguments, a by-value copy that lives until the spawn call returns.
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        EXPECT_EQ (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy (&actions);
        return pid;
    };

    // Polls out.txt every 20 ms, for up to 10 s, for the word ready.
    const auto waitForReady = [&]
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end)
        {
            if (juce::File (output).loadFileAsString().contains ("ready"))
                return true;
            std::this_thread::sleep_for (20ms);
        }
        return false;
    };

    const auto stop = [] (pid_t pid)
    {
        kill (pid, SIGTERM);
        int status = 0;
        waitpid (pid, &status, 0);
        // Returns -1 when the process ended by a signal instead of exiting.
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    };

    // Two speakers, numbered 1 and 2, share one state file, and the version fault makes GVRSN
    // report 0E01.
    auto pid = run ({ "--dir", folder.getPath(), "--count", "2", "--state", state, "--fault", "version=0E01" });
    ASSERT_TRUE (waitForReady());

    const auto first = folder.pathOf ("tty.usbmodemSIM1");
    const auto second = folder.pathOf ("tty.usbmodemSIM2");
    const auto printed = juce::File (output).loadFileAsString();
    EXPECT_TRUE (printed.contains (first)) << printed;
    EXPECT_TRUE (printed.contains (second)) << printed;

    {
        TimeoutSerial serial (second, 115200);
        serial.setTimeout (boost::posix_time::seconds (2));
        serial.writeString ("GVRSN\nSTNMRenamed\n");
        EXPECT_EQ (serial.readStringUntil ("\n"), "[GVRSN]");
        EXPECT_EQ (serial.readStringUntil ("\n"), "0E01");
        EXPECT_EQ (serial.readStringUntil ("\n"), "OK");
    }

    // A SIGTERM stop exits with 0 and removes both links.
    EXPECT_EQ (stop (pid), 0);
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (first)));
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (second)));

    // The second loudspeaker remembers its new name in the next run.
    pid = run ({ "--dir", folder.getPath(), "--count", "2", "--state", state });
    ASSERT_TRUE (waitForReady());
    {
        TimeoutSerial serial (second, 115200);
        serial.setTimeout (boost::posix_time::seconds (2));
        serial.writeString ("GTNM\n");
        EXPECT_EQ (serial.readStringUntil ("\n"), "[GTNM]");
        EXPECT_EQ (serial.readStringUntil ("\n"), "Renamed");
    }
    EXPECT_EQ (stop (pid), 0);

    // An unknown fault ends the program by itself with status 2, so it is only waited for.
    pid = run ({ "--dir", folder.getPath(), "--fault", "nonsense" });
    int status = 0;
    waitpid (pid, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 2);
}
