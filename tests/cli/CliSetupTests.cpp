#include "sim/SimulatedLoudspeaker.h"

#include "tests/support/CliProcess.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <signal.h>
#include <vector>

// trellis-cli setup save, diff and apply as a script runs them, against
// simulated loudspeakers that this test process serves.
namespace
{
using Slots = std::array<SimulatedLoudspeakerState::Filters, 4>;

class CliSetup : public testing::Test
{
protected:
    SimulatedLoudspeaker& plug (int number, const std::string& name)
    {
        SimulatedLoudspeaker::Options options;
        options.directory = serialFolder().getFullPathName().toStdString();
        options.number = number;
        speakers.push_back (std::make_unique<SimulatedLoudspeaker> (options));
        auto& speaker = *speakers.back();
        auto state = speaker.getState();
        state.name = name;
        state.slotNames = { "Near", "Far", "Desk", "" };
        state.activeSlot = 0;
        speaker.setState (state);
        speaker.start();
        return speaker;
    }

    CliProcess::Result cli (const juce::StringArray& arguments) const { return cliProcess().run (arguments); }

    CliProcess cliProcess() const
    {
        CliProcess process;
        process.environment["TRELLIS_SERIAL_DIR"] = serialFolder().getFullPathName().toStdString();
        process.environment["HOME"] = root.pathOf ("home");
        process.environment["XDG_STATE_HOME"] = root.pathOf ("state");
        process.environment["XDG_DATA_HOME"] = root.pathOf ("data");
        return process;
    }

    void upload (const char* device, int slot, int profile, const char* channel) const
    {
        const auto result = cli ({ "upload", device, CliProcess::example ("example-profiles.json"), "--slot", juce::String (slot), "--profile", juce::String (profile), "--channel", channel });
        ASSERT_EQ (result.exitStatus, 0) << result.err;
    }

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
            if (! juce::StringArray ({ "GVRSN", "GTNM", "SCNDSP", "SCNPRM", "NM", "PRFL" }).contains (text))
                lines.add (text);
        }
        return lines;
    }

    juce::String setupFile() const { return root.getFile().getChildFile ("studio.json").getFullPathName(); }
    juce::File serialFolder() const { return root.getFile().getChildFile ("serial"); }

    void SetUp() override { ASSERT_TRUE (serialFolder().createDirectory()); }

    TestFolder root;
    std::vector<std::unique_ptr<SimulatedLoudspeaker>> speakers;
};
} // namespace

TEST_F (CliSetup, SaveFormatDiffApplyDiffRestoresEverySlotByteForByte)
{
    auto& left = plug (1, "Left");
    auto& right = plug (2, "Right");
    upload ("Left", 1, 2, "Left");
    upload ("Left", 2, 3, "Right");
    upload ("Right", 3, 2, "Right");
    ASSERT_EQ (cli ({ "switch", "Left", "2" }).exitStatus, 0);

    const auto leftBefore = storedSlots (left);
    const auto rightBefore = storedSlots (right);
    const auto leftNames = left.getSlotNames();

    const auto saved = cli ({ "setup", "save", setupFile() });
    ASSERT_EQ (saved.exitStatus, 0) << saved.err;
    EXPECT_NE (saved.out.find ("Left (" + left.getDevicePath() + "): saved; the filters of 2 of 4 slots are known"), std::string::npos) << saved.out;
    // The file holds the exact lines the loudspeaker stored.
    const auto document = juce::JSON::parse (juce::File (setupFile()));
    const auto& leftSlot2 = document["loudspeakers"][0]["slots"][1];
    EXPECT_EQ (leftSlot2["name"].toString(), "3 (192kHz)");
    ASSERT_EQ (leftSlot2["lines"].size(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (leftSlot2["lines"][k].toString(), juce::String (leftBefore[1][(size_t) k].toLine()));
    EXPECT_TRUE (document["loudspeakers"][0]["slots"][2]["lines"].isVoid());
    EXPECT_EQ ((int) document["loudspeakers"][0]["current"], 2);

    ASSERT_EQ (cli ({ "setup", "diff", setupFile() }).exitStatus, 0);
    ASSERT_EQ (cli ({ "format", "Left", "--yes" }).exitStatus, 0);
    ASSERT_EQ (cli ({ "switch", "Left", "factory" }).exitStatus, 0);
    ASSERT_NE (storedSlots (left), leftBefore);

    const auto diff = cli ({ "setup", "diff", setupFile() });
    EXPECT_EQ (diff.exitStatus, 1) << diff.err;
    const auto leftLabel = "Left (" + left.getDevicePath() + "): ";
    EXPECT_EQ (diff.out, leftLabel + "slot 1: named \"Slot 1\" here, \"2 (192kHz)\" in the file\n" + leftLabel + "slot 2: named \"Slot 2\" here, \"3 (192kHz)\" in the file\n" + leftLabel + "slot 3: named \"Slot 3\" here, \"Desk\" in the file; the file does not hold its filters, so it cannot be restored\n" + leftLabel + "slot 4: named \"Slot 4\" here, \"\" in the file; the file does not hold its filters, so it cannot be restored\n" + leftLabel + "current slot: the factory setting here, slot 2 in the file\n" + "Right (" + right.getDevicePath() + "): matches\n");

    // Without --yes: the plan, and nothing sent.
    left.clearTranscript();
    right.clearTranscript();
    const auto plan = cli ({ "setup", "apply", setupFile() });
    EXPECT_EQ (plan.exitStatus, 2);
    EXPECT_NE (plan.out.find (leftLabel + "would upload slot 2 \"3 (192kHz)\" (3 filter lines)\n"), std::string::npos) << plan.out;
    EXPECT_NE (plan.out.find (leftLabel + "would switch to slot 2\n"), std::string::npos) << plan.out;
    EXPECT_NE (plan.out.find (leftLabel + "cannot restore slot 3 \"Desk\": the file does not hold its filters; left alone\n"), std::string::npos) << plan.out;
    EXPECT_EQ (plan.out.find ("would cannot"), std::string::npos) << plan.out;
    EXPECT_EQ (plan.err, "trellis-cli: nothing was changed; add --yes to apply the plan\n");
    EXPECT_EQ (changesReceived (left), juce::StringArray());

    const auto applied = cli ({ "setup", "apply", setupFile(), "--yes" });
    EXPECT_EQ (applied.exitStatus, 1) << "slots 3 and 4 cannot be restored: " << applied.out << applied.err;
    EXPECT_NE (applied.out.find (leftLabel + "uploaded slot 1 \"2 (192kHz)\"\n"), std::string::npos) << applied.out;
    EXPECT_NE (applied.err.find (leftLabel + "cannot restore slot 3 \"Desk\": the file does not hold its filters; left alone\n"), std::string::npos) << applied.err;

    // Exactly as an upload: mute, the lines, store, names, unmute; then the switch. Nothing to Right.
    const auto sent = changesReceived (left);
    ASSERT_GE (sent.size(), 12);
    EXPECT_EQ (sent[0], "MT");
    EXPECT_EQ (sent[1], juce::String (leftBefore[0][0].toLine()));
    EXPECT_TRUE (sent.contains ("STR0 2 (192kHz)"));
    EXPECT_TRUE (sent.contains ("STR1 3 (192kHz)"));
    EXPECT_EQ (sent.joinIntoString (" ").fromLastOccurrenceOf ("STR1 3 (192kHz) ", false, false), "UMT MT RD1 UMT");
    EXPECT_EQ (changesReceived (right), juce::StringArray());

    EXPECT_EQ (storedSlots (left)[0], leftBefore[0]);
    EXPECT_EQ (storedSlots (left)[1], leftBefore[1]);
    EXPECT_EQ (storedSlots (right), rightBefore);
    EXPECT_EQ (left.getActiveSlot(), 1);

    // With the slots that cannot be restored named as they were, everything matches.
    auto state = left.getState();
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
    ASSERT_EQ (cli ({ "setup", "save", resaved, "Left" }).exitStatus, 0);
    EXPECT_TRUE (juce::JSON::parse (juce::File (resaved))["loudspeakers"][0]["slots"][0]["lines"].isVoid());

    state.stored[0] = SimulatedLoudspeakerState::passThroughFilters();
    left.setState (state);
    const auto diff = cli ({ "setup", "diff", setupFile() });
    EXPECT_EQ (diff.exitStatus, 1);
    EXPECT_EQ (diff.out, "Left (" + left.getDevicePath() + "): slot 1: named \"Live\" here, \"2 (192kHz)\" in the file\n");

    ASSERT_EQ (cli ({ "setup", "apply", setupFile(), "--yes" }).exitStatus, 0);
    EXPECT_NE (left.getStoredFilters (0), SimulatedLoudspeakerState::passThroughFilters());
    EXPECT_EQ (cli ({ "setup", "diff", setupFile() }).exitStatus, 0);
}

TEST_F (CliSetup, ALoudspeakerOfTheFileThatIsNotPluggedInIsReported)
{
    auto& left = plug (1, "Left");
    ASSERT_EQ (cli ({ "setup", "save", setupFile() }).exitStatus, 0);
    auto document = juce::JSON::parse (juce::File (setupFile()));
    auto sub = juce::JSON::parse (juce::JSON::toString (document["loudspeakers"][0]));
    sub.getDynamicObject()->setProperty ("name", "Studio Sub");
    ASSERT_NE (document["loudspeakers"].getArray(), nullptr);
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
    EXPECT_EQ (applied.exitStatus, 1);
    EXPECT_NE (applied.err.find ("Studio Sub: not plugged in\n"), std::string::npos) << applied.err;
    EXPECT_EQ (changesReceived (left), juce::StringArray());
}

TEST_F (CliSetup, UnreadableFilesAndUsageErrorsEndWithStatus2AndSendNothing)
{
    auto& left = plug (1, "Left");
    const auto file = root.getFile().getChildFile ("bad.json");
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
        file.deleteFile();
        if (c.content.isNotEmpty())
        {
            ASSERT_TRUE (file.replaceWithText (c.content));
        }
        left.clearTranscript();
        const auto result = cli (c.arguments);
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.out, "");
        EXPECT_NE (result.err.find (c.error), std::string::npos) << result.err;
        EXPECT_EQ (changesReceived (left), juce::StringArray());
    }
}

TEST_F (CliSetup, AnInterruptedApplyStopsTheTransferStoresNothingAndUnmutes)
{
    auto& left = plug (1, "Left");
    upload ("Left", 1, 2, "Left");
    upload ("Left", 2, 3, "Left");
    ASSERT_EQ (cli ({ "setup", "save", setupFile() }).exitStatus, 0);
    ASSERT_EQ (cli ({ "format", "Left", "--yes" }).exitStatus, 0);
    left.clearTranscript();

    const auto running = cliProcess().start ({ "setup", "apply", setupFile(), "--yes" });
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! changesReceived (left).joinIntoString (" ").contains ("BQD") && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    running->sendSignal (SIGINT);
    const auto result = running->finish();

    EXPECT_EQ (result.exitStatus, 130) << result.err;
    EXPECT_NE (result.err.find ("Left (" + left.getDevicePath() + "): interrupted; nothing was stored in that slot; unmuted again\n"), std::string::npos) << result.err;
    const auto sent = changesReceived (left);
    EXPECT_FALSE (sent.joinIntoString (" ").contains ("STR")) << sent.joinIntoString (" | ");
    EXPECT_FALSE (sent.contains ("RD0")) << "nothing starts after the interrupt";
    EXPECT_EQ (sent[sent.size() - 1], "UMT");
    EXPECT_FALSE (left.getState().muted);
}
