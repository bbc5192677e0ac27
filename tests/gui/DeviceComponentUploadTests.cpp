/*
 * Drives the upload button of one connected row against a simulated loudspeaker, with the file
 * chooser, the chooser dialog and the progress task answered by scripts. A full upload is expected
 * to send MT, one line per filter section, the STR line with the slot's name, NM and then UMT, and
 * to rename the row's box entry. Other tests cut that path at each dialog, at a refused or silent
 * reply, at an unusable choice, or at a channel whose coefficients cannot be sent. They then check
 * what each case leaves stored, muted and reported. The fixture's reset restores the loudspeaker
 * and the shared row between cases.
 */
#include "tests/gui/DeviceComponentTestSupport.h"

#include "device/UploadLine.h"
#include "device/UploadRecord.h"
#include "gui/SoundProfileComponent.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFolder.h"
#include "tests/support/gui/RowControls.h"
#include "tests/support/gui/ScriptedDialogs.h"

namespace
{
// Resolves a file under the source tree's examples folder; the file need not exist, which the
// missing.json case relies on.
juce::File example (const char* name)
{
    return juce::File (TRELLIS_SOURCE_DIR).getChildFile ("resources/examples").getChildFile (name);
}

const juce::StringArray slotNames{ "Near", "Mid", "Far", "Desk" };
// Item ids are the slot index plus two, with id 1 for the factory entry: id 4 is index 2, "Far".
const juce::StringArray boxBefore{ "1:Factory EQ", "2:Near", "3:Mid", "4:Far", "5:Desk" };

// Answers the chooser dialog like a user: picks the profile (its channels
// arrive with the selection), then the channel, and presses OK. A name given
// here replaces the profile's text in the box, as a file could never spell it.
ScriptedDialogs::DialogScript choose (int profileId, int channelId, const juce::String& name = {})
{
    // The script runs on the chooser's content component, presses OK and answers 1 as the dialog
    // result.
    return [=] (juce::Component& content)
    {
        auto& chooser = dynamic_cast<SoundProfileComponent&> (content);
        auto& profiles = chooser.getProfileBox();

        // Id 0 leaves the profile box untouched; an id absent from the box, such as 9, is added
        // first so that it can be selected.
        if (profileId != 0)
        {
            if (profiles.indexOfItemId (profileId) < 0)
                profiles.addItem (juce::String (profileId) + " (192kHz)", profileId);
            // Synchronous notification lets the chooser fill its channel box before a channel is
            // picked.
            profiles.setSelectedId (profileId, juce::sendNotificationSync);
        }
        if (name.isNotEmpty())
        {
            profiles.changeItemText (profileId, name);
            // Selecting the same id again makes the box show the changed text without notifying
            // the chooser a second time.
            profiles.setSelectedId (profileId, juce::dontSendNotification);
        }
        // Channel id 0 leaves the channel box as the profile selection filled it.
        if (channelId != 0)
            chooser.getChannelBox().setSelectedId (channelId, juce::dontSendNotification);

        chooser.buttonClicked (&chooser.getOkButton());
        return 1;
    };
}

ScriptedDialogs::DialogScript pressCancel()
{
    // Returning 0 without pressing OK answers the dialog as cancelled.
    return [] (juce::Component&)
    { return 0; };
}
} // namespace

// One loudspeaker and one connected row for every upload: a connection costs
// the handshake's pauses. Each test starts with slot 3 (item id 4) selected,
// the slot names and the loudspeaker's state as at the start, and no faults.
class DeviceComponentUpload : public SharedRowSuite<DeviceComponentUpload>
{
protected:
    // Names and the active slot are set before connecting, so the handshake reads them.
    static void SetUpTestSuite()
    {
        speaker = std::make_unique<Speaker>();
        speaker->setSlotNames ({ "Near", "Mid", "Far", "Desk" });
        speaker->setActiveSlot (2);

        connectRow();
    }

    void SetUp() override
    {
        // If the suite's connection failed, row is null and every test stops here.
        ASSERT_NE (row, nullptr);
        row->addListener (&listener);
        reset();
    }

    void TearDown() override
    {
        // Messages the test still has queued are delivered while the listener is attached; faults
        // are then cleared for the next test.
        ScriptedDialogs::pumpMessages (100);
        row->removeListener (&listener);
        speaker->clearFaults();
    }

    // The loudspeaker, the row and the records as at the start of a test.
    void reset()
    {
        speaker->clearFaults();
        // Unmuting goes through the row so that its own mute state matches the loudspeaker's;
        // settle waits for that command to end.
        if (row->isMuted())
        {
            ScriptedDialogs quiet;
            row->setMuted (false);
            ASSERT_TRUE (settle (*row));
        }
        // The rest is written straight into the simulation, which resets the slot names and makes
        // every stored filter pass-through.
        auto state = speaker->device().getState();
        state.slotNames = { "Near", "Mid", "Far", "Desk" };
        state.muted = false;
        state.working = SimulatedLoudspeakerState::passThroughFilters();
        state.stored.fill (SimulatedLoudspeakerState::passThroughFilters());
        speaker->device().setState (state);

        // The row shows the loudspeaker as read afresh.
        renewSession (*row);
        {
            // A second handshake on the same row, with its dialogs absorbed, rereads what was just
            // written.
            ScriptedDialogs quiet;
            ASSERT_TRUE (connectAndWait (*row));
        }
        // A failed ASSERT here only returns from reset; the calling test carries on.
        ASSERT_EQ (entriesOf (profileBoxOf (*row)), boxBefore);
        // Item id 4 selects slot index 2 without telling the row.
        profileBoxOf (*row).setSelectedId (4, juce::dontSendNotification);

        // Records are cleared last, so the lines and calls that reset's handshake caused don't
        // count in the test.
        speaker->clearTranscript();
        list->enablementChanges.clear();
        listener.calls.clear();
    }

    juce::StringArray sent() const
    {
        // Each received line as text, in the order the loudspeaker got them.
        juce::StringArray lines;
        for (const auto& line : speaker->transcript())
            lines.add (juce::String::fromUTF8 (line.text.c_str()));
        return lines;
    }

    // The section lines of a channel of the row's last read file, without line feeds.
    juce::StringArray sectionLines (int profileId, int channelId) const
    {
        // Ids are one-based: profile 2, channel 1 reads profilesRead[1] and channels[0] of its
        // first configuration, taken from the last file the row read.
        const auto& channel = *row->getProfilesRead()[profileId - 1]->configurations.getFirst()->channels[channelId - 1];
        juce::StringArray lines;
        for (int k = 0; k < channel.biquads.size(); ++k)
            lines.add (juce::String (UploadLine::encode ((uint32_t) k, *channel.biquads[k], channel.balance_gain)).trimEnd());
        return lines;
    }

    // What every way out short of storing leaves: the slot names, the box and
    // its selection as they were, and the list never disabled.
    void expectNothingStored (const ScriptedDialogs& dialogs) const
    {
        EXPECT_EQ (entriesOf (profileBoxOf (*row)), boxBefore);
        EXPECT_EQ (profileBoxOf (*row).getSelectedId(), 4);
        EXPECT_EQ (slotNamesOf (*row), slotNames);
        EXPECT_EQ (speaker->device().getSlotNames()[2], "Far");
        EXPECT_EQ (speaker->device().getStoredFilters (2), SimulatedLoudspeakerState::passThroughFilters());
        // Neither a name read-back (NM) nor an unmute (UMT) may have gone out.
        EXPECT_FALSE (sent().contains ("NM"));
        EXPECT_FALSE (sent().contains ("UMT"));
        // An empty record means the list was never disabled or re-enabled.
        EXPECT_TRUE (list->enablementChanges.empty());
        EXPECT_FALSE (dialogs.hasMessage ("Upload", "Sound profile upload completed successfully."));
    }

    RecordingListener listener;
};

TEST_F (DeviceComponentUpload, Slot2ExampleStoresUnderTheProfileNameAndUnmutes)
{
    // Both example formats must give the same result; reset runs for each file because the row is
    // shared.
    for (const auto* file : { "example-profiles.json", "example-profiles.bin" })
    {
        SCOPED_TRACE (file);
        reset();
        ScriptedDialogs dialogs;
        LogCapture log;
        dialogs.fileAnswers.push_back (example (file));
        dialogs.dialogScripts.push_back (choose (2, 1));

        // The checks right after this call show that the scripted upload has finished by the time
        // it returns.
        row->buttonClicked (&uploadButtonOf (*row));

        EXPECT_EQ (dialogs.fileChooserTitles.joinIntoString ("|"), "Select a sound profile...");
        EXPECT_EQ (dialogs.fileChooserPatterns.joinIntoString ("|"), "*.json, *.bin");
        EXPECT_EQ (dialogs.dialogTitles.joinIntoString ("|"), "Load Sound Profile");
        EXPECT_EQ (dialogs.tasksRun, 1);
        // The choice is logged by profile id, channel id and profile name.
        EXPECT_TRUE (log.contains ("sw_profile_id: 2\n"));
        EXPECT_TRUE (log.contains ("sw_channel_id: 1\n"));
        EXPECT_TRUE (log.contains ("sw_profile_name:2 (192kHz)\n"));
        EXPECT_TRUE (log.contains ("2 (192kHz)"));
        EXPECT_TRUE (log.contains ("STR2 2 (192kHz)\n"));

        juce::StringArray expected{ "MT" };
        expected.addArray (sectionLines (2, 1));
        expected.addArray (juce::StringArray{ "STR2 2 (192kHz)", "NM", "UMT" });
        // 1 mute line + 6 section lines + 3 closing lines = 10.
        EXPECT_EQ (expected.size(), 10); // the example's Left channel has six sections
        EXPECT_EQ (sent(), expected);

        EXPECT_EQ (speaker->device().getSlotNames()[2], "2 (192kHz)");
        // Storing copies the filters now working into slot index 2, and they differ from
        // pass-through.
        EXPECT_EQ (speaker->device().getStoredFilters (2), speaker->device().getWorkingFilters());
        EXPECT_NE (speaker->device().getStoredFilters (2), SimulatedLoudspeakerState::passThroughFilters());
        EXPECT_FALSE (speaker->device().isMuted());

        // Only entry id 4, the selected slot, takes the new name, and the selection stays on it.
        EXPECT_EQ (entriesOf (profileBoxOf (*row)),
                   juce::StringArray ({ "1:Factory EQ", "2:Near", "3:Mid", "4:2 (192kHz)", "5:Desk" }));
        EXPECT_EQ (profileBoxOf (*row).getSelectedId(), 4);
        // Only this row waited for its loudspeaker.
        EXPECT_TRUE (list->enablementChanges.empty());
        EXPECT_TRUE (row->isEnabled());
        EXPECT_TRUE (dialogs.hasMessage ("Upload", "Sound profile upload completed successfully."));
        EXPECT_EQ (dialogs.getMessages().size(), 1u);

        // The window keeps the upload record as trellis-cli does: the lines sent and where they came from.
        const auto record = UploadRecord::load (UploadRecord::keyFor (row->getPortName(), row->getDisplayName()));
        // slots[2] is the same slot index the STR2 line wrote.
        const auto& slot = record.slots[2];
        EXPECT_EQ (slot.slotName, "2 (192kHz)");
        juce::StringArray recordedLines;
        for (const auto& line : slot.lines)
            recordedLines.add (line);
        EXPECT_EQ (recordedLines, sectionLines (2, 1));
        EXPECT_EQ (slot.source.file, file);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (example (file).loadFileAsData (bytes));
        // The recorded hash is taken over the file's bytes as read from disk.
        EXPECT_EQ (slot.source.sha256, UploadRecord::sha256Of (bytes.getData(), bytes.getSize()));
        EXPECT_EQ (slot.source.profile, "2 (192kHz)");
        EXPECT_EQ (slot.source.channel, "Left");

        // The box was rebuilt silently: its handler never switches the loudspeaker afterwards.
        const auto linesAfterUpload = sent().size();
        // Pumping for 300 ms gives any late handler time to send, yet no further line arrives.
        ScriptedDialogs::pumpMessages (300);
        EXPECT_EQ (sent().size(), linesAfterUpload);
        EXPECT_TRUE (listener.calls.isEmpty());
    }
}

TEST_F (DeviceComponentUpload, CancelInEachDialogStoresNothing)
{
    struct Case
    {
        const char* name;
        bool fileChosen;
        bool chooserOk;
        bool cancelTransfer;
    };
    // Each case stops at a later step: no file chosen, the chooser cancelled, or the progress task
    // cancelled.
    const Case cases[] = {
        { "file chooser", false, false, false },
        { "chooser dialog", true, false, false },
        { "progress window", true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset();
        ScriptedDialogs script;
        LogCapture caseLog;

        if (c.fileChosen)
            script.fileAnswers.push_back (example ("example-profiles.json"));
        // Without a chosen file the chooser script is queued but never used.
        script.dialogScripts.push_back (c.chooserOk ? choose (2, 1) : pressCancel());
        // Cancel once the mute and two sections have gone out.
        script.taskScripts.push_back (ScriptedDialogs::cancelWhen ([]
                                                                   { return speaker->transcript().size() >= 3; }));

        row->buttonClicked (&uploadButtonOf (*row));

        // The file chooser opens in every case; the chooser dialog opens only after a file, and
        // the task runs only after OK.
        EXPECT_EQ (script.fileChooserTitles.size(), 1);
        EXPECT_EQ (script.dialogTitles.size(), c.fileChosen ? 1 : 0);
        EXPECT_EQ (script.tasksRun, c.cancelTransfer ? 1 : 0);
        expectNothingStored (script);

        if (c.cancelTransfer)
        {
            EXPECT_TRUE (script.hasMessage ("Uploading Sound Profile",
                                            "You canceled the upload. Please power off and on your loudspeaker before you continue." + leftMuted (*row)));
            EXPECT_EQ (script.getMessages().size(), 1u);
            // The transfer stops before the next section; the loudspeaker stays muted.
            const auto lines = sent();
            EXPECT_EQ (lines[0], "MT");
            // At least MT and two sections arrived; fewer than seven lines means the six sections
            // never all went out.
            EXPECT_GE (lines.size(), 3);
            EXPECT_LT (lines.size(), 7);
            EXPECT_FALSE (lines.contains ("STR2 2 (192kHz)"));
            EXPECT_TRUE (speaker->device().isMuted());
            EXPECT_TRUE (caseLog.contains ("sw_profile_id: 2\n"));
        }
        else
        {
            EXPECT_TRUE (sent().isEmpty());
            EXPECT_TRUE (script.getMessages().empty());
            // Without OK in the chooser, nothing about the choice is logged.
            EXPECT_FALSE (caseLog.getText().contains ("sw_"));
        }
    }
}

TEST_F (DeviceComponentUpload, FailedTransferStoresNothingAndStaysMuted)
{
    ScriptedDialogs dialogs;
    // The simulation refuses section index 2, the third section line.
    speaker->device().setNakOnSection (2);
    dialogs.fileAnswers.push_back (example ("example-profiles.json"));
    dialogs.dialogScripts.push_back (choose (3, 1));

    row->buttonClicked (&uploadButtonOf (*row));

    juce::StringArray expected{ "MT" };
    // MT plus the first three section lines: the refused one is sent and nothing follows it.
    expected.addArray (sectionLines (3, 1), 0, 3);
    EXPECT_EQ (sent(), expected);
    expectNothingStored (dialogs);
    EXPECT_TRUE (speaker->device().isMuted());

    // The task's own message is the report.
    const auto messages = dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, "Uploading profile");
    EXPECT_TRUE (messages[0].text.startsWith ("Sound profile upload failed: NAK"));
}

TEST_F (DeviceComponentUpload, NameOver255BytesIsStoredCutAndLoggedWhole)
{
    struct Case
    {
        const char* name;
        juce::String profileName;
        juce::String stored;
    };
    // 300 ASCII bytes are cut to the first 255.
    const auto x = juce::String::repeatedString ("x", 300);
    // Two bytes a character: the cut keeps whole characters only.
    const auto e = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 150);
    // 150 two-byte characters make 300 bytes; 127 of them make 254 bytes, and a 128th would make
    // 256.
    const Case cases[] = {
        { "ASCII", x, x.substring (0, 255) },
        { "two-byte characters", e, e.substring (0, 127) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset();
        ScriptedDialogs dialogs;
        LogCapture log;
        dialogs.fileAnswers.push_back (example ("example-profiles.json"));
        dialogs.dialogScripts.push_back (choose (3, 2, c.profileName));

        row->buttonClicked (&uploadButtonOf (*row));

        // The log keeps the full name, not the cut one.
        EXPECT_TRUE (log.contains ("sw_profile_name:" + c.profileName + "\n"));
        EXPECT_TRUE (log.contains (c.profileName));
        // The expected stored name fits within 255 bytes.
        EXPECT_LE ((int) c.stored.getNumBytesAsUTF8(), 255);
        EXPECT_TRUE (sent().contains ("STR2 " + c.stored));
        EXPECT_EQ (juce::String::fromUTF8 (speaker->device().getSlotNames()[2].c_str()), c.stored);
        EXPECT_EQ (slotNamesOf (*row)[2], c.stored);
        // The box shows the cut name as its selected text.
        EXPECT_EQ (profileBoxOf (*row).getText(), c.stored);
        EXPECT_TRUE (dialogs.hasMessage ("Upload", "Sound profile upload completed successfully."));
    }
}

TEST_F (DeviceComponentUpload, UnusableChoiceOrSlotStartsNoTransfer)
{
    struct Case
    {
        const char* name;
        const char* file;
        int slotId;
        ScriptedDialogs::DialogScript script;
        const char* warningStart;
    };
    const char* slotWarning = "A sound profile can only be stored in one of the profile slots 1 to 4.";
    // An unreadable file leaves both chooser boxes empty, id 9 is added to the box but is not in
    // the file, and ids 1 and 0 are not storage slots.
    const Case cases[] = {
        { "unreadable file, OK on empty boxes", "missing.json", 4, choose (0, 0), "No sound profile was chosen." },
        { "profile id past the list", "example-profiles.json", 4, choose (9, 0), "The chosen sound profile is not in the file." },
        { "Factory EQ selected", "example-profiles.json", 1, choose (2, 1), slotWarning },
        { "no slot selected", "example-profiles.json", 0, choose (2, 1), slotWarning },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset();
        ScriptedDialogs script;
        // The case's selection replaces reset's id 4 before the click.
        profileBoxOf (*row).setSelectedId (c.slotId, juce::dontSendNotification);
        script.fileAnswers.push_back (example (c.file));
        script.dialogScripts.push_back (c.script);

        row->buttonClicked (&uploadButtonOf (*row));

        // None of these cases reaches the progress task, the loudspeaker or the slot names.
        EXPECT_EQ (script.tasksRun, 0);
        EXPECT_TRUE (sent().isEmpty());
        EXPECT_EQ (slotNamesOf (*row), slotNames);
        EXPECT_EQ (profileBoxOf (*row).getSelectedId(), c.slotId);
        EXPECT_TRUE (list->enablementChanges.empty());

        const auto messages = script.getMessages();
        // Only the last message is checked against the expected warning.
        ASSERT_FALSE (messages.empty());
        const auto& last = messages.back();
        EXPECT_EQ (last.icon, Dialogs::Icon::warning);
        EXPECT_EQ (last.title, "Uploading Sound Profile");
        EXPECT_TRUE (last.text.startsWith (c.warningStart)) << last.text;
    }
}

TEST_F (DeviceComponentUpload, ChannelWhoseCoefficientsWouldWrapIsNamedInTheChooserAndNothingIsSent)
{
    TestFolder folder;
    const auto file = folder.getFile().getChildFile ("wrapping.json");
    // One Left channel with two sections; the second has b0 = 200 over a0 = 1, outside the range
    // its message names.
    ASSERT_TRUE (file.replaceWithText ("{\"profile_configs\": [{\"id\": 1, \"sample_rate\": 192000}], \"channel_config\": "
                                       "[{\"profile_id\": 1, \"channels\": [{\"type\": \"Left\", \"balance_gain\": 0, "
                                       "\"coefs\": [[1, 0, 0, 1, 0, 0], [200, 0, 0, 1, 0, 0]]}]}]}"));

    ScriptedDialogs dialogs;
    juce::String shown;
    dialogs.fileAnswers.push_back (file);
    // The script selects profile 1 to read the chooser's section label, then passes the same
    // content to choose(1, 1), which presses OK.
    dialogs.dialogScripts.push_back ([&shown, ok = choose (1, 1)] (juce::Component& content)
                                     {
        auto& chooser = dynamic_cast<SoundProfileComponent&> (content);
        chooser.getProfileBox().setSelectedId (1, juce::sendNotificationSync);
        shown = chooser.getSectionsLabel().getText();
        return ok (content); });

    row->buttonClicked (&uploadButtonOf (*row));

    EXPECT_EQ (shown, "Cannot be uploaded: section 2 has b0/a0 = 200, outside -128 to 128");
    // OK on that channel brings a warning instead of a task, so nothing is sent.
    EXPECT_EQ (dialogs.tasksRun, 0);
    EXPECT_TRUE (sent().isEmpty());
    EXPECT_TRUE (dialogs.hasMessage ("Uploading Sound Profile",
                                     "Channel Left cannot be uploaded: section 2 has b0/a0 = 200, outside -128 to 128. The "
                                     "loudspeaker would receive a different filter. Please choose another channel or profile."));
    expectNothingStored (dialogs);
}

TEST_F (DeviceComponentUpload, MutedRowStoresWithoutUnmuting)
{
    ScriptedDialogs dialogs;
    // The row is muted first and the transcript is then cleared, so only the upload's lines count.
    row->setMuted (true);
    ASSERT_TRUE (settle (*row));
    speaker->clearTranscript();
    dialogs.fileAnswers.push_back (example ("example-profiles.json"));
    dialogs.dialogScripts.push_back (choose (3, 2));

    row->buttonClicked (&uploadButtonOf (*row));

    EXPECT_TRUE (sent().contains ("STR2 3 (192kHz)"));
    // The last line is NM: a row that was already muted is left muted.
    EXPECT_EQ (sent().getReference (sent().size() - 1), "NM");
    EXPECT_TRUE (speaker->device().isMuted());
    EXPECT_TRUE (dialogs.hasMessage ("Upload", "Sound profile upload completed successfully."));
}

TEST_F (DeviceComponentUpload, UnmuteTimeOutReplacesTheSuccessMessage)
{
    ScriptedDialogs dialogs;
    LogCapture log;
    // A silent reply to UMT ends in a timeout; the name was stored before it, and the timeout box
    // replaces the success box.
    speaker->silenceOn ("UMT");
    dialogs.fileAnswers.push_back (example ("example-profiles.json"));
    dialogs.dialogScripts.push_back (choose (3, 2));

    row->buttonClicked (&uploadButtonOf (*row));

    EXPECT_EQ (speaker->device().getSlotNames()[2], "3 (192kHz)");
    EXPECT_TRUE (log.contains ("Timeout expired"));
    EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Unmuting DSP failed with error: Timeout expired" + leftMuted (*row)));
    EXPECT_FALSE (dialogs.hasMessage ("Upload", "Sound profile upload completed successfully."));
    EXPECT_TRUE (list->enablementChanges.empty());
}

TEST_F (DeviceComponentUpload, ErrorReplyAfterTheTransferShowsItsBoxAndNoSuccess)
{
    struct Case
    {
        const char* refused;
        juce::String title, text;
        bool leftMuted;
    };
    const Case cases[] = {
        { "STR", "Storing profile", "Storing profile failed with error: [ERROR]", false },
        { "UMT", "Uploading profile", "Unmuting DSP failed with error: [ERROR]", true },
    };

    // Cases run without reset; faults are cleared before each one, so only one command is refused.
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.refused);
        ScriptedDialogs dialogs;
        speaker->clearFaults();
        speaker->errorOn (test.refused);
        dialogs.fileAnswers.push_back (example ("example-profiles.json"));
        dialogs.dialogScripts.push_back (choose (3, 2));

        row->buttonClicked (&uploadButtonOf (*row));

        // Only the refused unmute adds the left-muted sentence, and only that case leaves the
        // loudspeaker muted.
        EXPECT_TRUE (dialogs.hasMessage (test.title, test.text + (test.leftMuted ? leftMuted (*row) : juce::String())));
        EXPECT_FALSE (dialogs.hasMessage ("Upload", "Sound profile upload completed successfully."));
        EXPECT_EQ (speaker->device().isMuted(), test.leftMuted);
    }
    speaker->clearFaults();
}

TEST (DeviceComponentUploadUnconnected, RowWithoutLinkEndsAfterTheChooser)
{
    ScriptedDialogs dialogs;
    LogCapture log;
    // A row made without a port has no link to send through.
    DeviceComponent row;
    dialogs.fileAnswers.push_back (example ("example-profiles.json"));
    dialogs.dialogScripts.push_back (choose (2, 1));

    // The chooser runs, but no task starts and nothing about the choice is logged.
    row.upload_profile();

    EXPECT_EQ (dialogs.dialogTitles.size(), 1);
    EXPECT_EQ (dialogs.tasksRun, 0);
    EXPECT_FALSE (log.getText().contains ("sw_profile_id"));
    EXPECT_TRUE (dialogs.getMessages().empty());
    // The file was read all the same: the row keeps its profiles.
    EXPECT_EQ (row.getProfilesRead().size(), 3);
}

TEST_F (DeviceComponentUpload, FailedReadBackKeepsTheNamesAsStored)
{
    ScriptedDialogs dialogs;
    // Refusing NM makes the name read-back after the store fail.
    speaker->errorOn ("NM");
    dialogs.fileAnswers.push_back (example ("example-profiles.json"));
    dialogs.dialogScripts.push_back (choose (3, 2));

    row->buttonClicked (&uploadButtonOf (*row));

    EXPECT_EQ (speaker->device().getSlotNames()[2], "3 (192kHz)");
    EXPECT_TRUE (dialogs.hasMessage ("Requesting profile names", "Could not receive name for profile names"));
    // The box still shows the stored name although the read-back failed.
    EXPECT_EQ (entriesOf (profileBoxOf (*row)),
               juce::StringArray ({ "1:Factory EQ", "2:Near", "3:Mid", "4:3 (192kHz)", "5:Desk" }));
    EXPECT_EQ (profileBoxOf (*row).getSelectedId(), 4);
    // The unmute still follows the failed read-back, and success is still reported.
    EXPECT_EQ (sent().getReference (sent().size() - 1), "UMT");
    EXPECT_TRUE (dialogs.hasMessage ("Upload", "Sound profile upload completed successfully."));
}
