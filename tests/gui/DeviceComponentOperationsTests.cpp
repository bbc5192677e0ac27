/*
 * Exercises one DeviceComponent row against a scripted Speaker, checking for each operation the
 * command lines the loudspeaker receives, the boxes and questions recorded by ScriptedDialogs, the
 * log, the listener's reports and the row's enablement. The fixture shares a single speaker and
 * connected row across its tests. SetUp returns them to an unmuted, fault-free state with an empty
 * transcript, and TearDown drains pending messages before the listener is detached. Tests drive
 * the row through its combo box, buttons, name editor and public operations, then wait with
 * settle. They pump messages again where a combo-box notification arrives later. Two free-standing
 * suites build their own speaker and row so they can unplug or refuse without touching the shared
 * one.
 */
#include "tests/gui/DeviceComponentTestSupport.h"

#include "gui/TextInputComponent.h"
#include "tests/support/LogCapture.h"
#include "tests/support/gui/RowControls.h"
#include "tests/support/gui/ScriptedDialogs.h"

// One loudspeaker and one connected row for all operations: the handshake's
// fixed pauses make a fresh connection per test too slow. Each test starts
// from a clean transcript, no faults, and the row's toggles off.
namespace
{
// Whether a focus loss with a changed name would ask to rename again (the
// question answered No, which puts the shown name back).
bool startsAnotherRenaming (DeviceComponent& row, ScriptedDialogs& boxes)
{
    // Counting questions before and after tells whether exactly one new question was asked,
    // whatever earlier questions the same object holds.
    const auto asked = boxes.questions.size();
    auto& editor = nameEditorOf (row);
    // Appending keeps the text different from the shown name, which a focus loss needs before it
    // asks; answering No then restores the shown name, so the probe sends nothing.
    editor.setText (editor.getText() + " again", false);
    boxes.confirmAnswers = { false };
    row.textEditorFocusLost (editor);
    return boxes.questions.size() == asked + 1;
}
} // namespace

// Each test gets fresh dialogs, log capture and listener as members, while the speaker and row
// live for the whole suite.
class DeviceComponentOperations : public SharedRowSuite<DeviceComponentOperations>
{
protected:
    // Runs once for the suite: four slot names with slot 0 active, then one connection that every
    // test below reuses.
    static void SetUpTestSuite()
    {
        speaker = std::make_unique<Speaker>();
        speaker->setSlotNames ({ "Near", "Mid", "Far", "Desk" });
        speaker->setActiveSlot (0);

        connectRow();
    }

    void SetUp() override
    {
        // If the suite's connection failed there is no row; this stops each test instead of
        // dereferencing null.
        ASSERT_NE (row, nullptr);
        speaker->clearFaults();
        // A muted row makes later operations end without unmuting, so it is unmuted and settled
        // here, before clearTranscript, so that its command stays out of the next test's
        // transcript.
        if (row->isMuted())
        {
            row->setMuted (false);
            ASSERT_TRUE (settle (*row));
        }
        // dontSendNotification resets only the button's look, so no command is sent for it.
        footswitchButtonOf (*row).setToggleState (false, juce::dontSendNotification);
        row->addListener (&listener);
        speaker->clearTranscript();
        list->enablementChanges.clear();
    }

    void TearDown() override
    {
        // Let no asynchronous notification of this test reach the next one.
        ScriptedDialogs::pumpMessages (100);
        // The listener is a fixture member destroyed after each test while the row lives on, so it
        // must be detached here.
        row->removeListener (&listener);
        speaker->clearFaults();
    }

    // Transcript lines as juce strings, decoded as UTF-8 so names with multi-byte characters
    // compare equal to juce::String values.
    juce::StringArray sent() const
    {
        juce::StringArray lines;
        for (const auto& line : speaker->transcript())
            lines.add (juce::String::fromUTF8 (line.text.c_str()));
        return lines;
    }

    // Time from the first line equal to first to the next line, at or after it, equal to second.
    // If first never came, both stay -1 and the result is 0. If second never follows, the result
    // is negative, so an EXPECT_GE on it fails.
    double msBetween (const std::string& first, const std::string& second) const
    {
        const auto lines = speaker->transcript();
        double a = -1, b = -1;
        for (const auto& line : lines)
        {
            if (line.text == first && a < 0)
                a = line.ms;
            if (line.text == second && a >= 0 && b < 0)
                b = line.ms;
        }
        return b - a;
    }

    ScriptedDialogs dialogs;
    LogCapture log;
    RecordingListener listener;
};

TEST_F (DeviceComponentOperations, ChoosingSlot2MutesSwitchesAndUnmutes)
{
    // Combo ids are slot plus two: id 3 gives RD1 and currentSlot() == 1 below, and id 1 is
    // Factory EQ with slot -1.
    profileBoxOf (*row).setSelectedId (3, juce::sendNotificationSync);
    // Only this row waits for its loudspeaker: the list around it stays enabled.
    EXPECT_FALSE (row->isEnabled());
    EXPECT_TRUE (listener.calls.isEmpty()) << "the change is reported once the loudspeaker has it";
    ASSERT_TRUE (settle (*row));

    EXPECT_EQ (sent(), juce::StringArray ({ "MT", "RD1", "UMT" }));
    // The loudspeaker gets at least 500 ms after the switch before it is unmuted.
    EXPECT_GE (msBetween ("RD1", "UMT"), 500.0);
    EXPECT_EQ (row->currentSlot(), 1);
    EXPECT_TRUE (log.contains ("DeviceComponent::comboBoxChanged()\n"));
    EXPECT_TRUE (log.contains ("DeviceComponent::switch_profile(1)\n"));
    // The list's enablement is never toggled during the switch; only the row was disabled.
    EXPECT_TRUE (list->enablementChanges.empty());
    EXPECT_TRUE (row->isEnabled());
    EXPECT_EQ (listener.calls, juce::StringArray ({ "profile" }));
    EXPECT_TRUE (uploadButtonOf (*row).isEnabled());
}

TEST_F (DeviceComponentOperations, ChoosingFactoryEqDisablesUpload)
{
    // Id 1 is Factory EQ: the switch sends RD-1, the slot becomes -1 and uploading is turned off.
    profileBoxOf (*row).setSelectedId (1, juce::sendNotificationSync);
    ASSERT_TRUE (settle (*row));

    EXPECT_EQ (sent(), juce::StringArray ({ "MT", "RD-1", "UMT" }));
    EXPECT_EQ (row->currentSlot(), -1);
    EXPECT_FALSE (uploadButtonOf (*row).isEnabled());
    EXPECT_EQ (listener.calls, juce::StringArray ({ "profile" }));
}

TEST_F (DeviceComponentOperations, SilentCommandStopsTheOperationMutedWithTheListEnabled)
{
    struct Case
    {
        const char* word;
        const char* command;
        std::function<void (DeviceComponent&)> operation;
        const char* title;
        const char* text;
    };
    // Each case silences the word its operation sends, so that command times out after the mute
    // went out. The transcript then ends without UMT, and the box text carries leftMuted's suffix
    // for this row.
    const Case cases[] = {
        { "RD", "RD2", [] (DeviceComponent& r)
          { r.switch_profile (2); },
          "Switching profile",
          "Switching profile file failed with error: Timeout expired" },
        { "FOOT", "FOOT1", [] (DeviceComponent& r)
          { r.zizozor_mode (true); },
          "Switching to Zizozor",
          "Switching Zizozor Mode failed with error: Timeout expired" },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.command);
        // Cleared per case because the loop runs inside one test, after a single SetUp.
        speaker->clearTranscript();
        list->enablementChanges.clear();
        speaker->silenceOn (expected.word);
        // Kept to show that a failed operation leaves the slot as it was.
        const auto profileBefore = row->currentSlot();

        expected.operation (*row);
        EXPECT_FALSE (row->isEnabled());
        ASSERT_TRUE (settle (*row));

        EXPECT_EQ (sent(), juce::StringArray ({ "MT", expected.command }));
        EXPECT_TRUE (dialogs.hasMessage (expected.title, expected.text + leftMuted (*row)));
        EXPECT_TRUE (log.contains ("Timeout expired"));
        EXPECT_TRUE (row->isEnabled());
        EXPECT_TRUE (list->enablementChanges.empty());
        EXPECT_EQ (row->currentSlot(), profileBefore);
        EXPECT_FALSE (footswitchButtonOf (*row).getToggleState());
        // Lifts the silence so the next case meets only its own.
        speaker->clearFaults();
    }
}

TEST_F (DeviceComponentOperations, StoringSlot4SendsTheShownName)
{
    // Id 5 is slot 3, named Desk on the loudspeaker; the command carries the box's shown text,
    // Studio, and storing sends no mute or unmute around it.
    profileBoxOf (*row).changeItemText (5, "Studio");
    profileBoxOf (*row).setSelectedId (5, juce::dontSendNotification);

    row->store_profile (3);
    ASSERT_TRUE (settle (*row));

    EXPECT_EQ (sent(), juce::StringArray ({ "STR3 Studio" }));
    EXPECT_TRUE (log.contains ("STR3 Studio\n"));
    EXPECT_TRUE (dialogs.getMessages().empty());
}

TEST_F (DeviceComponentOperations, LongSlotNameStaysWholeInTheBoxAndIsSentCut)
{
    // Each x is one UTF-8 byte, so the cut falls at 255 characters while the box keeps all 300.
    const juce::String longName = juce::String::repeatedString ("x", 300);
    profileBoxOf (*row).changeItemText (5, longName);
    profileBoxOf (*row).setSelectedId (5, juce::dontSendNotification);

    row->store_profile (3);
    ASSERT_TRUE (settle (*row));

    EXPECT_EQ (profileBoxOf (*row).getText(), longName);
    EXPECT_EQ (sent(), juce::StringArray ("STR3 " + longName.substring (0, 255)));
}

TEST_F (DeviceComponentOperations, LongNamesAreSentAndShownCutBeforeTheCharacterThatCrossesByte255)
{
    // 150 two-byte characters: the 128th would take bytes 255 and 256.
    const auto longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa4"), 150);
    // 127 two-byte characters take 254 bytes, the most that fits in 255 bytes; this is the name
    // expected on the loudspeaker and in the row.
    const auto stored = longName.substring (0, 127);
    // Kept so the end of the test can restore the name and selection that later tests expect.
    const auto oldName = row->getDisplayName();
    const auto selectedBefore = profileBoxOf (*row).getSelectedId();

    nameEditorOf (*row).setText (longName, false);
    // The scripted Yes answers the question that Return raises before renaming the loudspeaker.
    dialogs.confirmAnswers = { true };
    row->textEditorReturnKeyPressed (nameEditorOf (*row));
    ASSERT_TRUE (settle (*row));
    EXPECT_EQ (juce::String::fromUTF8 (speaker->device().getName().c_str()), stored);
    EXPECT_EQ (row->getDisplayName(), stored);
    EXPECT_EQ (nameEditorOf (*row).getText(), stored);

    // Stage two renames slot 2 (id 4) through the Rename Profile dialog, whose script enters the
    // long name and returns 1 to accept it.
    profileBoxOf (*row).setSelectedId (4, juce::dontSendNotification);
    dialogs.dialogScripts.push_back ([&] (juce::Component& content)
                                     {
        auto* input = dynamic_cast<TextInputComponent*> (&content);
        if (input == nullptr)
            return 0;
        input->getTextEditorInput().setText (longName, false);
        return 1; });
    row->rename_profile();
    ASSERT_TRUE (settle (*row));
    // The box's notification after the store arrives through the message loop and starts a switch,
    // which the second settle waits for.
    ScriptedDialogs::pumpMessages (100);
    ASSERT_TRUE (settle (*row));
    EXPECT_EQ (juce::String::fromUTF8 (speaker->device().getSlotNames()[2].c_str()), stored);
    EXPECT_EQ (slotNamesOf (*row)[2], stored);
    EXPECT_EQ (profileBoxOf (*row).getText(), stored);

    // Stage three stores slot 2 with the long text shown, and the store command cuts it the same
    // way.
    speaker->clearTranscript();
    profileBoxOf (*row).changeItemText (4, longName);
    profileBoxOf (*row).setSelectedId (1, juce::dontSendNotification);
    profileBoxOf (*row).setSelectedId (4, juce::dontSendNotification);
    row->store_profile (2);
    ASSERT_TRUE (settle (*row));
    EXPECT_EQ (sent(), juce::StringArray ("STR2 " + stored));

    // The next tests find the names they started with.
    speaker->setName (oldName.toStdString());
    speaker->setSlotNames ({ "Near", "Mid", "Far", "Desk" });
    // A new session and connection make the row read the restored name and slot names back from
    // the loudspeaker.
    renewSession (*row);
    ASSERT_TRUE (connectAndWait (*row));
    EXPECT_EQ (nameEditorOf (*row).getText(), oldName);
    profileBoxOf (*row).setSelectedId (selectedBefore, juce::dontSendNotification);
}

TEST_F (DeviceComponentOperations, FormatCancelledSendsNothing)
{
    // With no Yes scripted, the Format Memory question is asked once and nothing reaches the
    // loudspeaker.
    row->clear_all_profiles();

    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions[0].title, "Format Memory");
    EXPECT_EQ (dialogs.questions[0].text, "This operation will clear all profiles on your loudspeaker. Are you sure you want to continue?");
    EXPECT_TRUE (sent().isEmpty());
    EXPECT_TRUE (list->enablementChanges.empty());
}

TEST_F (DeviceComponentOperations, RenamingTheLoudspeaker)
{
    struct Case
    {
        const char* name;
        bool byReturn;
        bool answer;
        bool refuse;
    };
    // Each case sets how the edit is committed, the answer to the question, and whether the
    // loudspeaker refuses STNM.
    const Case cases[] = {
        { "Return, Yes", true, true, false },
        { "Return, No", true, false, false },
        { "focus loss, Yes", false, true, false },
        { "Return, Yes, refused", true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A ScriptedDialogs per case, so its questions and messages hold only this case's.
        ScriptedDialogs boxes;
        speaker->clearTranscript();
        speaker->clearFaults();
        // The loudspeaker answers STNM with an error, which the row reports in a box whose text
        // starts with [ERROR].
        if (c.refuse)
            speaker->errorOn ("STNM");

        const auto oldName = row->getDisplayName();
        // Each accepted case renames to the current name plus " 2", so the name grows from case to
        // case.
        const juce::String newName = oldName + " 2";
        nameEditorOf (*row).setText (newName, false);
        boxes.confirmAnswers = { c.answer };

        if (c.byReturn)
            row->textEditorReturnKeyPressed (nameEditorOf (*row));
        else
            row->textEditorFocusLost (nameEditorOf (*row));
        ASSERT_TRUE (settle (*row));

        ASSERT_EQ (boxes.questions.size(), 1u);
        EXPECT_EQ (boxes.questions[0].icon, Dialogs::Icon::question);
        EXPECT_EQ (boxes.questions[0].title, "Changing loudpseaker name");
        EXPECT_EQ (boxes.questions[0].text, "Are you sure that you want to change the loudspeaker name?");
        // A further focus loss raising a new question shows the renaming has finished.
        EXPECT_TRUE (startsAnotherRenaming (*row, boxes)) << "the renaming is over";

        // Answering No sends nothing and keeps the old name in the row and its editor.
        if (! c.answer)
        {
            EXPECT_TRUE (sent().isEmpty());
            EXPECT_EQ (row->getDisplayName(), oldName);
            EXPECT_EQ (nameEditorOf (*row).getText(), oldName);
            continue;
        }

        // The command is STNM followed directly by the new name, with no space.
        EXPECT_EQ (sent(), juce::StringArray ("STNM" + newName));
        EXPECT_EQ (row->getDisplayName(), newName);
        EXPECT_EQ (nameEditorOf (*row).getText(), newName);
        EXPECT_TRUE (log.contains ("Renaming loudspeaker "));
        EXPECT_TRUE (log.contains (newName + "\n"));

        const auto messages = boxes.getMessages();
        // Even when refused, the row and editor keep the new name; the single Storing loudspeaker
        // name box is the only sign of failure.
        if (c.refuse)
        {
            ASSERT_EQ (messages.size(), 1u);
            EXPECT_EQ (messages[0].title, "Storing loudspeaker name");
            EXPECT_TRUE (messages[0].text.startsWith ("[ERROR]"));
        }
        else
        {
            EXPECT_TRUE (messages.empty());
        }
    }
}

TEST_F (DeviceComponentOperations, FocusLossAsksNothingWhenUnchangedOrWhileRenaming)
{
    // Losing focus with the shown name in the editor asks nothing: a question needs a changed
    // name.
    const auto name = row->getDisplayName();
    nameEditorOf (*row).setText (name, false);
    row->textEditorFocusLost (nameEditorOf (*row));
    EXPECT_TRUE (dialogs.questions.empty());
    EXPECT_TRUE (sent().isEmpty());

    // While a renaming waits for its name to be stored, a focus loss starts no second one.
    nameEditorOf (*row).setText (name + " changed", false);
    dialogs.confirmAnswers = { true };
    // Return, answered Yes, starts storing; the focus loss that follows before settle comes while
    // that renaming still waits, and must ask no second question.
    row->textEditorReturnKeyPressed (nameEditorOf (*row));
    nameEditorOf (*row).setText (name + " changed again", false);
    row->textEditorFocusLost (nameEditorOf (*row));
    ASSERT_TRUE (settle (*row));
    EXPECT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (sent(), juce::StringArray ("STNM" + name + " changed"));

    // The next tests find the name they started with.
    nameEditorOf (*row).setText (name, false);
    // Puts the original name back through the same Return path.
    dialogs.confirmAnswers = { true };
    row->textEditorReturnKeyPressed (nameEditorOf (*row));
    ASSERT_TRUE (settle (*row));
    EXPECT_EQ (row->getDisplayName(), name);
}

TEST_F (DeviceComponentOperations, RenamingSlot3WithOkStoresAndSwitchesAgain)
{
    // Id 4 is slot 2, the third slot.
    profileBoxOf (*row).setSelectedId (4, juce::dontSendNotification);
    const auto shownBefore = profileBoxOf (*row).getText();

    juce::String prompt, suggested;
    // The script records the dialog's prompt and suggested text, enters Live and returns 1 to
    // accept; any other content returns 0.
    dialogs.dialogScripts.push_back ([&] (juce::Component& content)
                                     {
        auto* input = dynamic_cast<TextInputComponent*> (&content);
        if (input == nullptr)
            return 0;
        prompt = input->getLabelInput().getText();
        suggested = input->getTextEditorInput().getText();
        input->getTextEditorInput().setText ("Live", false);
        return 1; });

    releaseMouseOn (profileBoxOf (*row), true);
    ASSERT_TRUE (settle (*row));

    EXPECT_EQ (dialogs.dialogTitles, juce::StringArray ({ "Rename Profile" }));
    EXPECT_EQ (prompt, "Rename the current profile:");
    EXPECT_EQ (suggested, shownBefore);
    EXPECT_TRUE (log.contains ("Renaming profile\n"));
    EXPECT_TRUE (log.contains ("Live"));
    // After the first settle the slot is renamed and still selected, but only the store has been
    // sent.
    EXPECT_EQ (slotNamesOf (*row)[2], "Live");
    EXPECT_EQ (profileBoxOf (*row).getText(), "Live");
    EXPECT_EQ (profileBoxOf (*row).getSelectedId(), 4);

    // The box's notification, after the name is stored, switches to the slot again.
    ScriptedDialogs::pumpMessages (100);
    ASSERT_TRUE (settle (*row));
    // The store goes out alone; the switch after the notification adds MT, RD2 and UMT, and the
    // listener hears one profile report.
    EXPECT_EQ (sent(), juce::StringArray ({ "STR2 Live", "MT", "RD2", "UMT" }));
    EXPECT_EQ (listener.calls, juce::StringArray ({ "profile" }));
}

// A renaming whose name is not stored gives one box and switches nothing.
TEST (DeviceComponentRenameFailures, UnplugOrRefusalDuringRenameProfileGivesOneBoxAndSendsNothingMore)
{
    struct Case
    {
        const char* name;
        std::function<void (Speaker&)> fault; // while "Rename Profile" is up
        juce::String text;
        std::vector<std::string> received;
    };
    // Unplugging means the device receives nothing; a refusal lets STR2 Live through and answers
    // it with an error.
    const Case cases[] = {
        { "unplugged", [] (Speaker& s)
          { s.device().unplug(); },
          "Storing profile failed with error: ",
          {} },
        { "refused", [] (Speaker& s)
          { s.errorOn ("STR"); },
          "Storing profile failed with error: [ERROR]",
          { "STR2 Live" } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        // A speaker and row of its own per case, with slot 2 active, so unplugging cannot reach
        // the shared suite.
        Speaker speaker;
        speaker.setSlotNames ({ "Near", "Mid", "Far", "Desk" });
        speaker.setActiveSlot (2);
        std::unique_ptr<RecordingList> list;
        std::unique_ptr<DeviceComponent> row;
        ASSERT_TRUE (connectRowInList (speaker, list, row));
        RecordingListener listener;
        row->addListener (&listener);
        speaker.clearTranscript();

        ScriptedDialogs dialogs;
        LogCapture log;
        dialogs.dialogScripts.push_back ([&] (juce::Component& content)
                                         {
            // The fault is raised from inside the script, after the dialog opened and before the
            // name is stored.
            test.fault (speaker);
            if (auto* input = dynamic_cast<TextInputComponent*> (&content))
                input->getTextEditorInput().setText ("Live", false);
            return 1; });

        releaseMouseOn (profileBoxOf (*row), true);
        ASSERT_TRUE (settle (*row));
        // Gives any notification from the box time to arrive; none may start a switch.
        ScriptedDialogs::pumpMessages (200);
        ASSERT_TRUE (settle (*row));

        const auto messages = dialogs.getMessages();
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].title, "Storing profile");
        EXPECT_TRUE (messages[0].text.startsWith (test.text)) << messages[0].text;
        EXPECT_FALSE (log.contains ("switch_profile"));
        EXPECT_EQ (speaker.device().getReceivedLines(), test.received);
        // The failed store leaves slot 2's name and shown text as Far.
        EXPECT_EQ (slotNamesOf (*row)[2], "Far");
        EXPECT_EQ (profileBoxOf (*row).getText(), "Far");
        EXPECT_TRUE (listener.calls.isEmpty());
        row->removeListener (&listener);
    }
}

TEST_F (DeviceComponentOperations, RenamingASlotCancelledOrOnFactoryEqChangesNothing)
{
    const auto namesBefore = slotNamesOf (*row);

    profileBoxOf (*row).setSelectedId (2, juce::dontSendNotification);
    // Returning 0 cancels the dialog, so the entered text is dropped.
    dialogs.dialogScripts.push_back ([] (juce::Component& content)
                                     {
        if (auto* input = dynamic_cast<TextInputComponent*> (&content))
            input->getTextEditorInput().setText ("Never", false);
        return 0; });
    releaseMouseOn (profileBoxOf (*row), true);
    // The dialog opened once, for slot 0 (id 2).
    EXPECT_EQ (dialogs.dialogTitles.size(), 1);

    // On Factory EQ (id 1) releasing the mouse opens no dialog, so the title count stays at 1.
    profileBoxOf (*row).setSelectedId (1, juce::dontSendNotification);
    releaseMouseOn (profileBoxOf (*row), true);
    EXPECT_EQ (dialogs.dialogTitles.size(), 1);

    // Once pending notifications have arrived, nothing was sent and no slot name changed.
    ScriptedDialogs::pumpMessages (100);
    EXPECT_TRUE (sent().isEmpty());
    EXPECT_EQ (slotNamesOf (*row), namesBefore);
    EXPECT_TRUE (listener.calls.isEmpty());
}

TEST_F (DeviceComponentOperations, MuteButtonTwice)
{
    // Each click sends one command on its own, MT then UMT, with one mute report per click.
    muteButtonOf (*row).triggerClick();
    ScriptedDialogs::pumpMessages (100);
    ASSERT_TRUE (settle (*row));
    EXPECT_TRUE (muteButtonOf (*row).getToggleState());

    muteButtonOf (*row).triggerClick();
    ScriptedDialogs::pumpMessages (100);
    ASSERT_TRUE (settle (*row));
    EXPECT_FALSE (muteButtonOf (*row).getToggleState());

    EXPECT_EQ (sent(), juce::StringArray ({ "MT", "UMT" }));
    EXPECT_EQ (listener.calls, juce::StringArray ({ "mute", "mute" }));
}

TEST_F (DeviceComponentOperations, VivorudModeButtonSwitchesZizozorOnAndOff)
{
    // The footswitch button runs zizozor_mode, wrapped in mute and unmute, with at least 500 ms
    // before the unmute.
    footswitchButtonOf (*row).triggerClick();
    ScriptedDialogs::pumpMessages (100);
    ASSERT_TRUE (settle (*row));
    EXPECT_TRUE (footswitchButtonOf (*row).getToggleState());
    EXPECT_EQ (sent(), juce::StringArray ({ "MT", "FOOT1", "UMT" }));
    EXPECT_GE (msBetween ("FOOT1", "UMT"), 500.0);
    EXPECT_TRUE (list->enablementChanges.empty());

    footswitchButtonOf (*row).triggerClick();
    ScriptedDialogs::pumpMessages (100);
    ASSERT_TRUE (settle (*row));
    EXPECT_FALSE (footswitchButtonOf (*row).getToggleState());
    // The second click sends FOOT0 in the same mute-wrapped order.
    EXPECT_EQ (sent(), juce::StringArray ({ "MT", "FOOT1", "UMT", "MT", "FOOT0", "UMT" }));
}

TEST_F (DeviceComponentOperations, IgnoredMuteIsReportedAndTheCallerGoesOn)
{
    // Only the mute command goes unanswered.
    speaker->silenceOn ("MT");

    row->zizozor_mode (true);
    ASSERT_TRUE (settle (*row));

    // The mute time-out is reported under the Uploading profile title, yet FOOT1 and UMT still
    // follow and the toggle turns on.
    EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Muting DSP failed with error: Timeout expired"));
    EXPECT_EQ (sent(), juce::StringArray ({ "MT", "FOOT1", "UMT" }));
    EXPECT_TRUE (footswitchButtonOf (*row).getToggleState());
}

TEST_F (DeviceComponentOperations, MutedRowStaysMutedThroughSwitchAndZizozor)
{
    // Muting and then clearing the transcript leaves only the commands of the two operations
    // below.
    row->setMuted (true);
    ASSERT_TRUE (settle (*row));
    speaker->clearTranscript();

    // Both are queued at once and run in order.
    row->switch_profile (0);
    row->zizozor_mode (true);
    ASSERT_TRUE (settle (*row));

    // Each operation still sends MT before its command, but neither sends UMT, since the row was
    // muted before they ran.
    EXPECT_EQ (sent(), juce::StringArray ({ "MT", "RD0", "MT", "FOOT1" }));
    EXPECT_EQ (row->currentSlot(), 0);
    EXPECT_TRUE (footswitchButtonOf (*row).getToggleState());
    EXPECT_TRUE (muteButtonOf (*row).getToggleState());
}

// Last in the suite: it empties the loudspeaker's slots.
TEST_F (DeviceComponentOperations, ZzFormatConfirmedReadsTheNamesBackAndSendsNoSwitch)
{
    // A loudspeaker whose format leaves four empty slots.
    speaker->device().setSlotNamesAfterFormat ({});
    // Yes answers the Format Memory question.
    dialogs.confirmAnswers = { true };
    EXPECT_FALSE (noSlotNamesLabelOf (*row).isVisible());

    row->clear_all_profiles();
    ASSERT_TRUE (settle (*row));

    // FRMT formats and NM reads the slot names back; no switch follows.
    EXPECT_EQ (sent(), juce::StringArray ({ "FRMT", "NM" }));
    EXPECT_TRUE (log.contains ("Clearing all profiles"));
    EXPECT_TRUE (dialogs.hasMessage ("Formatting", "Format complete. Please reboot the loudspeaker."));
    EXPECT_TRUE (list->enablementChanges.empty());
    // With no slot names left, only Factory EQ remains as id 1, and nothing is selected (id 0).
    EXPECT_EQ (profileBoxOf (*row).getSelectedId(), 0);
    EXPECT_EQ (entriesOf (profileBoxOf (*row)).joinIntoString (","), juce::String ("1:Factory EQ"));
    // The row says how to name a slot, the one way to make it take an upload.
    EXPECT_TRUE (noSlotNamesLabelOf (*row).isVisible());
    // The label's text contains the command that renames a slot.
    EXPECT_TRUE (noSlotNamesLabelOf (*row).getText().contains ("trellis-cli rename-slot"));

    // The emptied box's notification arrives and switches nothing.
    ScriptedDialogs::pumpMessages (100);
    // comboBoxChanged runs for the emptied box, but it sends nothing and reports nothing.
    EXPECT_TRUE (log.contains ("DeviceComponent::comboBoxChanged()\n"));
    EXPECT_EQ (sent(), juce::StringArray ({ "FRMT", "NM" }));
    EXPECT_TRUE (listener.calls.isEmpty());
}

// The boxes name the kind of failure: a time-out and a port error read differently.
TEST (DeviceComponentFailures, TimeOutAndPortErrorsOfTheOperations)
{
    // A speaker and row of its own, outside the shared suite, since the link is unplugged partway
    // through.
    Speaker speaker;
    speaker.setSlotNames ({ "Near", "Mid", "Far", "Desk" });
    RecordingList list;
    DeviceComponent row (speaker.path());
    list.addAndMakeVisible (row);
    {
        // A scoped ScriptedDialogs takes any boxes raised while connecting, so they are not
        // counted below.
        ScriptedDialogs quiet;
        ASSERT_TRUE (connectAndWait (row));
    }
    // Id 2 is slot 0; selecting it without notification sends no switch.
    profileBoxOf (row).setSelectedId (2, juce::dontSendNotification);

    {
        ScriptedDialogs dialogs;
        // A silenced STR times out; after a time-out the box is titled Uploading profile, while
        // after the unplug below it is titled Storing profile.
        speaker.silenceOn ("STR");
        row.store_profile (0);
        ASSERT_TRUE (settle (row));
        EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Storing profile failed with error: Timeout expired"));
        speaker.clearFaults();
    }

    // From here on the link is gone; each case must still end with one box, an unchanged slot and
    // the list enabled.
    speaker.device().unplug();

    struct Case
    {
        const char* name;
        std::function<void (DeviceComponent&)> operation;
        const char* title;
        const char* prefix;
    };
    const Case cases[] = {
        { "store", [] (DeviceComponent& r)
          { r.store_profile (0); },
          "Storing profile",
          "Storing profile failed with error: " },
        // On a lost link the switch and the Zizozor switch end with the mute command's box.
        { "switch", [] (DeviceComponent& r)
          { r.switch_profile (1); },
          "Uploading profile",
          "Muting DSP failed with error: " },
        { "Zizozor", [] (DeviceComponent& r)
          { r.zizozor_mode (true); },
          "Uploading profile",
          "Muting DSP failed with error: " },
        { "unmute", [] (DeviceComponent& r)
          { r.unmute_dsp(); },
          "Uploading profile",
          "Unmuting DSP failed with error: " },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.name);
        ScriptedDialogs dialogs;
        list.enablementChanges.clear();
        // The slot the loudspeaker was on, as its session keeps it.
        const auto profileBefore = row.getSession()->getState().currentSlot;

        expected.operation (row);
        ASSERT_TRUE (settle (row));

        bool found = false;
        for (const auto& message : dialogs.getMessages())
            found = found || (message.title == expected.title && message.text.startsWith (expected.prefix) && message.text.length() > juce::String (expected.prefix).length());
        EXPECT_TRUE (found);
        // The failure ends the operation, so no second box follows for a later command or an
        // unmute.
        EXPECT_EQ (dialogs.getMessages().size(), 1u) << "one failure, one box";
        EXPECT_EQ (row.getSession()->getState().currentSlot, profileBefore);
        EXPECT_FALSE (footswitchButtonOf (row).getToggleState());
        // The list around the row stays enabled after every failure.
        EXPECT_TRUE (list.isEnabled());
    }
}
