#include "tests/gui/DeviceComponentTestSupport.h"

#include "tests/support/LogCapture.h"
#include "tests/support/gui/RowControls.h"
#include "tests/support/gui/ScriptedDialogs.h"

namespace
{
// Runs the message loop until `shown` holds; false when it does not within 10 s.
bool pumpUntilShown (const std::function<bool()>& shown)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000u;
    while (! shown())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        ScriptedDialogs::pumpMessages (5);
    }
    return true;
}

struct ConnectedRow
{
    Speaker speaker;
    std::unique_ptr<RecordingList> list;
    std::unique_ptr<DeviceComponent> row;

    ConnectedRow()
    {
        speaker.setName ("Desk Left");
        speaker.setSlotNames ({ "Near", "Mid", "Far", "Desk" });
        speaker.setActiveSlot (0);
        connected = connectRowInList (speaker, list, row);
    }

    bool connected = false;
};
} // namespace

// The row shows its session's state: what another client of the session
// changes (trellis-cli's operations run on sessions alike) shows in the row
// once the session announces it, without a box and without the row waiting.
TEST (DeviceComponentView, ShowsWhatItsSessionChanged)
{
    ConnectedRow c;
    ASSERT_TRUE (c.connected);
    ScriptedDialogs dialogs;
    auto& row = *c.row;
    const auto session = row.getSession();

    session->renameLoudspeaker ("Desk Right");
    session->renameSlot (1, "Live");
    session->switchSlot (3, false);
    session->zizozor (true, false);

    EXPECT_TRUE (pumpUntilShown ([&]
                                 { return nameEditorOf (row).getText() == "Desk Right" && profileBoxOf (row).getSelectedId() == 5
                                       && footswitchButtonOf (row).getToggleState(); }));
    EXPECT_EQ (row.getDisplayName(), "Desk Right");
    EXPECT_EQ (entriesOf (profileBoxOf (row)), juce::StringArray ({ "1:Factory EQ", "2:Near", "3:Live", "4:Far", "5:Desk" }));
    EXPECT_EQ (row.currentSlot(), 3);
    EXPECT_TRUE (uploadButtonOf (row).isEnabled());
    EXPECT_FALSE (row.isBusy());
    EXPECT_TRUE (row.isEnabled());
    EXPECT_TRUE (dialogs.getMessages().empty());
    EXPECT_EQ (c.speaker.device().getActiveSlot(), 3);
}

// While a name is being typed, a change of another part of the state leaves the
// typed text alone: the row shows only what changed.
TEST (DeviceComponentView, AChangeElsewhereKeepsTheNameBeingTyped)
{
    ConnectedRow c;
    ASSERT_TRUE (c.connected);
    ScriptedDialogs dialogs;
    auto& row = *c.row;

    nameEditorOf (row).setText ("Desk Le", false);
    row.getSession()->switchSlot (2, false);

    EXPECT_TRUE (pumpUntilShown ([&]
                                 { return profileBoxOf (row).getSelectedId() == 4; }));
    EXPECT_EQ (nameEditorOf (row).getText(), "Desk Le");
}

// A row that is gone hears nothing more of a session that outlives it (a
// progress window may hold the session a moment longer).
TEST (DeviceComponentView, ARowGoneBeforeItsSessionHearsNothingMore)
{
    ConnectedRow c;
    ASSERT_TRUE (c.connected);
    ScriptedDialogs dialogs;
    const auto session = c.row->getSession();
    c.row.reset();

    // The session was stopped with the row: the rename ends without the loudspeaker.
    const auto renamed = session->renameLoudspeaker ("Desk Right");
    ScriptedDialogs::pumpMessages (300);
    ASSERT_EQ (renamed.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    EXPECT_FALSE (renamed.get().succeeded);
    EXPECT_TRUE (dialogs.getMessages().empty());
}
