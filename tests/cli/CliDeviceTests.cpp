/*
 * Runs the trellis-cli program as a child process against simulated loudspeakers, then checks its
 * exit status, its standard output and error, its log file and the lines each loudspeaker
 * received. Each test plugs loudspeakers into a serial folder inside a fresh test folder and
 * points the child's serial directory, home and state folders there, so it sees only those ports
 * and writes its log where the test can read it. The fixture splits a loudspeaker's received lines
 * into the leading handshake queries and what followed, so most tests assert only on the command
 * traffic. Some tests start the process and signal it mid-transfer, and some hold a port open,
 * from this process or another one, to see how a busy port is reported.
 */
#include "cli/CliInterrupt.h"
#include "device/CommandProtocol.h"
#include "device/LoudspeakerOperations.h"
#include "device/UploadLine.h"
#include "profiles/SonaworksProfileReader.h"
#include "serial/PortAccessAdvice.h"
#include "serial/TimeoutSerial.h"
#include "sim/Avr109Bootloader.h"
#include "sim/SimulatedLoudspeaker.h"

#include "tests/support/CliProcess.h"
#include "tests/support/FirmwareTestFiles.h"
#include "tests/support/PortHoldingProcess.h"
#include "tests/support/SimulatedLoudspeakers.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <signal.h>
#include <thread>
#include <vector>

// trellis-cli as a script runs it, against simulated loudspeakers that this
// test process serves: what reached each loudspeaker is read from its transcript.
namespace
{
using namespace std::chrono_literals;

// The handshake's queries, in the order they go out; a command asks the version and what it needs of the rest.
const juce::StringArray handshakeQueries{ "GVRSN", "GTNM", "SCNDSP", "SCNPRM", "NM", "PRFL" };
// What most commands ask: the version, then the name their output lines show.
const juce::StringArray nameHandshake{ "GVRSN", "GTNM" };

// Fixture owning one temporary folder and the loudspeakers plugged into its serial folder. Members
// are destroyed in reverse order, so the loudspeakers go before the folder they live in.
class CliDevices : public testing::Test
{
protected:
    // Plugs in loudspeaker number `number` (linked as tty.usbmodemSIM<number>).
    SimulatedLoudspeaker& plug (int number, const std::string& name, const std::array<std::string, 4>& slots = { "Near", "Far", "Desk", "" })
    {
        // The state set here gives each loudspeaker its name, four slot names and active slot 0.
        // With the default slots the fourth name is empty, which list reads back as "", and active
        // slot 0 is reported by list as current 1.
        return speakers.plug (
            [&] (SimulatedLoudspeakerState& state)
            {
                state.name = name;
                state.slotNames = slots;
                state.activeSlot = 0;
            },
            number);
    }

    CliProcess cliProcess (bool errorOnTerminal = false) const
    {
        // Returned without being started, so a test can either run it to completion or start it
        // and send it a signal.
        CliProcess process;
        // True where the test wants standard error to act as a terminal, where upload progress is
        // a bar redrawn with "\r\x1b[K" rather than plain lines.
        process.errorOnTerminal = errorOnTerminal;
        // Confines the child to the simulated ports; without this it would look for real serial
        // devices.
        process.environment["TRELLIS_SERIAL_DIR"] = serialFolder().getFullPathName().toStdString();
        process.environment["HOME"] = root.pathOf ("home");
        // The child's log lands under this state folder, at the path that logText reads.
        process.environment["XDG_STATE_HOME"] = root.pathOf ("state");
        return process;
    }

    CliProcess::Result cli (const juce::StringArray& arguments, bool errorOnTerminal = false) const
    {
        // Blocks until the child exits and returns its exit status and both output streams.
        return cliProcess (errorOnTerminal).run (arguments);
    }

    static std::string labelOf (const SimulatedLoudspeaker& speaker)
    {
        // The "Name (port)" prefix the program puts before each per-loudspeaker line, for example
        // "Left (…/tty.usbmodemSIM1)".
        return speaker.getName() + " (" + speaker.getDevicePath() + ")";
    }

    static juce::StringArray receivedLines (const SimulatedLoudspeaker& speaker)
    {
        // Decodes each received line as UTF-8 so it compares directly with the juce strings the
        // tests expect.
        juce::StringArray lines;
        for (const auto& line : speaker.getReceivedLines())
            lines.add (juce::String::fromUTF8 (line.c_str()));
        return lines;
    }

    // The queries a loudspeaker received before anything else: the handshake.
    static juce::StringArray handshakeOf (const SimulatedLoudspeaker& speaker)
    {
        juce::StringArray queries;
        // Index into handshakeQueries just past the last match; each later query must be found at
        // or after it, which keeps the queries in order.
        int next = 0;
        for (const auto& line : receivedLines (speaker))
        {
            // Case-sensitive search from next onward. Received GVRSN, GTNM, NM, PRFL matches at
            // positions 0, 1, 4 and 5, because skipped queries are allowed. A command line such as
            // MT, or a second GVRSN, is not found and ends the handshake.
            const auto position = handshakeQueries.indexOf (line, false, next);
            if (position < 0)
                break;
            queries.add (line);
            next = position + 1;
        }
        return queries;
    }

    // The lines a loudspeaker received after its handshake (which began with the version).
    static juce::StringArray afterHandshake (const SimulatedLoudspeaker& speaker)
    {
        auto lines = receivedLines (speaker);
        const auto handshake = handshakeOf (speaker);
        // If lines were received but none was a handshake query, handshake[0] is the empty string
        // a juce StringArray returns out of range, and the expectation fails with the received
        // lines shown.
        EXPECT_TRUE (lines.isEmpty() || handshake[0] == "GVRSN") << lines.joinIntoString (" | ");
        // handshakeOf only ever counts a leading run of lines, so removing that many from the
        // front leaves exactly the command traffic.
        lines.removeRange (0, handshake.size());
        return lines;
    }

    // Reads the whole log each time; it is empty if the program has not written one yet.
    juce::String logText() const { return root.getFile().getChildFile ("state/VireoAudioTrellis/log.txt").loadFileAsString(); }

    juce::File serialFolder() const { return root.getFile().getChildFile ("serial"); }

    TestFolder root;
    // Declared after root so that root already exists when serialFolder() is called during
    // construction; in the other order this would read an unconstructed member.
    SimulatedLoudspeakers speakers{ serialFolder() };
};
} // namespace

TEST_F (CliDevices, ListJsonWithThreeLoudspeakersOneOfThemIncompatible)
{
    plug (1, "Left");
    // Version 0C00 makes this loudspeaker incompatible; the other two keep the simulator's 0D10.
    plug (2, "Old").setVersionText ("0C00");
    plug (3, "Right", { "A", "B", "C", "D" });

    const auto result = cli ({ "list", "--json" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (result.err, "");
    const auto list = CliProcess::parseJson (result.out);
    ASSERT_EQ (list.size(), 3) << result.out;

    // Entries follow plug order, which here is also port order, SIM1 to SIM3.
    EXPECT_EQ (list[0]["port"].toString(), juce::String (speakers[0]->getDevicePath()));
    EXPECT_EQ (list[0]["name"].toString(), "Left");
    EXPECT_EQ (list[0]["firmware"].toString(), "0D10");
    EXPECT_TRUE ((bool) list[0]["compatible"]);
    EXPECT_EQ (list[0]["slots"][1].toString(), "Far");
    EXPECT_EQ (list[0]["slots"][3].toString(), "");
    // One-based: the loudspeaker's active slot index 0 is listed as current 1.
    EXPECT_EQ ((int) list[0]["current"], 1);

    EXPECT_FALSE ((bool) list[1]["compatible"]);
    EXPECT_EQ (list[1]["firmware"].toString(), "0C00");
    // An incompatible loudspeaker is not asked for its current slot, so the key holds no value at
    // all.
    EXPECT_TRUE (list[1]["current"].isVoid());

    EXPECT_EQ (list[2]["slots"][3].toString(), "D");

    const auto text = cli ({ "list" });
    EXPECT_EQ (text.exitStatus, 0);
    // In text form, two spaces separate the fields, and an incompatible loudspeaker is shown under
    // a fixed label rather than its own name.
    EXPECT_NE (text.out.find (speakers[1]->getDevicePath() + "  \"Incompatible device\"  firmware \"0C00\"  incompatible firmware"), std::string::npos) << text.out;
    EXPECT_NE (text.out.find ("\"Right\"  firmware \"0D10\"  slots \"A\" \"B\" \"C\" \"D\"  current 1"), std::string::npos) << text.out;
}

TEST_F (CliDevices, SwitchAllSendsMuteSlotAndUnmuteWithThePause)
{
    for (int number = 1; number <= 3; ++number)
        plug (number, "Speaker " + std::to_string (number));

    // Slot "2" on the command line is slot index 1, so each loudspeaker should receive RD1.
    const auto result = cli ({ "switch", "all", "2" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    for (const auto& speaker : speakers)
    {
        SCOPED_TRACE (speaker->getName());
        // Mute, then select the slot, then unmute; "all" sends this same sequence to each of the
        // three loudspeakers.
        EXPECT_EQ (afterHandshake (*speaker), juce::StringArray ({ "MT", "RD1", "UMT" }));
        const auto transcript = speaker->getTranscript();
        ASSERT_GE (transcript.size(), 2u);
        // The last two lines are RD1 and UMT, and the gap between them must be at least half a
        // second, so the loudspeaker stays muted while it changes slot.
        EXPECT_GE (transcript.back().time - transcript[transcript.size() - 2].time, 500ms);
        EXPECT_EQ (speaker->getActiveSlot(), 1);
        EXPECT_NE (result.out.find (speaker->getName() + " (" + speaker->getDevicePath() + "): switched to slot 2"), std::string::npos) << result.out;
    }

    // The window's log has it too.
    const auto log = logText();
    EXPECT_TRUE (log.contains ("trellis-cli")) << log;
    // The log entry uses the zero-based index, 1 for slot 2.
    EXPECT_TRUE (log.contains ("switch_profile(1)")) << log;
}

TEST_F (CliDevices, UploadOfTheExampleProfile)
{
    auto& speaker = plug (1, "Desk");
    const auto read = SonaworksProfileReader::readFile (CliProcess::example ("example-profiles.json"));
    // "--profile 2" is one-based, so it is profiles[1]; "--channel Left" is taken here as channel
    // 0 of that profile's first configuration, whose filters and gain make up the expected lines.
    const auto& left = *read.profiles[1]->configurations[0]->channels[0];

    const auto result = cli ({ "upload", "Desk", CliProcess::example ("example-profiles.bin"), "--slot", "3", "--profile", "2", "--channel", "Left" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    juce::StringArray expected{ "MT" };
    for (int k = 0; k < left.biquads.size(); ++k)
        expected.add (juce::String (UploadLine::encode ((uint32_t) k, *left.biquads[k], left.balance_gain)).trimEnd());
    // "--slot 3" stores into index 2 under the profile's name, then asks for the slot names again
    // and unmutes.
    expected.addArray ({ "STR2 2 (192kHz)", "NM", "UMT" });
    EXPECT_EQ (afterHandshake (speaker), expected);
    EXPECT_EQ (speaker.getSlotNames()[2], "2 (192kHz)");
    EXPECT_FALSE (speaker.isMuted());
    EXPECT_NE (result.out.find ("Desk (" + speaker.getDevicePath() + "): Sound profile upload completed successfully."), std::string::npos) << result.out;
    // Not a terminal: progress comes as plain lines.
    EXPECT_NE (result.err.find ("Desk: upload 100%\n"), std::string::npos) << result.err;
    // Without a terminal there is no carriage return at all, so the output can be read line by
    // line.
    EXPECT_EQ (result.err.find ('\r'), std::string::npos);
}

TEST_F (CliDevices, ProgressIsABarRedrawnInPlaceOnATerminal)
{
    plug (1, "Left");
    auto& right = plug (2, "Right");

    // The final true makes standard error a terminal for the child.
    const auto result = cli ({ "upload", "Left", "Right", CliProcess::example ("example-profiles.json"), "--slot", "2", "--profile", "2", "--channel", "Right" }, true);
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    // One line of bars, both loudspeakers side by side, redrawn until both are full; then a line break.
    const juce::String text (result.err);
    EXPECT_TRUE (text.startsWith ("\r\x1b[K")) << text;
    // Each redraw starts with a carriage return and erase-to-end-of-line, then both bars in plug
    // order.
    EXPECT_TRUE (text.contains ("\r\x1b[KLeft upload [")) << text;
    EXPECT_TRUE (text.contains ("] 50%  Right upload [")) << text;
    EXPECT_TRUE (text.contains ("#] 100%  Right upload [#")) << text;
    EXPECT_TRUE (text.endsWith ("#] 100%\n")) << text;
    // The only newline is the final character: every redraw before it overwrote the same line.
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1) << text;
    // "--slot 2" becomes STR1, the same as for the left loudspeaker.
    EXPECT_TRUE (afterHandshake (right).contains ("STR1 2 (192kHz)"));
}

TEST_F (CliDevices, MeasurementModeGoesOneLoudspeakerAfterAnotherAndBack)
{
    auto& first = plug (1, "Left");
    auto& second = plug (2, "Right");
    auto state = second.getState();
    // The second loudspeaker starts on slot index 2, so leaving measurement mode must restore RD2
    // for it and RD0 for the first.
    state.activeSlot = 2;
    second.setState (state);

    const auto on = cli ({ "measurement", "all", "on" });
    ASSERT_EQ (on.exitStatus, 0) << on.err;
    for (auto* speaker : { &first, &second })
    {
        const auto sent = afterHandshake (*speaker);
        // 22 lines: MT, one pass-through line for each of 20 sections (0 to 19), then UMT.
        ASSERT_EQ (sent.size(), 22) << sent.joinIntoString (" | ");
        EXPECT_EQ (sent[0], "MT");
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ (sent[k + 1], juce::String (UploadLine::passThrough ((uint32_t) k)).trimEnd());
        EXPECT_EQ (sent[21], "UMT");
    }
    // The second loudspeaker's transfer starts only after the first one's has ended.
    EXPECT_GE (second.getTranscript()[(size_t) handshakeOf (second).size()].time, first.getTranscript().back().time);
    EXPECT_NE (on.out.find ("Switching to measurement mode completed successfully."), std::string::npos) << on.out;

    // Cleared so that the off run's lines are all that afterHandshake sees.
    first.clearTranscript();
    second.clearTranscript();
    const auto off = cli ({ "measurement", "all", "off" });
    ASSERT_EQ (off.exitStatus, 0) << off.err;
    EXPECT_EQ (afterHandshake (first), juce::StringArray ({ "MT", "RD0", "UMT" }));
    EXPECT_EQ (afterHandshake (second), juce::StringArray ({ "MT", "RD2", "UMT" }));
}

TEST_F (CliDevices, UploadThatGetsNakOnSectionOneStoresNothingAndStaysMuted)
{
    auto& failing = plug (1, "Left");
    // The simulator answers the filter line for section 1 with NAK and the other sections
    // normally.
    failing.setNakOnSection (1);
    auto& fine = plug (2, "Right");

    const auto result = cli ({ "upload", "all", CliProcess::example ("example-profiles.json"), "--slot", "1", "--profile", "3", "--channel", "Right" });
    // Exit status 1 if any loudspeaker failed, even though the other one succeeded.
    EXPECT_EQ (result.exitStatus, 1);

    const auto sent = afterHandshake (failing);
    EXPECT_EQ (sent.size(), 3) << sent.joinIntoString (" | "); // MT and sections 0 and 1
    EXPECT_EQ (sent[0], "MT");
    // After a NAK the program neither stores nor unmutes: the loudspeaker stays muted and slot 1
    // (index 0) keeps its old name.
    EXPECT_TRUE (failing.isMuted());
    EXPECT_EQ (failing.getSlotNames()[0], "Near");
    EXPECT_NE (result.err.find ("Left (" + failing.getDevicePath() + "): Sound profile upload failed: NAK"), std::string::npos) << result.err;

    // The other loudspeaker is not held up by the failure.
    EXPECT_TRUE (afterHandshake (fine).contains ("STR0 3 (192kHz)"));
    // Standard output carries only a short "failed" verdict for the loudspeaker; the reason is on
    // standard error.
    EXPECT_NE (result.out.find ("Left (" + failing.getDevicePath() + "): failed"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("Right (" + fine.getDevicePath() + "): Sound profile upload completed successfully."), std::string::npos) << result.out;
}

TEST_F (CliDevices, ErrorReplyFailsTheCommandAndSaysWhatIsLeftMuted)
{
    // One fault per case; leftMuted says whether the failing step leaves the loudspeaker muted,
    // which is also what the error output must say.
    struct Case
    {
        const char* fault; // as speaker-sim takes it
        juce::StringArray arguments;
        std::string error; // after "Left (port): "
        bool leftMuted;
    };
    const auto profiles = CliProcess::example ("example-profiles.json");
    // Commands that mute first and then fail on a later step (switch, zizozor, the unmute after an
    // upload) leave the loudspeaker muted; a failed mute, store or format leaves it unmuted.
    const Case cases[] = {
        { "error=UMT", { "unmute" }, "Unmuting DSP failed with error: [ERROR]", true },
        { "error=RD", { "switch", "2" }, "Switching profile failed with error: [ERROR]", true },
        { "error=STR", { "store", "3", "Couch" }, "Storing profile failed with error: [ERROR]", false },
        { "error=FOOT", { "zizozor", "on" }, "Switchingto Zizozor Mode failed with error: [ERROR]", true },
        { "error=MT", { "mute" }, "Muting DSP failed with error: [ERROR]", false },
        { "error=FRMT", { "format", "--yes" }, "Formatting failed with error: [ERROR]", false },
        { "error=UMT", { "upload", profiles, "--slot", "1", "--profile", "3", "--channel", "Right" }, "Unmuting DSP failed with error: [ERROR]", true },
    };

    auto& speaker = plug (1, "Left");
    const auto label = "Left (" + speaker.getDevicePath() + ")";
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.fault + (" " + test.arguments.joinIntoString (" ").toStdString()));
        speaker.clearFaults();
        auto state = speaker.getState();
        // Only the unmute case starts muted, so the other cases begin from an unmuted loudspeaker
        // and isMuted later reflects what the command left behind.
        state.muted = test.arguments[0] == "unmute"; // something to unmute
        speaker.setState (state);
        SimulatedLoudspeakerFaults faults;
        // The fault is read from the same "error=<command>" text the simulator takes; if it cannot
        // be parsed the test stops here.
        ASSERT_TRUE (faults.apply (test.fault));
        speaker.setFaults (faults);

        auto arguments = test.arguments;
        // Puts the port right after the command name, so each case addresses the loudspeaker by
        // path.
        arguments.insert (1, speaker.getDevicePath());
        const auto result = cli (arguments);

        EXPECT_EQ (result.exitStatus, 1);
        // One message a line; the one that says the loudspeaker is left muted names it itself.
        const auto said = label + ": " + test.error + "\n" + (test.leftMuted ? label + " is left muted.\n" : std::string());
        EXPECT_NE (result.err.find (said), std::string::npos) << result.err;
        // The notice must appear exactly when the case expects the loudspeaker to be left muted.
        EXPECT_EQ (result.err.find ("is left muted") != std::string::npos, test.leftMuted) << result.err;
        EXPECT_EQ (result.out.find ("successfully"), std::string::npos) << result.out;
        EXPECT_EQ (speaker.isMuted(), test.leftMuted);
    }
    speaker.clearFaults();
}

TEST_F (CliDevices, FormatWhoseNamesCannotBeReadBackSaysSoAndFails)
{
    // Unplugged once the names are asked for after the format: "GVRSN", "GTNM", "FRMT", "NM".
    auto& speaker = plug (1, "Left");
    // Counting the handshake, the fourth line received is the names query, so the simulator
    // unplugs right after reading it.
    speaker.setUnplugAfterLines (4);

    const auto result = cli ({ "format", speaker.getDevicePath(), "--yes" });

    EXPECT_EQ (result.exitStatus, 1);
    const auto label = "Left (" + speaker.getDevicePath() + ")";
    // The format itself succeeded and says so on standard output, yet the exit status is 1 because
    // the names could not be read back afterwards.
    EXPECT_EQ (result.out, label + ": Format complete. Please reboot the loudspeaker.\n");
    // rfind at position 0 checks that standard error begins with this text.
    EXPECT_EQ (result.err.rfind (label + ": Getting profile names failed with error: ", 0), 0u) << result.err;
    // Format asks only for the version and name before FRMT, then NM to read the names back.
    EXPECT_EQ (afterHandshake (speaker), juce::StringArray ({ "FRMT", "NM" }));
}

TEST_F (CliDevices, FirmwareWithTheExamplePackageThroughTheRealAvrdude)
{
    // Needs the avrdude program at this exact path; otherwise the test is skipped.
    if (! juce::File ("/usr/bin/avrdude").existsAsFile())
        GTEST_SKIP() << "Debian's avrdude is not installed";

    auto& speaker = plug (1, "Desk");
    // Shared with the loudspeaker so that the test can read the flash the bootloader was given
    // after the update.
    const auto bootloader = std::make_shared<Avr109Bootloader>();
    speaker.setBootloader (bootloader);

    // The serial number has spaces around it and the update still succeeds.
    const auto result = cli ({ "firmware", speaker.getDevicePath(), CliProcess::example ("firmware/calix2-example.fw"), "--serial", " calix2-sim1 " });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    // The first update goes through the bootloader exactly once.
    EXPECT_EQ (speaker.getBootloaderRequestCount(), 1);

    juce::ZipFile package (juce::File (CliProcess::example ("firmware/calix2-example.fw")));
    const auto* entry = package.getEntry ("calix2-blink.hex");
    ASSERT_NE (entry, nullptr);
    std::unique_ptr<juce::InputStream> stream (package.createStreamForEntry (*entry));
    const auto flash = bootloader->getFlash();
    // Every address and byte in the package's Intel HEX image must match what the bootloader holds
    // in its flash.
    for (const auto& [address, byte] : FirmwareTestFiles::parseIntelHex (stream->readEntireStreamAsString()))
        ASSERT_EQ (flash[address], byte) << address;

    const auto label = "Desk (" + speaker.getDevicePath() + ")";
    EXPECT_NE (result.out.find (label + ": Firmware update successful."), std::string::npos) << result.out;
    EXPECT_NE (result.out.find (label + ": back with firmware 0D10"), std::string::npos) << result.out;

    // For a script: one object saying the same, avrdude's progress on standard error.
    const auto requestsBefore = speaker.getBootloaderRequestCount();
    // The same update again, this time with a JSON result on standard output.
    const auto json = cli ({ "firmware", speaker.getDevicePath(), CliProcess::example ("firmware/calix2-example.fw"), "--serial", "calix2-sim1", "--json" });
    ASSERT_EQ (json.exitStatus, 0) << json.err;
    const auto outcome = CliProcess::parseJson (json.out);
    EXPECT_TRUE ((bool) outcome["ok"]) << json.out;
    EXPECT_EQ (outcome["name"].toString(), "Desk");
    EXPECT_TRUE (outcome["message"].toString().startsWith ("Firmware update successful.")) << json.out;
    EXPECT_TRUE (outcome["message"].toString().endsWith ("\nback with firmware 0D10")) << json.out;
    // The loudspeaker went through its bootloader again (how often the simulator
    // sees the 1200-baud reset of a second update is up to the timing of its polling).
    EXPECT_GT (speaker.getBootloaderRequestCount(), requestsBefore);

    // A serial number the package does not list: the window's text, and the loudspeaker is not touched.
    speaker.clearTranscript();
    // Addressed by name, which needs the loudspeaker's name, yet the checks below expect no line
    // to reach it once the serial number is refused.
    const auto refused = cli ({ "firmware", "Desk", CliProcess::example ("firmware/calix2-example.fw"), "--serial", "CALIX2-OTHER" });
    EXPECT_EQ (refused.exitStatus, 1);
    EXPECT_NE (refused.err.find ("Your device is not supported by this update file (invalid serial number)."), std::string::npos) << refused.err;
    EXPECT_TRUE (speaker.getReceivedLines().empty());
}

TEST_F (CliDevices, PortHeldByAnotherProgramIsInUseAndGetsNothing)
{
    auto& held = plug (1, "Left");
    auto& free = plug (2, "Right");
    // Opened by this test process and kept open until the test ends, so the child finds the port
    // busy.
    TimeoutSerial other (held.getDevicePath(), 115200);

    const auto result = cli ({ "mute", held.getDevicePath(), free.getDevicePath() });
    EXPECT_EQ (result.exitStatus, 1);
    EXPECT_NE (result.err.find (held.getDevicePath() + ": Opening device failed with error: "), std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("in use"), std::string::npos) << result.err;
    // The held loudspeaker gets nothing, while the free one is still muted: one failed port does
    // not stop the others.
    EXPECT_TRUE (held.getReceivedLines().empty());
    EXPECT_EQ (afterHandshake (free), juce::StringArray ({ "MT" }));
}

TEST_F (CliDevices, PortInUseIsOneMessageALineNamingTheTrellisWindowWhenItHoldsThePort)
{
    auto& speaker = plug (1, "Left");
    const auto port = speaker.getDevicePath();
    const auto opening = port + ": Opening device failed with error: open: " + port + " is in use by another program";
    // Every case must fail with nothing on standard output; the error lines are split after
    // trimming the final newline.
    const auto errorLines = [] (const CliProcess::Result& result)
    {
        EXPECT_EQ (result.exitStatus, 1);
        EXPECT_EQ (result.out, "");
        return juce::StringArray::fromLines (juce::String (result.err).trimEnd());
    };

    {
        // Held by another program (this test): the window's advice, which names the usual holders.
        const TimeoutSerial other (port, 115200);
        const auto lines = errorLines (cli ({ "mute", port }));
        // Exactly two lines: the opening error, then the advice, each prefixed by the port.
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], juce::String (opening));
        EXPECT_TRUE (lines[1].startsWith (port + ": The loudspeaker port " + port + " is in use by another program")) << lines[1];
        EXPECT_TRUE (lines[1].contains ("ModemManager")) << lines[1];
    }
    {
        // Held by the Trellis window: said plainly, with its process id, in place of the usual holders.
        const PortHoldingProcess window (port, "trellis");
        ASSERT_GT (window.getId(), 0);
        const auto lines = errorLines (cli ({ "mute", port }));
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], juce::String (opening));
        // The advice must match the text of forPortHeldByTrellisWindow for this port and process
        // id.
        EXPECT_EQ (lines[1], juce::String (port + ": ") + PortAccessAdvice::forPortHeldByTrellisWindow (port, window.getId()));
        EXPECT_TRUE (lines[1].contains ("The Trellis window (process " + juce::String (window.getId()) + ") holds")) << lines[1];
        EXPECT_FALSE (lines[1].contains ("ModemManager")) << lines[1];
    }
    // Neither kind of holder let any line through to the loudspeaker.
    EXPECT_TRUE (speaker.getReceivedLines().empty());
}

TEST_F (CliDevices, NamesThatMatchNoneOrTwoAreUsageErrorsAndNothingIsChanged)
{
    auto& first = plug (1, "Desk");
    // Two loudspeakers with the same name, so the name "Desk" is ambiguous.
    auto& second = plug (2, "Desk");

    struct Case
    {
        juce::StringArray arguments;
        std::string expected;
    };
    const Case cases[] = {
        { { "mute", "Desk" }, "trellis-cli: 'Desk' names 2 loudspeakers: " + first.getDevicePath() + " and " + second.getDevicePath() + "; give the port instead" },
        { { "switch", "Far", "factory" }, "trellis-cli: no loudspeaker is named 'Far' (found: 'Desk', 'Desk')" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        first.clearTranscript();
        second.clearTranscript();
        const auto result = cli (c.arguments);
        // Exit status 2 marks a usage error, unlike the 1 of a failed device operation.
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_NE (result.err.find (c.expected), std::string::npos) << result.err;
        // Resolving the names needs each loudspeaker's handshake, but nothing may follow it once
        // the name fails to match.
        EXPECT_TRUE (afterHandshake (first).isEmpty());
        EXPECT_TRUE (afterHandshake (second).isEmpty());
    }
}

TEST_F (CliDevices, InterruptStopsTheTransferAtALineAndLeavesTheLoudspeakerUnmutedWhenItCan)
{
    const auto upload = juce::StringArray{ "upload", "Desk", CliProcess::example ("example-profiles.json"), "--slot", "3", "--profile", "2", "--channel", "Left" };
    const auto measurement = juce::StringArray{ "measurement", "Desk", "on" };
    struct Case
    {
        juce::StringArray arguments;
        int signalNumber;
        bool unmuteAnswered;
        int exitStatus;
        // The per-loudspeaker report expected on standard error and in the log.
        std::string state;
    };
    // The exit status is 128 plus the signal number: 130 for SIGINT, 143 for SIGTERM.
    const Case cases[] = {
        { upload, SIGINT, true, 130, "upload interrupted; nothing was stored, slot 3 keeps what it had; unmuted again, with partly changed filters until it switches slot or restarts" },
        { measurement, SIGTERM, true, 143, "measurement mode interrupted; unmuted again, with partly pass-through filters until it switches slot or restarts" },
        { upload, SIGTERM, false, 143, "upload interrupted; nothing was stored, slot 3 keeps what it had; Unmuting DSP failed with error: Timeout expired; the loudspeaker is left muted" },
    };

    auto& speaker = plug (1, "Desk");
    // Each reply comes 150 ms late, so the transfer is still running when the signal arrives.
    speaker.setReplyLatency (150);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ") + " " + CliInterrupt::nameOf (c.signalNumber));
        speaker.clearTranscript();
        // In the last case UMT gets no reply, so the unmute after the interruption times out and
        // the loudspeaker stays muted.
        speaker.setSilentCommand ("UMT", ! c.unmuteAnswered);

        const auto running = cliProcess().start (c.arguments);
        // "MT" and two sections have reached the loudspeaker.
        ASSERT_TRUE (speaker.waitForLines (nameHandshake.size() + 3, 30s));
        running->sendSignal (c.signalNumber);
        const auto result = running->finish();

        EXPECT_EQ (result.exitStatus, c.exitStatus) << result.err;
        EXPECT_NE (result.err.find (("trellis-cli: interrupted by " + CliInterrupt::nameOf (c.signalNumber) + "; stopping after the line in progress").toStdString()), std::string::npos) << result.err;
        EXPECT_NE (result.err.find (labelOf (speaker) + ": " + c.state + "\n"), std::string::npos) << result.err;
        // The same report text goes to the log.
        EXPECT_TRUE (logText().contains (c.state)) << logText();

        // Stopped before the last section, nothing stored, and "UMT" last.
        const auto sent = afterHandshake (speaker);
        EXPECT_EQ (sent[0], "MT");
        EXPECT_EQ (sent[sent.size() - 1], "UMT") << sent.joinIntoString (" | ");
        // A complete transfer would send more than this: the upload's filter lines, STR, NM and
        // UMT, or measurement's 22 lines; fewer lines show that it stopped early.
        EXPECT_LT (sent.size(), c.arguments[0] == "upload" ? 8 : 22) << sent.joinIntoString (" | ");
        for (const auto& line : sent)
            EXPECT_FALSE (line.startsWith ("STR")) << line;
        // Slot 3 (index 2) still has its original name, so nothing was stored.
        EXPECT_EQ (speaker.getSlotNames()[2], "Desk");
        EXPECT_EQ (speaker.isMuted(), ! c.unmuteAnswered);
    }
}

TEST_F (CliDevices, InterruptedAgainEndsAtOnce)
{
    auto& speaker = plug (1, "Desk");
    // The first section gets no reply: the transfer waits for it while both signals come.
    speaker.setSilentOnSection (0);
    const auto running = cliProcess().start ({ "upload", "Desk", CliProcess::example ("example-profiles.json"), "--slot", "1", "--profile", "2", "--channel", "Left" });
    // Two name queries, MT and the section-0 line that never gets an answer.
    ASSERT_TRUE (speaker.waitForLines (nameHandshake.size() + 2, 30s));
    running->sendSignal (SIGINT);
    // The second comes once the first has been taken (the log says so).
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polls the log every 20 ms for at most 30 s, so the second SIGINT comes only after the first
    // has been handled.
    while (! logText().contains ("interrupted by SIGINT") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (20ms);
    running->sendSignal (SIGINT);
    const auto result = running->finish();

    EXPECT_EQ (result.exitStatus, 130) << result.err;
    EXPECT_NE (result.err.find ("trellis-cli: interrupted again by SIGINT; ending at once, the loudspeakers are left as they are"), std::string::npos) << result.err;
    const auto sent = afterHandshake (speaker);
    // Only MT and the unanswered filter line: after the second signal no UMT is sent, and the
    // loudspeaker stays muted.
    ASSERT_EQ (sent.size(), 2) << sent.joinIntoString (" | ");
    EXPECT_EQ (sent[0], "MT");
    EXPECT_TRUE (sent[1].startsWith ("BQD")) << sent[1];
    EXPECT_TRUE (speaker.isMuted());
}

TEST_F (CliDevices, APathToNothingIsAUsageErrorAndNoLoudspeakerIsAsked)
{
    auto& first = plug (1, "Desk");
    auto& second = plug (2, "Near");
    // A port name in the serial folder that no loudspeaker was plugged under.
    const auto missing = serialFolder().getChildFile ("tty.usbmodemSIM9").getFullPathName();
    const auto dangling = root.getFile().getChildFile ("unplugged");
    // Makes a link at dangling that points to missing, which never exists, so dangling is a link
    // to nothing.
    ASSERT_TRUE (juce::File (missing).createSymbolicLink (dangling, true));

    struct Case
    {
        juce::StringArray arguments;
        juce::String path;
    };
    // Includes relative and nonexistent paths named together with real loudspeakers, which must
    // then receive nothing either.
    const Case cases[] = {
        { { "mute", missing }, missing },
        { { "info", dangling.getFullPathName() }, dangling.getFullPathName() },
        { { "switch", "Desk", "nowhere/ttyACM0", "2" }, "nowhere/ttyACM0" },
        { { "upload", "Near", missing, CliProcess::example ("example-profiles.json"), "--slot", "1", "--profile", "2", "--channel", "Left" }, missing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = cli (c.arguments);
        EXPECT_EQ (result.exitStatus, 2);
        // Each path is reported as it was written on the command line.
        EXPECT_NE (result.err.find (("trellis-cli: no loudspeaker port " + c.path + " (it does not exist)").toStdString()), std::string::npos) << result.err;
        EXPECT_EQ (result.out, "");
        // The bad path is rejected before any loudspeaker is opened, even those that were named
        // correctly.
        EXPECT_TRUE (first.getReceivedLines().empty());
        EXPECT_TRUE (second.getReceivedLines().empty());
    }
}

TEST_F (CliDevices, EveryJsonOutputIsOneDocument)
{
    auto& left = plug (1, "Left");
    auto& right = plug (2, "Right");
    auto& held = plug (3, "Held");

    // count: the array's length, or -1 for one object
    struct Case
    {
        juce::StringArray arguments;
        int exitStatus;
        int count;
    };
    // Each command is run in turn, so its changes to the loudspeakers carry on into the cases
    // after it.
    const Case cases[] = {
        { { "list", "--json" }, 0, 3 },
        { { "info", "all", "--json" }, 0, 3 },
        { { "info", "Left", "--json" }, 0, -1 },
        { { "info", left.getDevicePath(), "--json" }, 0, -1 },
        { { "profiles", CliProcess::example ("example-profiles.json"), "--json" }, 0, 3 },
        { { "mute", "Left", "--json" }, 0, -1 },
        { { "unmute", "all", "--json" }, 0, 3 },
        { { "switch", "Left", right.getDevicePath(), "2", "--json" }, 0, 2 },
        { { "store", "Left", "2", "Far", "--json" }, 0, -1 },
        { { "rename", "Right", "Right", "--json" }, 0, -1 },
        { { "rename-slot", "Left", "4", "Spare", "--json" }, 0, -1 },
        { { "zizozor", "all", "on", "--json" }, 0, 3 },
        { { "upload", "Left", CliProcess::example ("example-profiles.json"), "--slot", "1", "--profile", "2", "--channel", "Left", "--json" }, 0, -1 },
        { { "measurement", "Right", "on", "--json" }, 0, -1 },
        { { "measurement", "Right", "off", "--json" }, 0, -1 },
        { { "format", "Held", "--yes", "--json" }, 0, -1 },
    };
    // An action's document says of each loudspeaker its port, name, whether it worked and what was said.
    const auto checkOutcome = [] (const juce::var& outcome, bool ok)
    {
        juce::StringArray keys;
        if (auto* object = outcome.getDynamicObject())
            for (const auto& property : object->getProperties())
                keys.add (property.name.toString());
        EXPECT_EQ (keys, juce::StringArray ({ "port", "name", "ok", "message" }));
        EXPECT_TRUE (outcome["port"].toString().contains ("tty.usbmodemSIM")) << outcome["port"].toString();
        EXPECT_EQ ((bool) outcome["ok"], ok);
        EXPECT_TRUE (outcome["message"].toString().isNotEmpty());
    };
    // The counts and the per-loudspeaker object shape are checked here; list, info and profiles
    // have their own shape, so only their count is checked.
    const auto check = [&checkOutcome] (const Case& c, const CliProcess::Result& result)
    {
        EXPECT_EQ (result.exitStatus, c.exitStatus) << result.err;
        const auto value = CliProcess::parseJson (result.out);
        if (c.count < 0)
            EXPECT_TRUE (value.isObject()) << result.out;
        else
            EXPECT_EQ (value.isArray() ? value.size() : -1, c.count) << result.out;

        if (juce::StringArray ({ "list", "info", "profiles" }).contains (c.arguments[0]))
            return;
        if (c.count < 0)
            checkOutcome (value, c.exitStatus == 0);
        else if (c.exitStatus == 0)
            for (const auto& outcome : *value.getArray())
                checkOutcome (outcome, true);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        check (c, cli (c.arguments));
    }
    // rename-slot 4 writes to index 3.
    EXPECT_EQ (left.getSlotNames()[3], "Spare");
    // switch ... 2 on the right loudspeaker left it at index 1.
    EXPECT_EQ (right.getActiveSlot(), 1);

    // The outcome of one action in its keys' values; the progress of the upload stayed on standard error.
    const auto upload = cli ({ "upload", "Left", CliProcess::example ("example-profiles.json"), "--slot", "1", "--profile", "2", "--channel", "Left", "--json" });
    const auto uploaded = CliProcess::parseJson (upload.out);
    EXPECT_EQ (uploaded["port"].toString(), juce::String (left.getDevicePath()));
    EXPECT_EQ (uploaded["name"].toString(), "Left");
    EXPECT_EQ (uploaded["message"].toString(), "Sound profile upload completed successfully.");
    // Even with --json, the upload progress still goes to standard error, so standard output
    // parses as one document.
    EXPECT_NE (upload.err.find ("Left: upload 100%"), std::string::npos) << upload.err;

    // One loudspeaker held by another program: the others, still one document; the held one is not ok.
    TimeoutSerial other (held.getDevicePath(), 115200);
    // list and info leave the held loudspeaker out of their arrays (2 entries), while mute all
    // reports all three; every case exits with 1.
    for (const auto& c : { Case{ { "list", "--json" }, 1, 2 }, Case{ { "info", "all", "--json" }, 1, 2 }, Case{ { "mute", "all", "--json" }, 1, 3 }, Case{ { "mute", held.getDevicePath(), "--json" }, 1, -1 } })
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ") + " with one port in use");
        const auto result = cli (c.arguments);
        check (c, result);
        EXPECT_NE (result.err.find ("in use"), std::string::npos) << result.err;
    }

    const auto muted = CliProcess::parseJson (cli ({ "mute", "all", "--json" }).out);
    ASSERT_EQ (muted.size(), 3);
    for (const auto& outcome : *muted.getArray())
    {
        const bool isHeld = outcome["port"].toString() == juce::String (held.getDevicePath());
        EXPECT_EQ ((bool) outcome["ok"], ! isHeld) << outcome["port"].toString();
        // The held loudspeaker never answered a handshake, so its outcome has no name value, while
        // each of the others has one.
        EXPECT_EQ (outcome["name"].isVoid(), isHeld) << "the held one has not told its name";
        EXPECT_EQ (outcome["message"].toString().contains ("in use"), isHeld) << outcome["message"].toString();
    }
}

TEST_F (CliDevices, DoctorJsonIsOneDocumentOfEveryCheckAndItsExitStatusSaysTheSame)
{
    plug (1, "Left");
    plug (2, "Right");

    const auto result = cli ({ "doctor", "--json" });
    const auto report = CliProcess::parseJson (result.out);
    ASSERT_TRUE (report.isObject()) << result.out;
    // The exit status must agree with the report's overall ok: 0 when ok, otherwise 1.
    EXPECT_EQ (result.exitStatus, (bool) report["ok"] ? 0 : 1) << result.out;

    const auto* checks = report["checks"].getArray();
    ASSERT_NE (checks, nullptr);
    juce::StringArray portsChecked;
    for (const auto& check : *checks)
    {
        EXPECT_TRUE (check["check"].toString().isNotEmpty());
        EXPECT_TRUE (check["result"].toString().isNotEmpty());
        EXPECT_TRUE (check["ok"].isBool());
        // advice is optional, but if it is present it must not be empty.
        EXPECT_TRUE (check["advice"].isVoid() || check["advice"].toString().isNotEmpty());
        // Collects the ports named by port-access checks; the list must match the plugged
        // loudspeakers in plug order.
        if (check["check"] == juce::var ("port access"))
            portsChecked.add (check["port"].toString());
    }
    juce::StringArray ports;
    for (const auto& speaker : speakers)
        ports.add (speaker->getDevicePath());
    EXPECT_EQ (portsChecked, ports);
    // Simulated ports have no USB ids, so the report has no udevRule value.
    EXPECT_TRUE (report["udevRule"].isVoid()) << "simulated loudspeakers have no USB ids";

    // The text report says the same.
    const auto text = cli ({ "doctor" });
    EXPECT_EQ (text.exitStatus, result.exitStatus);
    for (const auto& check : *checks)
        EXPECT_NE (text.out.find (check["result"].toString().toStdString()), std::string::npos) << text.out;
}

TEST_F (CliDevices, EveryCommandAsksOnlyTheQueriesItNeeds)
{
    auto& desk = plug (1, "Desk");
    auto& other = plug (2, "Other");
    auto& old = plug (3, "Old");
    old.setVersionText ("0C00");
    const auto deskPath = juce::String (desk.getDevicePath());
    const auto profiles = CliProcess::example ("example-profiles.json");

    // The queries a loudspeaker received, and the first line after them ("" for none).
    struct Sent
    {
        juce::StringArray queries;
        // Left default-constructed as "", which matches what a juce StringArray returns when asked
        // past its end.
        juce::String next;
    };
    const Sent untouched{};
    const Sent version{ { "GVRSN" }, {} };
    const Sent nameOnly{ nameHandshake, {} };
    const Sent everything{ handshakeQueries, {} };
    struct Case
    {
        juce::StringArray arguments;
        int exitStatus;
        Sent desk, other, old;
    };
    // By port, only the addressed loudspeaker is touched; by name, the others are asked only for
    // what the match needs, and the incompatible one only for its version. Rename by port skips
    // the name query; store, rename-slot and list also ask for the slot names; measurement off
    // asks for the current profile it returns to.
    const Case cases[] = {
        { { "list" }, 0, { { "GVRSN", "GTNM", "NM", "PRFL" }, {} }, { { "GVRSN", "GTNM", "NM", "PRFL" }, {} }, version },
        { { "info", deskPath }, 0, everything, untouched, untouched },
        { { "info", "Desk" }, 0, everything, nameOnly, version },
        { { "switch", deskPath, "2" }, 0, { nameHandshake, "MT" }, untouched, untouched },
        { { "store", deskPath, "2", "Studio" }, 0, { { "GVRSN", "GTNM", "NM" }, "STR1 Studio" }, untouched, untouched },
        { { "rename", deskPath, "Desk" }, 0, { { "GVRSN" }, "STNMDesk" }, untouched, untouched },
        { { "rename", "Desk", "Desk" }, 0, { nameHandshake, "STNMDesk" }, nameOnly, version },
        { { "rename-slot", deskPath, "3", "Mid" }, 0, { { "GVRSN", "GTNM", "NM" }, "STR2 Mid" }, untouched, untouched },
        { { "format", deskPath, "--yes" }, 0, { nameHandshake, "FRMT" }, untouched, untouched },
        { { "mute", deskPath }, 0, { nameHandshake, "MT" }, untouched, untouched },
        { { "unmute", deskPath }, 0, { nameHandshake, "UMT" }, untouched, untouched },
        { { "zizozor", deskPath, "on" }, 0, { nameHandshake, "MT" }, untouched, untouched },
        { { "upload", deskPath, profiles, "--slot", "2", "--profile", "2", "--channel", "Left" }, 0, { nameHandshake, "MT" }, untouched, untouched },
        { { "measurement", deskPath, "on" }, 0, { nameHandshake, "MT" }, untouched, untouched },
        { { "measurement", deskPath, "off" }, 0, { { "GVRSN", "GTNM", "PRFL" }, "MT" }, untouched, untouched },
        { { "mute", "Desk" }, 0, { nameHandshake, "MT" }, nameOnly, version },
        { { "mute", "all" }, 1, { nameHandshake, "MT" }, { nameHandshake, "MT" }, version },
        { { "mute", juce::String (old.getDevicePath()) }, 1, untouched, untouched, version },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        // Cleared so that each case sees only its own traffic.
        for (auto* speaker : { &desk, &other, &old })
            speaker->clearTranscript();
        // The log's length before this run, so that only this run's entries are checked.
        const auto logBefore = logText().length();

        const auto result = cli (c.arguments);
        EXPECT_EQ (result.exitStatus, c.exitStatus) << result.err;

        for (const auto& [speaker, sent] : { std::pair{ &desk, c.desk }, std::pair{ &other, c.other }, std::pair{ &old, c.old } })
        {
            SCOPED_TRACE (speaker->getName());
            const auto lines = receivedLines (*speaker);
            EXPECT_EQ (handshakeOf (*speaker), sent.queries) << lines.joinIntoString (" | ");
            // Reading past the end gives "", which is what a Sent with no next line expects.
            EXPECT_EQ (lines[sent.queries.size()], sent.next) << lines.joinIntoString (" | ");
        }

        // The window's pauses between the queries. The loudspeaker notes a line
        // when it has read it, which may be a little after it was sent; a
        // missing pause would be a whole step short.
        const auto transcript = desk.getTranscript();
        for (size_t i = 1; i < (size_t) c.desk.queries.size() && i < transcript.size(); ++i)
        {
            // Each gap must be at least the pause due after the previous query plus half a
            // handshake step. The half allows for the loudspeaker reading the line a little late;
            // a pause that was left out would fall short by a whole step.
            const auto pause = CommandProtocol::queryPauseMs (transcript[i - 1].text) + LoudspeakerOperations::handshakeStepPauseMs / 2;
            EXPECT_GE (transcript[i].time - transcript[i - 1].time, std::chrono::milliseconds (pause)) << transcript[i].text;
        }

        // The log shows which queries ran.
        const auto log = logText().substring (logBefore);
        // Each log entry must appear exactly when the matching query was sent to the desk
        // loudspeaker.
        EXPECT_EQ (log.contains ("Request name\n"), c.desk.queries.contains ("GTNM")) << log;
        EXPECT_EQ (log.contains ("Request dsp\n"), c.desk.queries.contains ("SCNDSP")) << log;
        EXPECT_EQ (log.contains ("request_current_profile()\n"), c.desk.queries.contains ("PRFL")) << log;
    }

    // Each output line names the loudspeaker, also where its name was not asked.
    const auto muted = cli ({ "mute", deskPath });
    // The mute by port asked only the version and name, yet its line still carries the label.
    EXPECT_NE (muted.out.find (labelOf (desk) + ": muted"), std::string::npos) << muted.out;
    const auto renamed = cli ({ "rename", deskPath, "Studio" });
    // rename by port never asked the old name; its line carries the new name, "Studio".
    EXPECT_NE (renamed.out.find ("Studio (" + desk.getDevicePath() + "): renamed to \"Studio\""), std::string::npos) << renamed.out;
}
