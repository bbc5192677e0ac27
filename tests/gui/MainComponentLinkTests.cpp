#include "tests/gui/MainComponentTestSupport.h"
#include "tests/support/gui/RowControls.h"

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
        linkButtonOf (row (i)).setToggleState (on, juce::sendNotificationSync);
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
    return { profileBoxOf (row).isEnabled(), muteButtonOf (row).isEnabled(), uploadButtonOf (row).isEnabled(), clearAllButtonOf (row).isEnabled(), footswitchButtonOf (row).isEnabled() };
}

const std::vector<bool> allEnabled (5, true);
const std::vector<bool> allDisabled (5, false);
} // namespace

TEST_F (MainComponentLink, FollowersTakeTheMastersProfileAndMute)
{
    link (0, true);
    EXPECT_EQ (frameOf (row (0)).getText(), "Master");
    EXPECT_EQ (frameOf (row (0)).getText(), "Master");
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 0 }));

    press (muteButtonOf (row (0)), *main);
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
        EXPECT_EQ (profileBoxOf (row (i)).getSelectedId(), 2);
        EXPECT_TRUE (muteButtonOf (row (i)).getToggleState());
        EXPECT_NE (frameOf (row (i)).getText(), "Master");
        EXPECT_EQ (frameOf (row (i)).getText(), "");
        EXPECT_EQ (followerControlsEnabled (row (i)), std::vector<bool> ({ false, false, true, false, false }));
    }
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 0, 1, 2 }));
    EXPECT_EQ (frameOf (row (0)).getText(), "Master");

    // The master's profile and mute reach every follower.
    profileBoxOf (row (0)).setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (settleAll (*main));
    EXPECT_EQ (serial[1].getActiveSlot(), 2);
    EXPECT_TRUE (pumpUntil ([&]
                            { return serial[2].getActiveSlot() == 2 && serial[3].getActiveSlot() == 2; }));
    EXPECT_EQ (profileBoxOf (row (1)).getSelectedId(), 4);
    EXPECT_EQ (profileBoxOf (row (2)).getSelectedId(), 4);

    press (muteButtonOf (row (0)), *main);
    for (int n : { 1, 2, 3 })
        EXPECT_FALSE (serial[n].isMuted()) << n;
    EXPECT_FALSE (muteButtonOf (row (1)).getToggleState());
    EXPECT_FALSE (muteButtonOf (row (2)).getToggleState());

    // A follower's own change (as its row reports it) stays with that follower.
    profileBoxOf (row (1)).setSelectedId (5, juce::sendNotificationSync);
    row (1).buttonClicked (&muteButtonOf (row (1)));
    EXPECT_TRUE (settleAll (*main));
    EXPECT_EQ (serial[2].getActiveSlot(), 3);
    EXPECT_TRUE (serial[2].isMuted());
    for (int n : { 1, 3 })
    {
        EXPECT_EQ (serial[n].getActiveSlot(), 2) << n;
        EXPECT_FALSE (serial[n].isMuted()) << n;
    }
    EXPECT_EQ (profileBoxOf (row (0)).getSelectedId(), 4);
    EXPECT_EQ (profileBoxOf (row (2)).getSelectedId(), 4);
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
    press (muteButtonOf (row (0)), *main);
    ScriptedDialogs::pumpMessages (200);
    EXPECT_TRUE (settleAll (*main));
    EXPECT_FALSE (serial[1].isMuted());
    EXPECT_FALSE (muteButtonOf (row (0)).getToggleState());
    for (int i : { 1, 2 })
    {
        EXPECT_FALSE (serial[i + 1].isMuted()) << i;
        EXPECT_FALSE (muteButtonOf (row (i)).getToggleState()) << i;
        EXPECT_EQ (countLines (serial[i + 1], "MT"), 0) << i;
    }
    EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Muting DSP failed with error: [ERROR]"));
    serial[1].setErrorCommand ("MT", false);

    // The master refuses the switch: it stays on its slot and shows it; the followers stay too.
    serial[1].setErrorCommand ("RD");
    profileBoxOf (row (0)).setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (settleAll (*main));
    ScriptedDialogs::pumpMessages (200);
    EXPECT_TRUE (settleAll (*main));
    EXPECT_EQ (serial[1].getActiveSlot(), 0);
    EXPECT_EQ (profileBoxOf (row (0)).getSelectedId(), 2);
    EXPECT_EQ (row (0).currentSlot(), 0);
    for (int i : { 1, 2 })
    {
        EXPECT_EQ (serial[i + 1].getActiveSlot(), 0) << i;
        EXPECT_EQ (profileBoxOf (row (i)).getSelectedId(), 2) << i;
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
    EXPECT_NE (frameOf (row (0)).getText(), "Master");
    EXPECT_EQ (frameOf (row (0)).getText(), "");
    EXPECT_EQ (followerControlsEnabled (row (0)), allEnabled);
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 1, 2 }));
    EXPECT_EQ (frameOf (row (1)).getText(), "Master");
    EXPECT_EQ (frameOf (row (1)).getText(), "Master");
    EXPECT_NE (frameOf (row (2)).getText(), "Master");

    // Linked again, the row joins at the end as a follower.
    link (0, true);
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 1, 2, 0 }));
    EXPECT_NE (frameOf (row (0)).getText(), "Master");

    auto* formerMaster = &row (1);
    serial[2].unplug();
    main->deviceRemoved (serial.path (2));
    EXPECT_FALSE (main->getRows().contains (formerMaster));
    // Rows are now loudspeakers 1 and 3; loudspeaker 3's row is the master.
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 1, 0 }));
    EXPECT_EQ (frameOf (row (1)).getText(), "Master");
    EXPECT_EQ (frameOf (row (1)).getText(), "Master");

    // Unplugging a follower leaves the master as it is.
    serial[1].unplug();
    main->deviceRemoved (serial.path (1));
    ASSERT_EQ (main->getRows().size(), 1);
    EXPECT_EQ (main->getLinkGroup(), rowsAt ({ 0 }));
    EXPECT_EQ (frameOf (row (0)).getText(), "Master");
    EXPECT_EQ (row (0).getPortName(), serial.path (3));
}
