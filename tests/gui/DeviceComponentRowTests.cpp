#include "tests/gui/DeviceComponentTestSupport.h"

#include "tests/support/LogCapture.h"
#include "tests/support/gui/ScriptedDialogs.h"

namespace
{
struct Bounds
{
    const char* child;
    juce::Rectangle<int> at702;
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
    EXPECT_EQ (names.joinIntoString (","),
               "groupDevice,textEditorName,textButtonMute,comboBoxProfiles,toggleButtonLink,"
               "textButtonUpload,textButtonClearAllProfiles,textButtonFootswitch,textButtonUpdateFirmware,"
               "labelNoSlotNames");
    // The nine controls show; the hint about unnamed slots waits for a loudspeaker without any.
    EXPECT_FALSE (row.labelNoSlotNames.isVisible());

    EXPECT_EQ (row.textButtonMute.getButtonText(), "M");
    EXPECT_EQ (row.textButtonMute.getTooltip(), "Mute/unmute this loudspeaker");
    EXPECT_EQ (row.textEditorName.getTooltip(), "Name of loudspeaker. Type in a new name if you want to change it.");
    EXPECT_EQ (row.toggleButtonLink.getButtonText(), "Link");
    EXPECT_EQ (row.textButtonUpload.getButtonText(), "Upload Profile");
    EXPECT_EQ (row.textButtonClearAllProfiles.getButtonText(), "Clear All Profiles");
    EXPECT_EQ (row.textButtonFootswitch.getButtonText(), "Vivorud Mode");
    EXPECT_EQ (row.textButtonUpdateFirmware.getButtonText(), "Update FW");
    EXPECT_EQ (row.comboBoxProfiles.getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_TRUE (row.textEditorName.getText().isEmpty());
    EXPECT_FALSE (row.textEditorName.isMultiLine());
    EXPECT_FALSE (row.comboBoxProfiles.isTextEditable());
    EXPECT_EQ (row.comboBoxProfiles.owner, &row);
    EXPECT_EQ (&row.getLookAndFeel(), &row.lookAndFeel);

    EXPECT_EQ (row.device_name, "Calix 2");
    EXPECT_EQ (row.current_profile, -1);
    EXPECT_EQ (row.min_fw_version, 0xD00u);
    EXPECT_FALSE (row.is_master);
    EXPECT_FALSE (row.fw_compatible);
    EXPECT_FALSE (row.isBusy());
}

TEST (DeviceComponentRow, LaysOutBothColumns)
{
    DeviceComponent row;

    for (const int width : { 702, 1000 })
    {
        row.setSize (width, 140);
        for (const auto& expected : layout)
        {
            auto* child = childNamed (row, expected.child);
            ASSERT_NE (child, nullptr) << expected.child;
            EXPECT_EQ (child->getBounds(), width == 702 ? expected.at702 : expected.at1000)
                << expected.child << " at width " << width;
        }
    }
}

TEST (DeviceComponentRow, SetMasterTrueThenFalse)
{
    DeviceComponent row;

    row.set_master (true);
    EXPECT_TRUE (row.is_master);
    EXPECT_EQ (row.groupDevice.getText(), "Master");
    EXPECT_TRUE (row.comboBoxProfiles.isEnabled());
    EXPECT_TRUE (row.textButtonMute.isEnabled());
    EXPECT_FALSE (row.textButtonUpload.isEnabled());
    EXPECT_FALSE (row.textButtonClearAllProfiles.isEnabled());
    EXPECT_FALSE (row.textButtonFootswitch.isEnabled());

    row.set_master (false);
    EXPECT_FALSE (row.is_master);
    EXPECT_TRUE (row.groupDevice.getText().isEmpty());
    EXPECT_TRUE (row.comboBoxProfiles.isEnabled());
    EXPECT_TRUE (row.textButtonMute.isEnabled());
    EXPECT_TRUE (row.textButtonUpload.isEnabled());
    EXPECT_TRUE (row.textButtonClearAllProfiles.isEnabled());
    EXPECT_TRUE (row.textButtonFootswitch.isEnabled());
}

TEST (DeviceComponentRow, LinkAndFirmwareButtonsReachTheListeners)
{
    DeviceComponent row;
    RecordingListener listener;
    row.addListener (&listener);

    row.toggleButtonLink.triggerClick();
    row.textButtonUpdateFirmware.triggerClick();
    ScriptedDialogs::pumpMessages (100);

    EXPECT_TRUE (row.toggleButtonLink.getToggleState());
    EXPECT_EQ (listener.calls.joinIntoString (","), "link,firmware");
    row.removeListener (&listener);
}

TEST (DeviceComponentRow, CommandMouseDownDoesNotOpenTheList)
{
    DeviceComponent row;
    row.comboBoxProfiles.addItem ("Factory EQ", 1);
    row.comboBoxProfiles.setSelectedId (1, juce::dontSendNotification);
    ScriptedDialogs dialogs;

    // With "Factory EQ" selected there is no slot to rename either.
    releaseMouseOn (row.comboBoxProfiles, true);

    EXPECT_FALSE (row.comboBoxProfiles.isPopupActive());
    EXPECT_TRUE (dialogs.dialogTitles.isEmpty());
}

TEST (DeviceComponentRow, OpeningAMissingPortFails)
{
    ScriptedDialogs dialogs;
    LogCapture log;
    DeviceComponent row;
    row.port_name = "/nonexistent/tty.usbmodemNONE";

    EXPECT_FALSE (connectAndWait (row));

    const auto messages = dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].icon, Dialogs::Icon::warning);
    EXPECT_EQ (messages[0].title, "Opening device");
    EXPECT_TRUE (messages[0].text.startsWith ("Opening device failed with error: ")) << messages[0].text;
    EXPECT_GT (messages[0].text.length(), juce::String ("Opening device failed with error: ").length());
    EXPECT_TRUE (log.contains ("/nonexistent/tty.usbmodemNONE\n"));
}
