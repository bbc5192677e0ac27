/*
 * Fixture and tests that run the command-line program as a child process and check what it does to
 * simulated loudspeakers and what it prints. The fixture plugs loudspeakers that have fixed slot
 * names. Through the environment it gives the program their serial folder and private home, state
 * and data folders. It can read back each loudspeaker's stored filters, names and active slot,
 * along with the state-changing commands it received. Most tests upload profiles, save a setup
 * file, change loudspeakers directly or through the program, and then compare exit statuses,
 * output text or JSON documents, and the exact commands that were sent.
 */
#include "serial/TimeoutSerial.h"
#include "tests/support/CliProcess.h"
#include "tests/support/SimulatedLoudspeakers.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <signal.h>

// trellis-cli setup save, diff and apply as a script runs them, against
// simulated loudspeakers that this test process serves.
namespace
{
using Slots = std::array<SimulatedLoudspeakerState::Filters, 4>;

class CliSetup : public testing::Test
{
protected:
    // Plugs in a simulated loudspeaker under this number, with the given name, slot names Near,
    // Far, Desk and an empty one, and slot index 0 active.
    SimulatedLoudspeaker& plug (int number, const std::string& name)
    {
        return speakers.plug (
            [&name] (SimulatedLoudspeakerState& state)
            {
                state.name = name;
                state.slotNames = { "Near", "Far", "Desk", "" };
                state.activeSlot = 0;
            },
            number);
    }

    // Each call runs a new child process with the environment set up in cliProcess.
    CliProcess::Result cli (const juce::StringArray& arguments) const { return cliProcess().run (arguments); }

    // TRELLIS_SERIAL_DIR sends the program to the folder of simulated ports. HOME and the XDG
    // folders are placed under the test folder, so the program reads and writes state there.
    CliProcess cliProcess() const
    {
        CliProcess process;
        process.environment["TRELLIS_SERIAL_DIR"] = serialFolder().getFullPathName().toStdString();
        process.environment["HOME"] = root.pathOf ("home");
        process.environment["XDG_STATE_HOME"] = root.pathOf ("state");
        process.environment["XDG_DATA_HOME"] = root.pathOf ("data");
        return process;
    }

    // Uploads one profile and channel from the example file into a slot; slot and profile are
    // 1-based, as typed on the command line. The ASSERT returns only from this helper, so the
    // calling test goes on after a failure.
    void upload (const char* device, int slot, int profile, const char* channel) const
    {
        const auto result = cli ({ "upload", device, CliProcess::example ("example-profiles.json"), "--slot", juce::String (slot), "--profile", juce::String (profile), "--channel", channel });
        ASSERT_EQ (result.exitStatus, 0) << result.err;
    }

    // Snapshot of the filters stored in the four slots, indexed 0 to 3, so that two states can be
    // compared whole.
    static Slots storedSlots (const SimulatedLoudspeaker& speaker)
    {
        Slots slots;
        for (int k = 0; k < 4; ++k)
            slots[(size_t) k] = speaker.getStoredFilters (k);
        return slots;
    }

    // The commands a loudspeaker received that change something (not the queries).
    static juce::StringArray changesReceived (const SimulatedLoudspeaker& speaker)
    {
        juce::StringArray lines;
        for (const auto& line : speaker.getReceivedLines())
        {
            const auto text = juce::String (line);
            // contains compares whole lines, so only commands that are exactly one of these words
            // are dropped.
            if (! juce::StringArray ({ "GVRSN", "GTNM", "SCNDSP", "SCNPRM", "NM", "PRFL" }).contains (text))
                lines.add (text);
        }
        return lines;
    }

    juce::String setupFile() const { return root.getFile().getChildFile ("studio.json").getFullPathName(); }
    juce::File serialFolder() const { return root.getFile().getChildFile ("serial"); }

    TestFolder root;
    // Declared after root because members are initialised in declaration order, so root already
    // exists when serialFolder() is called here.
    SimulatedLoudspeakers speakers{ serialFolder() };
};
} // namespace

TEST_F (CliSetup, SaveFormatDiffApplyDiffRestoresEverySlotByteForByte)
{
    auto& left = plug (1, "Left");
    auto& right = plug (2, "Right");
    // Left gets profile 2 in slot 1 and profile 3 in slot 2; Right gets profile 2's Right channel
    // in slot 3.
    upload ("Left", 1, 2, "Left");
    upload ("Left", 2, 3, "Right");
    upload ("Right", 3, 2, "Right");
    // Left's current slot becomes slot 2 on the command line, which is index 1 on the loudspeaker.
    ASSERT_EQ (cli ({ "switch", "Left", "2" }).exitStatus, 0);

    const auto leftBefore = storedSlots (left);
    const auto rightBefore = storedSlots (right);
    const auto leftNames = left.getSlotNames();

    const auto saved = cli ({ "setup", "save", setupFile() });
    ASSERT_EQ (saved.exitStatus, 0) << saved.err;
    // Left had two uploads, so the save reports that two of its four slots have known filters.
    EXPECT_NE (saved.out.find ("Left (" + left.getDevicePath() + "): saved; the filters of 2 of 4 slots are known"), std::string::npos) << saved.out;
    // The file holds the exact lines the loudspeaker stored.
    const auto document = juce::JSON::parse (juce::File (setupFile()));
    // Index 1 of the file's slots is slot 2, which holds profile 3's upload and carries its name.
    const auto& leftSlot2 = document["loudspeakers"][0]["slots"][1];
    EXPECT_EQ (leftSlot2["name"].toString(), "3 (192kHz)");
    ASSERT_EQ (leftSlot2["lines"].size(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (leftSlot2["lines"][k].toString(), juce::String (leftBefore[1][(size_t) k].toLine()));
    // Slot 3 was never uploaded, so the file holds its name without lines.
    EXPECT_TRUE (document["loudspeakers"][0]["slots"][2]["lines"].isVoid());
    // The file stores the current slot 1-based: 2 here, while the loudspeaker holds index 1.
    EXPECT_EQ ((int) document["loudspeakers"][0]["current"], 2);

    // Straight after saving, diff finds nothing different and exits 0.
    ASSERT_EQ (cli ({ "setup", "diff", setupFile() }).exitStatus, 0);
    ASSERT_EQ (cli ({ "format", "Left", "--yes" }).exitStatus, 0);
    ASSERT_EQ (cli ({ "switch", "Left", "factory" }).exitStatus, 0);
    // Formatting and then switching to factory leaves Left different from the file in every slot
    // and in its current slot.
    ASSERT_NE (storedSlots (left), leftBefore);

    const auto diff = cli ({ "setup", "diff", setupFile() });
    // Diff exits 1 when anything differs.
    EXPECT_EQ (diff.exitStatus, 1) << diff.err;
    const auto leftLabel = "Left (" + left.getDevicePath() + "): ";
    // The whole output is compared: one line for each difference, all of Left's lines in slot
    // order before its current slot, then a "matches" line for Right.
    EXPECT_EQ (diff.out, leftLabel + "slot 1: named \"Slot 1\" here, \"2 (192kHz)\" in the file\n" + leftLabel + "slot 2: named \"Slot 2\" here, \"3 (192kHz)\" in the file\n" + leftLabel + "slot 3: named \"Slot 3\" here, \"Desk\" in the file; the file does not hold its filters, so it cannot be restored\n" + leftLabel + "slot 4: named \"Slot 4\" here, \"\" in the file; the file does not hold its filters, so it cannot be restored\n" + leftLabel + "current slot: the factory setting here, slot 2 in the file\n" + "Right (" + right.getDevicePath() + "): matches\n");

    // Without --yes: the plan, and nothing sent.
    left.clearTranscript();
    right.clearTranscript();
    const auto plan = cli ({ "setup", "apply", setupFile() });
    // Without --yes, apply prints the plan and ends with status 2.
    EXPECT_EQ (plan.exitStatus, 2);
    EXPECT_NE (plan.out.find (leftLabel + "would upload slot 2 \"3 (192kHz)\" (3 filter lines)\n"), std::string::npos) << plan.out;
    EXPECT_NE (plan.out.find (leftLabel + "would switch to slot 2\n"), std::string::npos) << plan.out;
    EXPECT_NE (plan.out.find (leftLabel + "cannot restore slot 3 \"Desk\": the file does not hold its filters; left alone\n"), std::string::npos) << plan.out;
    // Only the actions take "would"; a slot that cannot be restored is stated without it.
    EXPECT_EQ (plan.out.find ("would cannot"), std::string::npos) << plan.out;
    EXPECT_EQ (plan.err, "trellis-cli: nothing was changed; add --yes to apply the plan\n");
    EXPECT_EQ (changesReceived (left), juce::StringArray());

    const auto applied = cli ({ "setup", "apply", setupFile(), "--yes" });
    // Status 1 because slots 3 and 4 stay different. Completed uploads go to standard output and
    // the refusal goes to standard error.
    EXPECT_EQ (applied.exitStatus, 1) << "slots 3 and 4 cannot be restored: " << applied.out << applied.err;
    EXPECT_NE (applied.out.find (leftLabel + "uploaded slot 1 \"2 (192kHz)\"\n"), std::string::npos) << applied.out;
    EXPECT_NE (applied.err.find (leftLabel + "cannot restore slot 3 \"Desk\": the file does not hold its filters; left alone\n"), std::string::npos) << applied.err;

    // Exactly as an upload: mute, the lines, store, names, unmute; then the switch. Nothing to Right.
    const auto sent = changesReceived (left);
    // A lower bound only; the exact count depends on how many filter lines each profile has.
    ASSERT_GE (sent.size(), 12);
    EXPECT_EQ (sent[0], "MT");
    // The first filter line sent is the first stored line of slot 1 from before the format.
    EXPECT_EQ (sent[1], juce::String (leftBefore[0][0].toLine()));
    EXPECT_TRUE (sent.contains ("STR0 2 (192kHz)"));
    EXPECT_TRUE (sent.contains ("STR1 3 (192kHz)"));
    // Everything after the second store must be exactly these four commands.
    EXPECT_EQ (sent.joinIntoString (" ").fromLastOccurrenceOf ("STR1 3 (192kHz) ", false, false), "UMT MT RD1 UMT");
    EXPECT_EQ (changesReceived (right), juce::StringArray());

    EXPECT_EQ (storedSlots (left)[0], leftBefore[0]);
    EXPECT_EQ (storedSlots (left)[1], leftBefore[1]);
    EXPECT_EQ (storedSlots (right), rightBefore);
    // The file's current slot 2 is index 1 on the loudspeaker.
    EXPECT_EQ (left.getActiveSlot(), 1);

    // With the slots that cannot be restored named as they were, everything matches.
    auto state = left.getState();
    // Slots 3 and 4 get back the names they had when the file was saved, so the loudspeaker now
    // matches the file completely.
    state.slotNames[2] = leftNames[2];
    state.slotNames[3] = leftNames[3];
    left.setState (state);
    left.clearTranscript();
    const auto again = cli ({ "setup", "apply", setupFile(), "--yes" });
    EXPECT_EQ (again.exitStatus, 0) << again.out << again.err;
    EXPECT_EQ (changesReceived (left), juce::StringArray()) << "nothing is sent to a loudspeaker that matches";
    EXPECT_EQ (cli ({ "setup", "diff", setupFile() }).exitStatus, 0);
}

TEST_F (CliSetup, ASlotRenamedElsewhereIsUnknownAndIsUploadedAgain)
{
    auto& left = plug (1, "Left");
    upload ("Left", 1, 2, "Left");
    ASSERT_EQ (cli ({ "setup", "save", setupFile() }).exitStatus, 0);

    // Another program renames slot 1 and stores other filters into it.
    auto state = left.getState();
    state.slotNames[0] = "Live";
    left.setState (state);
    const auto resaved = root.getFile().getChildFile ("renamed.json").getFullPathName();
    // Saving again reads the loudspeaker afresh: with slot 1 renamed, its lines are not written to
    // the new file.
    ASSERT_EQ (cli ({ "setup", "save", resaved, "Left" }).exitStatus, 0);
    EXPECT_TRUE (juce::JSON::parse (juce::File (resaved))["loudspeakers"][0]["slots"][0]["lines"].isVoid());

    // Slot 1's filters now differ as well, yet diff reports only the name, which is what marks the
    // slot as changed.
    state.stored[0] = SimulatedLoudspeakerState::passThroughFilters();
    left.setState (state);
    const auto diff = cli ({ "setup", "diff", setupFile() });
    EXPECT_EQ (diff.exitStatus, 1);
    EXPECT_EQ (diff.out, "Left (" + left.getDevicePath() + "): slot 1: named \"Live\" here, \"2 (192kHz)\" in the file\n");

    // Apply uploads slot 1 again from the first file and exits 0 because nothing else differs.
    ASSERT_EQ (cli ({ "setup", "apply", setupFile(), "--yes" }).exitStatus, 0);
    // After apply, slot 1 no longer holds the pass-through filters set above.
    EXPECT_NE (left.getStoredFilters (0), SimulatedLoudspeakerState::passThroughFilters());
    EXPECT_EQ (cli ({ "setup", "diff", setupFile() }).exitStatus, 0);
}

TEST_F (CliSetup, ALoudspeakerOfTheFileThatIsNotPluggedInIsReported)
{
    auto& left = plug (1, "Left");
    ASSERT_EQ (cli ({ "setup", "save", setupFile() }).exitStatus, 0);
    auto document = juce::JSON::parse (juce::File (setupFile()));
    // A separate copy of Left's entry, made by writing it out and parsing it back, so renaming it
    // leaves the original entry unchanged.
    auto sub = juce::JSON::parse (juce::JSON::toString (document["loudspeakers"][0]));
    sub.getDynamicObject()->setProperty ("name", "Studio Sub");
    ASSERT_NE (document["loudspeakers"].getArray(), nullptr);
    // getArray gives the array held inside document, so adding to it changes document itself.
    document["loudspeakers"].getArray()->add (sub);
    ASSERT_TRUE (juce::File (setupFile()).replaceWithText (juce::JSON::toString (document)));

    const auto diff = cli ({ "setup", "diff", setupFile(), "--json" });
    EXPECT_EQ (diff.exitStatus, 1);
    const auto json = CliProcess::parseJson (diff.out);
    EXPECT_FALSE ((bool) json["matches"]);
    EXPECT_TRUE ((bool) json["loudspeakers"][0]["matches"]);
    EXPECT_EQ (json["loudspeakers"][1]["name"].toString(), "Studio Sub");
    EXPECT_FALSE ((bool) json["loudspeakers"][1]["present"]);
    EXPECT_EQ (json["loudspeakers"][1]["differences"][0].toString(), "not plugged in");

    left.clearTranscript();
    const auto applied = cli ({ "setup", "apply", setupFile(), "--yes" });
    // The missing loudspeaker makes apply exit 1; Left, which matches, is sent nothing.
    EXPECT_EQ (applied.exitStatus, 1);
    EXPECT_NE (applied.err.find ("Studio Sub: not plugged in\n"), std::string::npos) << applied.err;
    EXPECT_EQ (changesReceived (left), juce::StringArray());
}

TEST_F (CliSetup, UnreadableFilesAndUsageErrorsEndWithStatus2AndSendNothing)
{
    auto& left = plug (1, "Left");
    const auto file = root.getFile().getChildFile ("bad.json");
    // Each case holds the arguments, the file content and a fragment of the expected error.
    const struct
    {
        juce::StringArray arguments;
        juce::String content; // empty: no such file
        std::string error;
    } cases[]{
        { { "setup", "diff", file.getFullPathName() }, {}, ": no such file" },
        { { "setup", "apply", file.getFullPathName(), "--yes" }, "{\"format\": \"vireo-trellis-setup\", \"version\": 1, \"loudspeakers\": [{\"name\": \"Left\"}]}", "loudspeaker \"Left\": \"slots\" is not a list of four slots" },
        { { "setup", "diff", file.getFullPathName() }, juce::String::repeatedString ("[", 5000), "not one JSON document" },
        { { "setup", "frob", file.getFullPathName() }, {}, "setup is followed by save, diff or apply, not 'frob'" },
        { { "setup", "diff" }, {}, "setup takes save|diff|apply and a FILE, and some are missing" },
        { { "setup", "diff", file.getFullPathName(), "--yes" }, "{}", "--yes goes with setup apply" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        // The file is deleted first, so a case with empty content runs with no file at all.
        file.deleteFile();
        // Only written when there is content, so the cases with empty content find no file.
        if (c.content.isNotEmpty())
        {
            ASSERT_TRUE (file.replaceWithText (c.content));
        }
        left.clearTranscript();
        const auto result = cli (c.arguments);
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.out, "");
        EXPECT_NE (result.err.find (c.error), std::string::npos) << result.err;
        // In no case does the loudspeaker receive a state-changing command.
        EXPECT_EQ (changesReceived (left), juce::StringArray());
    }
}

TEST_F (CliSetup, AnInterruptedApplyStopsTheTransferStoresNothingAndUnmutes)
{
    auto& left = plug (1, "Left");
    upload ("Left", 1, 2, "Left");
    upload ("Left", 2, 3, "Left");
    ASSERT_EQ (cli ({ "setup", "save", setupFile() }).exitStatus, 0);
    // The format leaves the stored filters different from the file, so apply has uploads to make.
    ASSERT_EQ (cli ({ "format", "Left", "--yes" }).exitStatus, 0);

    // With --json, what happened is also in the one document on standard output.
    for (const auto json : { false, true })
    {
        SCOPED_TRACE (json ? "--json" : "text");
        left.clearTranscript();
        juce::StringArray arguments ("setup", "apply", setupFile(), "--yes");
        if (json)
            arguments.add ("--json");
        // start returns while the program is still running, so the test can signal it in the
        // middle of the transfer.
        const auto running = cliProcess().start (arguments);
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        // Polls every 10 ms until a received command contains BQD, for at most 60 s.
        while (! changesReceived (left).joinIntoString (" ").contains ("BQD") && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);
        // The same signal that Ctrl-C sends in a terminal.
        running->sendSignal (SIGINT);
        const auto result = running->finish();

        const std::string interruptedText = "interrupted; nothing was stored in that slot; unmuted again";
        // 130 is 128 plus SIGINT's number 2, the shell's status for a process ended by that
        // signal.
        EXPECT_EQ (result.exitStatus, 130) << result.err;
        EXPECT_NE (result.err.find ("Left (" + left.getDevicePath() + "): " + interruptedText + "\n"), std::string::npos) << result.err;
        const auto sent = changesReceived (left);
        // No received command contains STR.
        EXPECT_FALSE (sent.joinIntoString (" ").contains ("STR")) << sent.joinIntoString (" | ");
        EXPECT_FALSE (sent.contains ("RD0")) << "nothing starts after the interrupt";
        // The last received command is UMT, and the loudspeaker's state is unmuted.
        EXPECT_EQ (sent[sent.size() - 1], "UMT");
        EXPECT_FALSE (left.getState().muted);
        if (json)
        {
            const auto outcomes = CliProcess::parseJson (result.out);
            // Even after an interrupt, standard output holds one parseable document with one
            // outcome.
            ASSERT_EQ (outcomes.size(), 1) << result.out;
            EXPECT_EQ (outcomes[0]["port"].toString(), juce::String (left.getDevicePath()));
            EXPECT_FALSE ((bool) outcomes[0]["ok"]);
            EXPECT_TRUE (outcomes[0]["message"].toString().startsWith (juce::String (interruptedText + "\n"))) << result.out;
        }
    }
}

TEST_F (CliSetup, EveryJsonOutputIsOneDocumentWithTheOutcome)
{
    auto& left = plug (1, "Left");
    auto& right = plug (2, "Right");
    upload ("Left", 1, 2, "Left");
    // Changes both loudspeakers without the program: Left's slot 1 gets a new name, and Right's
    // active slot becomes index 2, which is slot 3.
    const auto changedElsewhere = [&left, &right]
    {
        SimulatedLoudspeakers::change (left, [] (auto& state)
                                       { state.slotNames[0] = "Live"; });
        SimulatedLoudspeakers::change (right, [] (auto& state)
                                       { state.activeSlot = 2; });
    };
    const auto file = setupFile();
    const auto rightOnly = root.getFile().getChildFile ("right.json").getFullPathName();

    // The diff document once both loudspeakers match the file; each plan says there is nothing to
    // do.
    const juce::String matching = R"json({"matches": true, "loudspeakers": [
        {"name": "Left", "port": "$L", "present": true, "matches": true, "differences": [], "plan": ["nothing to do"]},
        {"name": "Right", "port": "$R", "present": true, "matches": true, "differences": [], "plan": ["nothing to do"]}]})json";
    // Left must upload slot 1 again and switch to it; Right only switches back from slot 3 to slot
    // 1.
    const juce::String differing = R"json({"matches": false, "loudspeakers": [
        {"name": "Left", "port": "$L", "present": true, "matches": false,
         "differences": ["slot 1: named \"Live\" here, \"2 (192kHz)\" in the file"],
         "plan": ["upload slot 1 \"2 (192kHz)\" (6 filter lines)", "switch to slot 1"]},
        {"name": "Right", "port": "$R", "present": true, "matches": false,
         "differences": ["current slot: slot 3 here, slot 1 in the file"],
         "plan": ["switch to slot 1"]}]})json";

    // expected: the whole document, $L and $R standing for the loudspeakers' ports
    struct Case
    {
        std::function<void()> before;
        juce::StringArray arguments;
        int exitStatus;
        juce::String expected;
    };
    // The cases run in order and share the loudspeakers and the file, so each depends on the state
    // left by the cases before it. Only the fifth case runs changedElsewhere; the two applies
    // after it start from that changed state.
    const Case cases[] = {
        { {}, { "setup", "save", file, "--json" }, 0, R"json([
            {"port": "$L", "name": "Left", "ok": true, "message": "saved; the filters of 1 of 4 slots are known"},
            {"port": "$R", "name": "Right", "ok": true, "message": "saved; the filters of 0 of 4 slots are known"}])json" },
        { {}, { "setup", "save", rightOnly, "Right", "--json" }, 0, R"json([
            {"port": "$R", "name": "Right", "ok": true, "message": "saved; the filters of 0 of 4 slots are known"}])json" },
        { {}, { "setup", "diff", file, "--json" }, 0, matching },
        { {}, { "setup", "apply", file, "--yes", "--json" }, 0, R"json([
            {"port": "$L", "name": "Left", "ok": true, "message": "matches"},
            {"port": "$R", "name": "Right", "ok": true, "message": "matches"}])json" },
        { changedElsewhere, { "setup", "diff", file, "--json" }, 1, differing },
        // Without --yes: the plan, and nothing changed.
        { {}, { "setup", "apply", file, "--json" }, 2, differing },
        // What was done, then how it stands.
        { {}, { "setup", "apply", file, "--yes", "--json" }, 0, R"json([
            {"port": "$L", "name": "Left", "ok": true, "message": "uploaded slot 1 \"2 (192kHz)\"\nswitched to slot 1\nmatches"},
            {"port": "$R", "name": "Right", "ok": true, "message": "switched to slot 1\nmatches"}])json" },
        { {}, { "setup", "diff", file, "--json" }, 0, matching },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        if (c.before)
            c.before();
        const auto result = cli (c.arguments);
        EXPECT_EQ (result.exitStatus, c.exitStatus) << result.err;
        const auto document = CliProcess::parseJson (result.out);
        // The ports are put into the expected text before parsing, so whole documents are
        // compared.
        const auto expected = juce::JSON::parse (c.expected.replace ("$L", left.getDevicePath()).replace ("$R", right.getDevicePath()));
        ASSERT_FALSE (expected.isVoid()) << c.expected;
        // Both sides are written with the same JUCE writer on one line, so the spacing of the raw
        // texts does not matter, while values and member order do.
        EXPECT_EQ (juce::JSON::toString (document, true), juce::JSON::toString (expected, true)) << result.out;
    }
    // The last apply has restored Left's slot 1 name and Right's active slot.
    EXPECT_EQ (left.getSlotNames()[0], "2 (192kHz)");
    EXPECT_EQ (right.getActiveSlot(), 0);

    // A loudspeaker that cannot be read is in the document too, not only on standard error.
    const TimeoutSerial other (right.getDevicePath(), 115200);
    // Saving with no device named tries both loudspeakers: Left succeeds and Right fails, so the
    // status is 1.
    const auto held = cli ({ "setup", "save", rightOnly, "--json" });
    EXPECT_EQ (held.exitStatus, 1);
    const auto outcomes = CliProcess::parseJson (held.out);
    ASSERT_EQ (outcomes.size(), 2) << held.out;
    EXPECT_TRUE ((bool) outcomes[0]["ok"]);
    EXPECT_EQ (outcomes[1]["port"].toString(), juce::String (right.getDevicePath()));
    // The name is void because Right could not be asked for its name.
    EXPECT_TRUE (outcomes[1]["name"].isVoid()) << "it has not told its name: " << held.out;
    EXPECT_FALSE ((bool) outcomes[1]["ok"]);
    EXPECT_TRUE (outcomes[1]["message"].toString().contains ("in use")) << held.out;
    EXPECT_NE (held.err.find ("in use"), std::string::npos) << held.err;
}
