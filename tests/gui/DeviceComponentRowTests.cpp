/*
 * Checks a DeviceComponent row on its own: the children it builds, their texts and starting state,
 * where it places them at two widths, what master mode enables, that link and firmware clicks
 * reach a listener, that a command click leaves the profile list closed, and the warning shown
 * when its port cannot be opened. Each test makes its own row, and only the last one opens a port.
 */
#include "tests/gui/DeviceComponentTestSupport.h"

#include "device/CommandProtocol.h"
#include "tests/support/LogCapture.h"
#include "tests/support/gui/RowControls.h"
#include "tests/support/gui/ScriptedDialogs.h"

namespace
{
// Expected bounds of one named child at widths 702 and 1000; the row is sized to height 140 in
// both.
struct Bounds
{
    const char* child;
    // At 702 the button row ends where the name editor ends: 514 + 128 = 642 = 24 + 618, and the
    // mute button spans 654 to 678, leaving a 24 margin.
    juce::Rectangle<int> at702;
    // At 1000 the buttons step by 162 (150 wide plus a 12 gap) from 304 to 790, and 790 + 150 =
    // 940 = 24 + 916, the editor's right edge.
    juce::Rectangle<int> at1000;
};

// At 702 the narrow column applies with q = 140; at 1000 the fixed 150-wide one.
const Bounds layout[] = {
    { "groupDevice", { 0, 0, 702, 136 }, { 0, 0, 1000, 136 } },
    { "textEditorName", { 24, 24, 618, 24 }, { 24, 24, 916, 24 } },
    { "textButtonMute", { 654, 24, 24, 24 }, { 952, 24, 24, 24 } },
    { "comboBoxProfiles", { 24, 60, 618, 24 }, { 24, 60, 916, 24 } },
    { "toggleButtonLink", { 24, 96, 128, 24 }, { 24, 96, 150, 24 } },
    { "textButtonFootswitch", { 94, 96, 128, 24 }, { 304, 96, 150, 24 } },
    { "textButtonUpload", { 234, 96, 128, 24 }, { 466, 96, 150, 24 } },
    { "textButtonClearAllProfiles", { 374, 96, 128, 24 }, { 628, 96, 150, 24 } },
    { "textButtonUpdateFirmware", { 514, 96, 128, 24 }, { 790, 96, 150, 24 } },
};

// Returns the first direct child with this name, or nullptr when none has it; grandchildren are
// not searched.
juce::Component* childNamed (DeviceComponent& row, const juce::String& name)
{
    for (auto* child : row.getChildren())
        if (child->getName() == name)
            return child;
    return nullptr;
}
} // namespace

TEST (DeviceComponentRow, BuildsTheNineChildrenInOrderWithTheirTexts)
{
    DeviceComponent row;

    juce::StringArray names;
    for (auto* child : row.getChildren())
        names.add (child->getName());
    // getChildren order differs from the layout, where the footswitch button sits left of upload;
    // the tenth child is the slot-name hint.
    EXPECT_EQ (names.joinIntoString (","),
               "groupDevice,textEditorName,textButtonMute,comboBoxProfiles,toggleButtonLink,"
               "textButtonUpload,textButtonClearAllProfiles,textButtonFootswitch,textButtonUpdateFirmware,"
               "labelNoSlotNames");
    // The nine controls show; the hint about unnamed slots waits for a loudspeaker without any.
    EXPECT_FALSE (noSlotNamesLabelOf (row).isVisible());

    EXPECT_EQ (muteButtonOf (row).getButtonText(), "M");
    EXPECT_EQ (muteButtonOf (row).getTooltip(), "Mute/unmute this loudspeaker");
    EXPECT_EQ (nameEditorOf (row).getTooltip(), "Name of loudspeaker. Type in a new name if you want to change it.");
    EXPECT_EQ (linkButtonOf (row).getButtonText(), "Link");
    EXPECT_EQ (uploadButtonOf (row).getButtonText(), "Upload Profile");
    EXPECT_EQ (clearAllButtonOf (row).getButtonText(), "Clear All Profiles");
    EXPECT_EQ (footswitchButtonOf (row).getButtonText(), "Vivorud Mode");
    EXPECT_EQ (firmwareButtonOf (row).getButtonText(), "Update FW");
    EXPECT_EQ (profileBoxOf (row).getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_TRUE (nameEditorOf (row).getText().isEmpty());
    EXPECT_FALSE (nameEditorOf (row).isMultiLine());
    EXPECT_FALSE (profileBoxOf (row).isTextEditable());
    // The profile box keeps a pointer back to its row.
    EXPECT_EQ (profileBoxOf (row).owner, &row);
    EXPECT_NE (dynamic_cast<VireoAudio_LookAndFeel*> (&row.getLookAndFeel()), nullptr);

    EXPECT_EQ (row.getDisplayName(), "Calix 2");
    // Before any connection the row has no current slot and is not busy.
    EXPECT_FALSE (row.currentSlot().has_value());
    // Pins the protocol's minimum firmware constant to the value shown.
    EXPECT_EQ (CommandProtocol::minimumFirmwareVersion, 0xD00u);
    EXPECT_NE (frameOf (row).getText(), "Master");
    EXPECT_TRUE (nameEditorOf (row).isEnabled());
    EXPECT_FALSE (row.isBusy());
}

TEST (DeviceComponentRow, LaysOutBothColumns)
{
    DeviceComponent row;

    for (const int width : { 702, 1000 })
    {
        // Only the width changes between passes, so only the column arithmetic differs.
        row.setSize (width, 140);
        for (const auto& expected : layout)
        {
            auto* child = childNamed (row, expected.child);
            // A missing child ends the whole test here, so getBounds is never called on null.
            ASSERT_NE (child, nullptr) << expected.child;
            EXPECT_EQ (child->getBounds(), width == 702 ? expected.at702 : expected.at1000)
                << expected.child << " at width " << width;
        }
    }
}

TEST (DeviceComponentRow, SetMasterTrueThenFalse)
{
    DeviceComponent row;

    // Master mode keeps the profile box and mute usable but disables upload, clear-all and
    // footswitch; setting it back to false empties the frame text and enables them again.
    row.set_master (true);
    EXPECT_EQ (frameOf (row).getText(), "Master");
    EXPECT_EQ (frameOf (row).getText(), "Master");
    EXPECT_TRUE (profileBoxOf (row).isEnabled());
    EXPECT_TRUE (muteButtonOf (row).isEnabled());
    EXPECT_FALSE (uploadButtonOf (row).isEnabled());
    EXPECT_FALSE (clearAllButtonOf (row).isEnabled());
    EXPECT_FALSE (footswitchButtonOf (row).isEnabled());

    row.set_master (false);
    EXPECT_NE (frameOf (row).getText(), "Master");
    EXPECT_TRUE (frameOf (row).getText().isEmpty());
    EXPECT_TRUE (profileBoxOf (row).isEnabled());
    EXPECT_TRUE (muteButtonOf (row).isEnabled());
    EXPECT_TRUE (uploadButtonOf (row).isEnabled());
    EXPECT_TRUE (clearAllButtonOf (row).isEnabled());
    EXPECT_TRUE (footswitchButtonOf (row).isEnabled());
}

TEST (DeviceComponentRow, LinkAndFirmwareButtonsReachTheListeners)
{
    DeviceComponent row;
    RecordingListener listener;
    row.addListener (&listener);

    linkButtonOf (row).triggerClick();
    firmwareButtonOf (row).triggerClick();
    // JUCE delivers triggerClick through the message loop, so the loop is pumped before the
    // records are read; the recorded order follows the click order.
    ScriptedDialogs::pumpMessages (100);

    // The click toggled the link button on.
    EXPECT_TRUE (linkButtonOf (row).getToggleState());
    EXPECT_EQ (listener.calls.joinIntoString (","), "link,firmware");
    row.removeListener (&listener);
}

TEST (DeviceComponentRow, CommandMouseDownDoesNotOpenTheList)
{
    DeviceComponent row;
    profileBoxOf (row).addItem ("Factory EQ", 1);
    profileBoxOf (row).setSelectedId (1, juce::dontSendNotification);
    // Dialogs are scripted so that any box the click opened would be recorded in dialogTitles.
    ScriptedDialogs dialogs;

    // With "Factory EQ" selected there is no slot to rename either.
    releaseMouseOn (profileBoxOf (row), true);

    EXPECT_FALSE (profileBoxOf (row).isPopupActive());
    EXPECT_TRUE (dialogs.dialogTitles.isEmpty());
}

TEST (DeviceComponentRow, OpeningAMissingPortFails)
{
    // Dialogs and the log capture exist before the row, so they catch what its failed open
    // reports.
    ScriptedDialogs dialogs;
    LogCapture log;
    DeviceComponent row ("/nonexistent/tty.usbmodemNONE");

    // connectAndWait yields false because the row reports that it is not to be shown.
    EXPECT_FALSE (connectAndWait (row));

    const auto messages = dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].icon, Dialogs::Icon::warning);
    EXPECT_EQ (messages[0].title, "Opening device");
    EXPECT_TRUE (messages[0].text.startsWith ("Opening device failed with error: ")) << messages[0].text;
    // The prefix must be followed by some error text.
    EXPECT_GT (messages[0].text.length(), juce::String ("Opening device failed with error: ").length());
    // The port path is logged with a line end right after it.
    EXPECT_TRUE (log.contains ("/nonexistent/tty.usbmodemNONE\n"));
}
