#include "tests/gui/MainComponentTestSupport.h"

namespace
{
struct MainComponentLink : MainComponentWithLoudspeakers
{
    std::unique_ptr<MainComponent> main;

    // Three rows; loudspeaker n starts on slot n - 1.
    void SetUp() override
    {
        for (int n = 1; n <= 3; ++n)
            serial.plug (n, n - 1);
        main = makeMain();
        ASSERT_EQ (main->getRows().size(), 3);
    }

    void TearDown() override { main.reset(); }

    DeviceComponent& row (int i) { return *main->getRows()[i]; }

    // Clicks the row's Link toggle. A follower's profile change reaches it
    // later, through the message loop, when `settle` is set.
    void link (int i, bool on, bool settle = true)
    {
        row (i).toggleButtonLink.setToggleState (on, juce::sendNotificationSync);
        if (settle)
        {
            EXPECT_TRUE (settleAll (*main));
        }
    }

    juce::Array<DeviceComponent*> rowsAt (std::initializer_list<int> indices)
    {
        juce::Array<DeviceComponent*> result;
        for (auto i : indices)
            result.add (&row (i));
        return result;
    }
};

std::vector<bool> followerControlsEnabled (DeviceComponent& row)
{
    return { row.comboBoxProfiles.isEnabled(), row.textButtonMute.isEnabled(), row.textButtonUpload.isEnabled(), row.textButtonClearAllProfiles.isEnabled(), row.textButtonFootswitch.isEnabled() };
}

const std::vector<bool> allEnabled (5, true);
const std::vector<bool> allDisabled (5, false);
} // namespace

TEST_F (MainComponentLink, FollowersTakeTheMastersProfileAndMute)
{
    link (0, true);
    EXPECT_TRUE (row (0).is_master);
    EXPECT_EQ (row (0).groupDevice.getText(), "Master");
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 0 }));

    press (row (0).textButtonMute, *main);
    ASSERT_TRUE (serial[1].isMuted());

    for (int i : { 1, 2 })
    {
        SCOPED_TRACE (i);
        link (i, true, false);
        EXPECT_EQ (followerControlsEnabled (row (i)), allDisabled);

        // Switched to the master's profile, the row enables its Upload button
        // again for any profile but the factory setting.
        auto& speaker = serial[i + 1];
        EXPECT_TRUE (settleAll (*main));
        EXPECT_EQ (speaker.getActiveSlot(), 0);
        EXPECT_TRUE (speaker.isMuted());
        EXPECT_EQ (row (i).comboBoxProfiles.getSelectedId(), 2);
        EXPECT_TRUE (row (i).textButtonMute.getToggleState());
        EXPECT_FALSE (row (i).is_master);
        EXPECT_EQ (row (i).groupDevice.getText(), "");
        EXPECT_EQ (followerControlsEnabled (row (i)), std::vector<bool> ({ false, false, true, false, false }));
    }
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 0, 1, 2 }));
    EXPECT_TRUE (row (0).is_master);

    // The master's profile and mute reach every follower.
    row (0).comboBoxProfiles.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (settleAll (*main));
    EXPECT_EQ (serial[1].getActiveSlot(), 2);
    EXPECT_TRUE (pumpUntil ([&]
                            { return serial[2].getActiveSlot() == 2 && serial[3].getActiveSlot() == 2; }));
    EXPECT_EQ (row (1).comboBoxProfiles.getSelectedId(), 4);
    EXPECT_EQ (row (2).comboBoxProfiles.getSelectedId(), 4);

    press (row (0).textButtonMute, *main);
    for (int n : { 1, 2, 3 })
        EXPECT_FALSE (serial[n].isMuted()) << n;
    EXPECT_FALSE (row (1).textButtonMute.getToggleState());
    EXPECT_FALSE (row (2).textButtonMute.getToggleState());

    // A follower's own change (as its row reports it) stays with that follower.
    row (1).comboBoxProfiles.setSelectedId (5, juce::sendNotificationSync);
    row (1).buttonClicked (&row (1).textButtonMute);
    EXPECT_TRUE (settleAll (*main));
    EXPECT_EQ (serial[2].getActiveSlot(), 3);
    EXPECT_TRUE (serial[2].isMuted());
    for (int n : { 1, 3 })
    {
        EXPECT_EQ (serial[n].getActiveSlot(), 2) << n;
        EXPECT_FALSE (serial[n].isMuted()) << n;
    }
    EXPECT_EQ (row (0).comboBoxProfiles.getSelectedId(), 4);
    EXPECT_EQ (row (2).comboBoxProfiles.getSelectedId(), 4);
}

TEST_F (MainComponentLink, FollowersCopyOnlyWhatTheMastersLoudspeakerTook)
{
    for (int i : { 0, 1, 2 })
        link (i, true);
    ASSERT_EQ (main->getLinkGroup(), rowsAt ({ 0, 1, 2 }));
    ASSERT_EQ (serial[2].getActiveSlot(), 0);
    for (int n : { 1, 2, 3 })
        serial[n].clearTranscript();

    // The master refuses to mute: its M shows it unmuted, and no follower is muted.
    serial[1].setErrorCommand ("MT");
    press (row (0).textButtonMute, *main);
    ScriptedDialogs::pumpMessages (200);
    EXPECT_TRUE (settleAll (*main));
    EXPECT_FALSE (serial[1].isMuted());
    EXPECT_FALSE (row (0).textButtonMute.getToggleState());
    for (int i : { 1, 2 })
    {
        EXPECT_FALSE (serial[i + 1].isMuted()) << i;
        EXPECT_FALSE (row (i).textButtonMute.getToggleState()) << i;
        EXPECT_EQ (countLines (serial[i + 1], "MT"), 0) << i;
    }
    EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Muting DSP failed with error: [ERROR]"));
    serial[1].setErrorCommand ("MT", false);

    // The master refuses the switch: it stays on its slot and shows it; the followers stay too.
    serial[1].setErrorCommand ("RD");
    row (0).comboBoxProfiles.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (settleAll (*main));
    ScriptedDialogs::pumpMessages (200);
    EXPECT_TRUE (settleAll (*main));
    EXPECT_EQ (serial[1].getActiveSlot(), 0);
    EXPECT_EQ (row (0).comboBoxProfiles.getSelectedId(), 2);
    EXPECT_EQ (row (0).current_profile, 0);
    for (int i : { 1, 2 })
    {
        EXPECT_EQ (serial[i + 1].getActiveSlot(), 0) << i;
        EXPECT_EQ (row (i).comboBoxProfiles.getSelectedId(), 2) << i;
        EXPECT_EQ (countLines (serial[i + 1], "RD"), 0) << i;
    }
    serial[1].setErrorCommand ("RD", false);
}

TEST_F (MainComponentLink, UnlinkingOrUnpluggingTheMasterPromotesTheNextLinkedRow)
{
    for (int i : { 0, 1, 2 })
        link (i, true);
    ASSERT_EQ (main->getLinkGroup(), rowsAt ({ 0, 1, 2 }));

    link (0, false);
    EXPECT_FALSE (row (0).is_master);
    EXPECT_EQ (row (0).groupDevice.getText(), "");
    EXPECT_EQ (followerControlsEnabled (row (0)), allEnabled);
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 1, 2 }));
    EXPECT_TRUE (row (1).is_master);
    EXPECT_EQ (row (1).groupDevice.getText(), "Master");
    EXPECT_FALSE (row (2).is_master);

    // Linked again, the row joins at the end as a follower.
    link (0, true);
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 1, 2, 0 }));
    EXPECT_FALSE (row (0).is_master);

    auto* formerMaster = &row (1);
    serial[2].unplug();
    main->deviceRemoved (serial.path (2));
    EXPECT_FALSE (main->getRows().contains (formerMaster));
    // Rows are now loudspeakers 1 and 3; loudspeaker 3's row is the master.
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 1, 0 }));
    EXPECT_TRUE (row (1).is_master);
    EXPECT_EQ (row (1).groupDevice.getText(), "Master");

    // Unplugging a follower leaves the master as it is.
    serial[1].unplug();
    main->deviceRemoved (serial.path (1));
    ASSERT_EQ (main->getRows().size(), 1);
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 0 }));
    EXPECT_TRUE (row (0).is_master);
    EXPECT_EQ (row (0).device_path, serial.path (3));
}
