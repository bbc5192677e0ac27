/*
 * Exercises the Setup menu: saving every loudspeaker to a setup file, restoring one, refusing
 * unreadable files, and listing the upload history. The fixture plugs two simulated loudspeakers
 * and uploads filter lines to them through sessions of their own. Only after that does it build
 * the main component, so the record already knows those slots. Each test queues menu choices and
 * dialog answers into the scripted dialogs, clicks the Setup button, and waits for the resulting
 * message box by title. It then checks both the box texts and the commands each loudspeaker
 * received since its transcript was last cleared.
 */
#include "tests/gui/MainComponentTestSupport.h"

#include "device/StudioSetup.h"
#include "gui/SetupMenu.h"
#include "tests/support/FilterLines.h"
#include "tests/support/TestFolder.h"
#include "tests/support/gui/RowControls.h"

namespace
{
using Lines = std::vector<std::string>;

struct MainComponentSetup : MainComponentWithLoudspeakers
{
    TestFolder folder;
    std::unique_ptr<MainComponent> main;
    // The second argument is the number of lines, which the restore question later reports, e.g.
    // "(3 filter lines)" for leftMix and "(5 filter lines)" for leftFlat.
    const Lines leftMix = filterLines (0.5f, 3);
    const Lines leftFlat = filterLines (0.25f, 5);
    const Lines rightTracking = filterLines (0.75f, 4);

    // Left and Right, their slots named "Flat", "Studio", "Mix", "Night"; Left
    // slots 1 and 2 and Right slot 3 uploaded (the record knows them); Left on
    // slot 2, Right on slot 3.
    void SetUp() override
    {
        // Slot arguments are zero-based: active slot 1 puts Left on its second slot, "Flat", and
        // Right's 2 puts it on its third.
        plugNamed (1, "Left", 1);
        plugNamed (2, "Right", 2);
        // Slot index 0 is Left's first slot, renamed here to "Mix"; Left's third slot already
        // carries the name "Mix" from plugging but gets no upload, so a saved file names it
        // without holding its lines.
        upload (1, 0, "Mix", leftMix);
        upload (1, 1, "Flat", leftFlat);
        // Renames Right's third slot, its active one, to "Tracking".
        upload (2, 2, "Tracking", rightTracking);
        // Built after the uploads and after plugging, so the start-up listing finds both
        // loudspeakers; makeMain returns only once no row is busy.
        main = makeMain();
        ASSERT_EQ (main->getRows().size(), 2);
    }

    // Destroys the component while the fixture's folder, serial folder and scripted dialogs still
    // exist.
    void TearDown() override { main.reset(); }

    void plugNamed (int number, const std::string& name, int activeSlot)
    {
        auto& speaker = serial.plug (number, activeSlot);
        // getState is taken by value, so the renamed copy has to be written back with setState.
        auto state = speaker.getState();
        state.name = name;
        speaker.setState (state);
    }

    // An upload as trellis-cli makes it, through a session of its own.
    void upload (int number, int slot, const juce::String& name, const Lines& lines)
    {
        // The source file's name is what the history later reports ("from \"room.json\"").
        const auto source = folder.getFile().getChildFile ("room.json");
        ASSERT_TRUE (source.replaceWithText ("{}"));
        LoudspeakerSession session (serial.path (number));
        ASSERT_TRUE (session.connect (0).get().succeeded);
        // Read before the upload so that switching back to it afterwards leaves the loudspeaker on
        // the slot plugNamed chose.
        const int activeSlot = serial[number].getActiveSlot();
        LoudspeakerSession::UploadRequest request;
        request.lines = lines;
        request.slot = slot;
        request.name = name;
        // The profile name and channel "L" given here are what the history shows as profile and
        // channel.
        request.source = UploadSource::of (source, name, "L");
        ASSERT_TRUE (session.upload (request).get().succeeded);
        ASSERT_TRUE (session.switchSlot (activeSlot, false).get().succeeded);
    }

    // Rows follow the listing order, so row 0 is Left and row 1 is Right.
    DeviceComponent& row (int i) { return *main->getRows()[i]; }
    // The serial path is what messages put in parentheses after a loudspeaker's name.
    juce::String label (int number) const { return juce::String (serial.path (number)); }

    void link (int i, bool on)
    {
        // A synchronous notification runs the link handler at once; settleAll then waits for any
        // follower copying its master.
        linkButtonOf (row (i)).setToggleState (on, juce::sendNotificationSync);
        EXPECT_TRUE (settleAll (*main));
    }

    // Picks the menu entry; the dialogs it opens take the answers queued.
    void choose (const char* item)
    {
        // The choice must be queued before the click, since the menu takes its answer from this
        // queue when it opens.
        dialogs.menuChoices.push_back (juce::CharPointer_UTF8 (item));
        click (main->getTextButtonSetup());
    }

    // The last box with the title, once one has come.
    std::optional<ScriptedDialogs::Message> awaitBox (const juce::String& title, size_t after)
    {
        // awaitBox only scans messages from index after onward, so earlier boxes with the same
        // title are ignored; a later match overwrites an earlier one, and after 60 s without a
        // match the optional comes back empty.
        std::optional<ScriptedDialogs::Message> found;
        pumpUntil ([&]
                   {
                       const auto messages = dialogs.getMessages();
                       for (size_t i = after; i < messages.size(); ++i)
                           if (messages[i].title == title)
                               found = messages[i];
                       return found.has_value(); },
                   60000);
        return found;
    }

    juce::File save (const juce::String& name)
    {
        // The chooser is answered without the extension and the save adds ".json", so "studio" is
        // expected as studio.json.
        const auto file = folder.getFile().getChildFile (name + ".json");
        dialogs.fileAnswers.push_back (folder.getFile().getChildFile (name));
        // Counted before choosing so awaitBox sees only the box this save produces.
        const auto before = dialogs.getMessages().size();
        choose (SetupMenu::saveItem);
        const auto box = awaitBox ("Save Setup", before);
        EXPECT_TRUE (box.has_value());
        if (box.has_value())
        {
            // endsWith, because the box may carry text before the summary line.
            EXPECT_TRUE (box->text.endsWith ("Saved 2 loudspeakers to " + file.getFullPathName())) << box->text;
        }
        return file;
    }

    void clearTranscripts()
    {
        // Later checks compare whole transcripts, so anything sent during set-up or linking must
        // be dropped first.
        serial[1].clearTranscript();
        serial[2].clearTranscript();
    }

    // The commands a loudspeaker received that change something (not the queries).
    static Lines changesReceived (const SimulatedLoudspeaker& speaker)
    {
        Lines changes;
        // Lines are compared whole against the query list, so a command with arguments such as
        // "RD2" counts as a change.
        for (const auto& line : speaker.getReceivedLines())
            if (! juce::StringArray ({ "GVRSN", "GTNM", "SCNDSP", "SCNPRM", "NM", "PRFL" }).contains (juce::String (line)))
                changes.push_back (line);
        return changes;
    }

    static Lines storedLines (const SimulatedLoudspeaker& speaker, int slot, size_t count)
    {
        Lines lines;
        // Only the first count filters are turned back into lines, with count taken from the
        // expected set.
        const auto filters = speaker.getStoredFilters (slot);
        for (size_t k = 0; k < count; ++k)
            lines.push_back (filters[k].toLine());
        return lines;
    }
};

// What an upload sends, as the row's and trellis-cli's: mute, the lines, store, unmute.
Lines uploadOf (int slot, const std::string& name, const Lines& lines)
{
    // For example uploadOf (0, "Mix", leftMix) gives MT, the three lines, "STR0 Mix", UMT.
    Lines sent{ "MT" };
    sent.insert (sent.end(), lines.begin(), lines.end());
    sent.push_back ("STR" + std::to_string (slot) + " " + name);
    sent.push_back ("UMT");
    return sent;
}
} // namespace

TEST_F (MainComponentSetup, SaveWritesEveryLoudspeakerWithTheLinkGroupFromWhatTheSessionsHold)
{
    // Linking Right (row 1) first makes it the master, so the group reads Right then Left and Left
    // takes Right's slot index 2.
    link (1, true);
    link (0, true);
    clearTranscripts();

    const auto file = save ("studio");

    juce::StringArray expectedItems;
    // The menu texts hold an ellipsis character, so they are built from UTF-8.
    for (const auto* text : { "Save Setup\u2026", "Restore Setup\u2026", "Show Upload History\u2026" })
        expectedItems.add (juce::CharPointer_UTF8 (text));
    EXPECT_EQ (dialogs.menuItems, expectedItems);

    EXPECT_EQ (dialogs.fileChooserTitles, juce::StringArray ({ "Save Setup" }));
    // Saving asks the loudspeakers nothing: the sessions hold it since their handshake.
    EXPECT_EQ (serial[1].getReceivedLines(), Lines());
    EXPECT_EQ (serial[2].getReceivedLines(), Lines());

    const auto parsed = StudioSetup::read (file);
    ASSERT_TRUE (parsed.setup.has_value()) << parsed.error;
    const auto& setup = *parsed.setup;
    ASSERT_EQ (setup.loudspeakers.size(), 2u);
    const auto& left = setup.loudspeakers[0];
    const auto& right = setup.loudspeakers[1];
    EXPECT_EQ (left.name, "Left");
    EXPECT_EQ (left.port, serial.path (1));
    EXPECT_EQ (left.slots[0].name, "Mix");
    EXPECT_EQ (left.slots[0].lines, leftMix);
    EXPECT_EQ (left.slots[1].lines, leftFlat);
    EXPECT_EQ (left.slots[2].name, "Mix");
    // Left's third slot is named only by plugging, never by an upload, so the file names it but
    // stores no lines.
    EXPECT_FALSE (left.slots[2].lines.has_value()) << "never uploaded by Trellis";
    // Index 2 is the third slot, Right's active one, which Left copied when it joined as follower.
    EXPECT_EQ (left.current, 2) << "as a follower it took its master's slot";
    EXPECT_EQ (right.name, "Right");
    EXPECT_EQ (right.slots[2].name, "Tracking");
    EXPECT_EQ (right.slots[2].lines, rightTracking);
    EXPECT_EQ (right.current, 2);
    EXPECT_EQ (setup.linkGroup, juce::StringArray ({ "Right", "Left" }));

    // A file that cannot be written: the box names it and why.
    const auto plainFile = folder.getFile().getChildFile ("plain");
    // A regular file named "plain" makes any path below it impossible to create, which is what the
    // error text reports.
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    const auto unwritable = plainFile.getChildFile ("studio.json");
    const auto before = dialogs.getMessages().size();
    dialogs.fileAnswers.push_back (unwritable);
    choose (SetupMenu::saveItem);
    const auto box = awaitBox ("Save Setup", before);
    ASSERT_TRUE (box.has_value());
    EXPECT_EQ (box->icon, Dialogs::Icon::warning);
    EXPECT_EQ (box->text, "The setup could not be saved to " + unwritable.getFullPathName() + ":\ncannot create " + plainFile.getFullPathName() + ": File exists") << box->text;
}

TEST_F (MainComponentSetup, RestoreAfterAFormatUploadsTheFilesLinesAndRebuildsTheLinkGroup)
{
    link (1, true);
    link (0, true);
    const auto file = save ("studio");
    // A loudspeaker of the file that is not plugged in.
    auto setup = *StudioSetup::read (file).setup;
    setup.loudspeakers.push_back (setup.loudspeakers[0]);
    setup.loudspeakers.back().name = "Rear";
    ASSERT_TRUE (setup.write (file));

    link (0, false);
    link (1, false);
    dialogs.confirmAnswers.push_back (true);
    // Clearing all, once confirmed, resets Left's slot names, e.g. its first slot back to "Slot
    // 1".
    press (clearAllButtonOf (row (0)), *main);
    ASSERT_EQ (serial[1].getSlotNames()[0], "Slot 1");
    clearTranscripts();

    // Cancelled at the confirmation: nothing is sent, the link group stays empty.
    dialogs.fileAnswers.push_back (file);
    dialogs.confirmAnswers.push_back (false);
    choose (SetupMenu::restoreItem);
    EXPECT_TRUE (settleAll (*main));
    // Two questions in all: the clear-all confirmation and this restore's.
    ASSERT_EQ (dialogs.questions.size(), 2u);
    const auto& question = dialogs.questions.back();
    EXPECT_EQ (question.title, "Restore Setup");
    const auto left = "Left (" + label (1) + "): ";
    // Each line must end with a newline, so a line cannot match as just the start of a longer one.
    for (const auto& line : { left + "slot 1: named \"Slot 1\" here, \"Mix\" in the file", left + "would upload slot 1 \"Mix\" (3 filter lines)", left + "would upload slot 2 \"Flat\" (5 filter lines)", left + "cannot restore slot 3 \"Mix\": the file does not hold its filters; left alone", left + "would switch to slot 3", "Right (" + label (2) + "): matches", juce::String ("Rear: not plugged in") })
        EXPECT_TRUE (question.text.contains (line + "\n")) << line << "\n"
                                                           << question.text;
    EXPECT_EQ (serial[1].getReceivedLines(), Lines());
    EXPECT_TRUE (main->getLinkGroup().isEmpty());

    // Confirmed: Left's two slots as an upload sends them, then the switch; nothing to Right.
    const auto before = dialogs.getMessages().size();
    dialogs.fileAnswers.push_back (file);
    dialogs.confirmAnswers.push_back (true);
    choose (SetupMenu::restoreItem);
    const auto outcome = awaitBox ("Restore Setup", before);
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (settleAll (*main));

    // Left gets both stored slots as uploads would send them, then a muted switch to slot index 2.
    auto expected = uploadOf (0, "Mix", leftMix);
    const auto second = uploadOf (1, "Flat", leftFlat);
    expected.insert (expected.end(), second.begin(), second.end());
    expected.insert (expected.end(), { "MT", "RD2", "UMT" });
    EXPECT_EQ (changesReceived (serial[1]), expected);
    EXPECT_EQ (storedLines (serial[1], 0, leftMix.size()), leftMix);
    EXPECT_EQ (storedLines (serial[1], 1, leftFlat.size()), leftFlat);
    EXPECT_EQ (serial[1].getActiveSlot(), 2);
    EXPECT_EQ (serial[2].getReceivedLines(), Lines()) << "nothing is sent to a loudspeaker that matches";
    // Slots without lines in the file are left alone.
    EXPECT_EQ (serial[1].getSlotNames()[2], "Slot 3");
    EXPECT_EQ (dialogs.tasksRun, 2);
    // Left's row shows what its loudspeaker holds now.
    EXPECT_EQ (profileBoxOf (row (0)).getItemText (1), "Mix");
    EXPECT_EQ (profileBoxOf (row (0)).getItemText (2), "Flat");
    EXPECT_EQ (row (0).currentSlot(), 2);

    // The link group as the file has it, the master first, and the rows show it.
    EXPECT_EQ (main->getLinkGroup(), juce::Array<DeviceComponent*> ({ &row (1), &row (0) }));
    EXPECT_EQ (frameOf (row (1)).getText(), "Master");
    EXPECT_TRUE (linkButtonOf (row (0)).getToggleState());
    EXPECT_TRUE (linkButtonOf (row (1)).getToggleState());

    // A warning, since one slot and one loudspeaker could not be restored.
    EXPECT_EQ (outcome->icon, Dialogs::Icon::warning);
    for (const auto& line : { left + "cannot restore slot 3 \"Mix\": the file does not hold its filters; left alone", "Right (" + label (2) + "): matches", juce::String ("Rear: not plugged in") })
        EXPECT_TRUE (outcome->text.contains (line)) << line << "\n"
                                                    << outcome->text;
    // The rename note appears only in the confirmation question, not in the outcome.
    EXPECT_FALSE (outcome->text.contains (left + "slot 1")) << outcome->text;
    // The restore shows no per-upload success box.
    EXPECT_FALSE (dialogs.hasMessage ("Upload", "Sound profile upload completed successfully."));

    // The record now names the setup file as the source of the restored slots.
    const auto history = dialogs.getMessages().size();
    choose (SetupMenu::historyItem);
    const auto box = awaitBox ("Upload History", history);
    ASSERT_TRUE (box.has_value());
    // trimEnd drops the space after the colon, so the text matches the history's header line for
    // Left followed by its first slot.
    EXPECT_TRUE (box->text.contains (left.trimEnd() + "\n  slot 1 \"Mix\": from \"studio.json\", profile \"Mix\", ")) << box->text;
}

TEST_F (MainComponentSetup, AnUnreadableSetupFileGivesItsReasonAndChangesNothing)
{
    // A real save gives a well-formed file to spoil in each case below.
    const auto good = save ("studio").loadFileAsString();
    clearTranscripts();

    const struct
    {
        const char* what;
        juce::String text;
        const char* reason;
    } cases[]{
        { "cut short", good.substring (0, good.length() / 2), "not one JSON document" },
        { "deep nesting", "{\"format\": \"vireo-trellis-setup\", \"version\": 1, \"loudspeakers\": " + juce::String::repeatedString ("[", 100000), "not one JSON document within the reader's limits" },
        { "a line for another section", good.replace ("\"BQD00", "\"BQD07"), "\"lines\" are not filter lines" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.getFile().getChildFile ("hostile.json");
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto before = dialogs.getMessages().size();
        // An unchanged question count shows the restore stopped before asking to confirm.
        const auto questions = dialogs.questions.size();
        dialogs.fileAnswers.push_back (file);
        choose (SetupMenu::restoreItem);
        const auto box = awaitBox ("Restore Setup", before);
        ASSERT_TRUE (box.has_value());
        EXPECT_EQ (box->icon, Dialogs::Icon::warning);
        EXPECT_TRUE (box->text.startsWith ("The setup cannot be read from " + file.getFullPathName() + ":\n")) << box->text;
        EXPECT_TRUE (box->text.contains (c.reason)) << box->text;
        EXPECT_EQ (dialogs.questions.size(), questions);
    }
    // After all the cases, neither loudspeaker has received a single line.
    EXPECT_EQ (serial[1].getReceivedLines(), Lines());
    EXPECT_EQ (serial[2].getReceivedLines(), Lines());
}

TEST_F (MainComponentSetup, UploadHistoryListsEverySlotFromTheRecord)
{
    choose (SetupMenu::historyItem);
    // Index 0, because no box has been shown before in this test.
    const auto box = awaitBox ("Upload History", 0);
    ASSERT_TRUE (box.has_value());
    const auto lines = juce::StringArray::fromLines (box->text);
    // Returns the first line with the given start, or an empty string when none has it.
    const auto at = [&lines] (const juce::String& start)
    {
        for (const auto& line : lines)
            if (line.startsWith (start))
                return line;
        return juce::String();
    };
    EXPECT_EQ (lines[0], "Left (" + label (1) + "):");
    // Only the fixed prefix is compared, so the varying rest of the line does not matter.
    EXPECT_TRUE (at ("  slot 1 \"Mix\": ").startsWith ("  slot 1 \"Mix\": from \"room.json\", profile \"Mix\", channel \"L\", 20")) << box->text;
    // Left's third slot was named by plugging but never uploaded, so the record holds nothing for
    // it.
    EXPECT_EQ (at ("  slot 3 \"Mix\""), "  slot 3 \"Mix\": nothing recorded");
    EXPECT_TRUE (lines.contains ("Right (" + label (2) + "):"));
}
