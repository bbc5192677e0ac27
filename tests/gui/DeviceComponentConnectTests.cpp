/*
 * Tests the connection handshake of a device row against a simulated loudspeaker. It covers the
 * order and spacing of the six queries, what the log records, and how the row fills its name, slot
 * names and profile box. It also covers how the failure of each query shows. Each test builds a
 * Connected, which captures dialogs and the log before the row exists and then connects at once.
 */
#include "tests/gui/DeviceComponentTestSupport.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestFolder.h"
#include "tests/support/gui/RowControls.h"
#include "tests/support/gui/ScriptedDialogs.h"

#include <algorithm>
#include <cstring>

namespace
{
// Dialog and log capture are declared before the row, so they are in place when the constructor
// connects; members are built in declaration order.
struct Connected
{
    ScriptedDialogs dialogs;
    LogCapture log;
    DeviceComponent row;
    bool result = false;

    explicit Connected (Speaker& speaker)
        : row (speaker.path())
    {
        result = connectAndWait (row);
    }
};
} // namespace

TEST (DeviceComponentHandshake, QueriesInOrderWithPausesAndFillsTheRow)
{
    Speaker speaker;
    speaker.setName ("Desk Left");
    speaker.setSlotNames ({ "Near", "", "Far", "Desk" });
    speaker.setActiveSlot (2);

    Connected c (speaker);
    ASSERT_TRUE (c.result);

    const auto sent = speaker.transcript();
    // The handshake is exactly these six commands, in this order.
    ASSERT_EQ (sent.size(), 6u);
    const char* order[] = { "GVRSN", "GTNM", "SCNDSP", "SCNPRM", "NM", "PRFL" };
    // Between two queries: the read pause of the first (100 ms, 250 ms for "NM") and the 100 ms sleep.
    // The read pause runs from the write, so the simulator's own delay in
    // taking a line in (a few ms, more on a busy machine) may shorten the gap
    // it records; a missing 100 ms pause still shows.
    const double receiveAllowanceMs = 40;
    // Entry i is the gap before order[i + 1]. A 100 ms read pause plus the 100 ms sleep gives 200.
    // The gap after NM, before PRFL, is 250 plus 100, so 350. With the 40 ms allowance the checks
    // become 160 and 310.
    const double minimumGapMs[] = { 200, 200, 200, 200, 350 };
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (sent[i].text, order[i]);
        if (i > 0)
        {
            EXPECT_GE (sent[i].ms - sent[i - 1].ms, minimumGapMs[i - 1] - receiveAllowanceMs) << "before " << order[i];
        }
    }

    const juce::String expectedLines[] = { speaker.path() + "\n", "request_firmware_version()\n", "Request name\n", "Request dsp\n", "Request eeprom\n", "request_profile_names()\n", "Near\n", "\n", "Far\n", "Desk\n", "request_current_profile()\n" };
    const auto logged = c.log.getMessages();
    int from = 0;
    // Each expected line must be found at or after the previous match. indexOf gives -1 when a
    // line is missing, which fails the check, and jmax keeps from from moving back.
    for (const auto& line : expectedLines)
    {
        const int at = logged.indexOf (line, false, from);
        EXPECT_GE (at, from) << "missing or out of order: " << line.quoted();
        from = juce::jmax (from, at + 1);
    }

    EXPECT_EQ (c.row.getDisplayName(), "Desk Left");
    EXPECT_EQ (nameEditorOf (c.row).getText(), "Desk Left");
    EXPECT_TRUE (nameEditorOf (c.row).isEnabled());
    EXPECT_EQ (slotNamesOf (c.row), juce::StringArray ({ "Near", "", "Far", "Desk" }));
    // Profile ids are the slot plus 2, with 1 for the factory entry and empty slot names left out.
    // So Near in slot 0 is id 2, Far in slot 2 is id 4 and Desk in slot 3 is id 5.
    EXPECT_EQ (entriesOf (profileBoxOf (c.row)), juce::StringArray ({ "1:Factory EQ", "2:Near", "4:Far", "5:Desk" }));
    // Active slot 2 selects id 4.
    EXPECT_EQ (profileBoxOf (c.row).getSelectedId(), 4);
    EXPECT_EQ (c.row.currentSlot(), 2);
    EXPECT_TRUE (uploadButtonOf (c.row).isEnabled());
    EXPECT_TRUE (c.dialogs.getMessages().empty());
}

TEST (DeviceComponentHandshake, ActiveSlotFactoryAndOutOfRange)
{
    struct Case
    {
        int reported;
        int selectedId;
        std::optional<int> currentSlot;
        bool uploadEnabled;
    };
    // A reported -1 selects the factory entry, keeps -1 as the current slot and disables upload. A
    // reported 9 lies past the four slots, so nothing is selected, there is no current slot and
    // upload stays enabled.
    const Case cases[] = {
        { -1, 1, -1, false },
        { 9, 0, std::nullopt, true },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.reported);
        Speaker speaker;
        speaker.setActiveSlot (expected.reported);

        Connected c (speaker);
        EXPECT_TRUE (c.result);
        EXPECT_EQ (profileBoxOf (c.row).getSelectedId(), expected.selectedId);
        EXPECT_EQ (c.row.currentSlot(), expected.currentSlot);
        EXPECT_EQ (uploadButtonOf (c.row).isEnabled(), expected.uploadEnabled);
    }
}

namespace
{
// One way the handshake can fail, with the row's expected result, the warning box, the last
// command the loudspeaker received and a log line to look for.
struct FailureCase
{
    const char* name;
    std::function<void (Speaker&)> fault;
    bool result;
    const char* boxTitle; // nullptr: no box
    const char* boxText;
    const char* lastCommand;
    const char* logLine; // nullptr: nothing particular
};

const char* const incompatibleText = "The connected device is not compatible with this app. Please update the firmware first.";
} // namespace

TEST (DeviceComponentHandshake, EachFailure)
{
    // A silent GVRSN fails with no box. An error line or an old version text for GVRSN still
    // returns true but marks the device incompatible. An error on any later query fails with that
    // query's own box.
    const FailureCase cases[] = {
        { "silent loudspeaker", [] (Speaker& s)
          { s.silenceOn ("GVRSN"); },
          false,
          nullptr,
          nullptr,
          "GVRSN",
          "request_firmware_version () failed\n" },
        { "error line for GVRSN", [] (Speaker& s)
          { s.errorOn ("GVRSN"); },
          true,
          "Requesting firmware version",
          incompatibleText,
          "GVRSN",
          nullptr },
        { "old version text", [] (Speaker& s)
          { s.setVersionText ("1.2.0"); },
          true,
          "Requesting firmware version",
          incompatibleText,
          "GVRSN",
          nullptr },
        { "error line for GTNM", [] (Speaker& s)
          { s.errorOn ("GTNM"); },
          false,
          "Requesting loudspeaker name",
          "Could not receive loudspeaker name",
          "GTNM",
          nullptr },
        { "error line for SCNDSP", [] (Speaker& s)
          { s.errorOn ("SCNDSP"); },
          false,
          "Requesting device infos",
          "Could not receive device infos",
          "SCNDSP",
          nullptr },
        { "error line for SCNPRM", [] (Speaker& s)
          { s.errorOn ("SCNPRM"); },
          false,
          "Requesting device infos",
          "Could not receive device infos",
          "SCNPRM",
          nullptr },
        { "error line for NM", [] (Speaker& s)
          { s.errorOn ("NM"); },
          false,
          "Requesting profile names",
          "Could not receive name for profile names",
          "NM",
          nullptr },
        { "error line for PRFL", [] (Speaker& s)
          { s.errorOn ("PRFL"); },
          false,
          "Requesting current profile",
          "Could not receive current profile.",
          "PRFL",
          nullptr },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.name);
        Speaker speaker;
        expected.fault (speaker);

        Connected c (speaker);
        EXPECT_EQ (c.result, expected.result);

        const auto sent = speaker.transcript();
        ASSERT_FALSE (sent.empty());
        // The last command sent is the failing one, so no query follows a failure.
        EXPECT_EQ (sent.back().text, expected.lastCommand);

        const auto messages = c.dialogs.getMessages();
        if (expected.boxTitle == nullptr)
        {
            EXPECT_TRUE (messages.empty());
        }
        else
        {
            ASSERT_EQ (messages.size(), 1u);
            EXPECT_EQ (messages[0].icon, Dialogs::Icon::warning);
            EXPECT_EQ (messages[0].title, expected.boxTitle);
            EXPECT_EQ (messages[0].text, expected.boxText);
        }

        if (expected.logLine != nullptr)
        {
            EXPECT_TRUE (c.log.contains (expected.logLine));
        }

        // An incompatible device leaves only the firmware button enabled among these controls, and
        // it clears the slot names and the current slot.
        if (juce::String (expected.boxText) == incompatibleText)
        {
            EXPECT_EQ (c.row.getDisplayName(), "Incompatible device");
            EXPECT_EQ (nameEditorOf (c.row).getText(), "Incompatible device");
            EXPECT_FALSE (nameEditorOf (c.row).isEnabled());
            for (juce::Component* control : { (juce::Component*) &nameEditorOf (c.row), (juce::Component*) &muteButtonOf (c.row), (juce::Component*) &profileBoxOf (c.row), (juce::Component*) &linkButtonOf (c.row), (juce::Component*) &uploadButtonOf (c.row), (juce::Component*) &clearAllButtonOf (c.row), (juce::Component*) &footswitchButtonOf (c.row) })
                EXPECT_FALSE (control->isEnabled()) << control->getName();
            EXPECT_TRUE (firmwareButtonOf (c.row).isEnabled());
            EXPECT_TRUE (slotNamesOf (c.row).isEmpty());
            EXPECT_FALSE (c.row.currentSlot().has_value());
        }
    }
}

TEST (DeviceComponentHandshake, ErrorLineInsteadOfASlotNameKeepsTheNamesBefore)
{
    Speaker speaker;
    speaker.setSlotNames ({ "Near", "Mid", "Far", "Desk" });
    speaker.errorOnSlotName (3);

    Connected c (speaker);
    EXPECT_FALSE (c.result);
    // The names before the failing one are kept and the rest are dropped, and NM stays the last
    // command.
    EXPECT_TRUE (c.dialogs.hasMessage ("Requesting profile names", "Could not receive name for profile 3"));
    EXPECT_EQ (slotNamesOf (c.row), juce::StringArray ({ "Near", "Mid" }));
    EXPECT_EQ (speaker.transcript().back().text, "NM");
}

TEST (DeviceComponentHandshake, NamesThatAreNotUtf8ShowAsValidTextAndGoBackWithTheirBytes)
{
    Speaker speaker;
    // These are the same bytes as the truncated cases in the UTF-8 table.
    speaker.setName ("end\xf0\x9f");
    speaker.setSlotNames ({ "Near", "x\xc3", "", "" });
    speaker.setActiveSlot (1);

    Connected c (speaker);
    ASSERT_TRUE (c.result);
    // The row shows the lenient decoding, with the bad bytes replaced.
    EXPECT_EQ (c.row.getDisplayName(), juce::String::fromUTF8 ("end\xef\xbf\xbd\xef\xbf\xbd"));
    EXPECT_EQ (slotNamesOf (c.row)[1], juce::String::fromUTF8 ("x\xef\xbf\xbd"));
    // Every logged line must be valid UTF-8 as well.
    for (const auto& line : c.log.getMessages())
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (line.toRawUTF8(), (int) line.getNumBytesAsUTF8())) << line;

    // Storing the active slot under its own name sends the loudspeaker's bytes back.
    speaker.clearTranscript();
    // Storing slot 1, the active slot, sends its raw bytes rather than the replaced text.
    c.row.store_profile (1);
    ASSERT_TRUE (settle (c.row));
    const auto sent = speaker.transcript();
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent[0].text, "STR1 x\xc3");
}
