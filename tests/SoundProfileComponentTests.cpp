/*
 * Tests the profile chooser that the upload flow shows in a dialog. SoundProfileLoader fills a
 * profile list and the chooser's profile box from a JSON file. The chooser then preselects a
 * profile and fills the channel box from the chosen profile's first configuration. OK writes the
 * chosen profile id, channel id and name into the three variables it was given by pointer, while
 * Cancel leaves them alone. The fixture starts those variables at sentinel values so that any
 * write shows.
 */
#include "profiles/SoundProfileComponent.h"
#include "profiles/SoundProfileLoader.h"
#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace
{
// The upload flow's sequence: create the chooser, read the file into it,
// point it at the list, then let the asynchronous selection arrive.
class SoundProfileComponentTest : public ::testing::Test
{
protected:
    // The profile list is assigned only after loading, and the pump lets the asynchronous
    // selection build the channel box before the test looks at it.
    void open (const juce::String& path)
    {
        chooser = std::make_unique<SoundProfileComponent> (&profileId, &channelId, &profileName);
        SoundProfileLoader::load (path, list, chooser->getProfileBox());
        chooser->setSize (400, 200);
        chooser->profiles = &list;
        ScriptedDialogs::pumpMessages (50);
    }

    juce::String example() const
    {
        return juce::File (TRELLIS_SOURCE_DIR).getChildFile ("resources/examples/example-profiles.json").getFullPathName();
    }

    ScriptedDialogs dialogs;
    juce::OwnedArray<SonaworksProfile> list;
    // Sentinels: -7 and "untouched" are never produced by the chooser, so they show that nothing
    // was written.
    int profileId = -7;
    int channelId = -7;
    juce::String profileName = "untouched";
    std::unique_ptr<SoundProfileComponent> chooser;
};
} // namespace

TEST_F (SoundProfileComponentTest, PreselectsFirstChannelAndReturnsTheChoice)
{
    open (example());
    auto& profiles = chooser->getProfileBox();
    auto& channels = chooser->getChannelBox();
    // With the example file, profile 3 is preselected and its first channel, "Left", is chosen.
    EXPECT_EQ (profiles.getSelectedId(), 3);
    ASSERT_EQ (channels.getNumItems(), 2);
    EXPECT_EQ (channels.getSelectedId(), 1);
    EXPECT_EQ (channels.getText(), "Left");

    channels.setSelectedId (2, juce::sendNotificationSync);
    chooser->getOkButton().triggerClick();
    ScriptedDialogs::pumpMessages (20);
    EXPECT_EQ (profileId, 3);
    EXPECT_EQ (channelId, 2);
    // The name written is the one the chooser shows for profile 3.
    EXPECT_EQ (profileName, "3 (192kHz)");
}

TEST_F (SoundProfileComponentTest, AnotherProfileReplacesTheChannels)
{
    open (example());
    // Changed in the list after loading; seeing it in the channel box shows the channels are
    // rebuilt from the list on each profile selection. Channel 2 is chosen first to show that the
    // selection resets to the first channel.
    list[1]->configurations[0]->channels[1]->type = "Right wall";
    chooser->getChannelBox().setSelectedId (2, juce::sendNotificationSync);

    chooser->getProfileBox().setSelectedId (2, juce::sendNotificationSync);
    ScriptedDialogs::pumpMessages (20);
    auto& channels = chooser->getChannelBox();
    ASSERT_EQ (channels.getNumItems(), 2);
    EXPECT_EQ (channels.getItemText (1), "Right wall");
    EXPECT_EQ (channels.getSelectedId(), 1);
}

TEST_F (SoundProfileComponentTest, CancelLeavesTheVariables)
{
    open (example());
    chooser->getCancelButton().triggerClick();
    ScriptedDialogs::pumpMessages (20);
    EXPECT_EQ (profileId, -7);
    EXPECT_EQ (channelId, -7);
    EXPECT_EQ (profileName, "untouched");
}

TEST_F (SoundProfileComponentTest, UnreadableFileOffersNothingAndOkGivesZeros)
{
    open ("/no/such/profile.json");
    EXPECT_EQ (chooser->getProfileBox().getNumItems(), 0);
    EXPECT_EQ (chooser->getChannelBox().getNumItems(), 0);
    chooser->getOkButton().triggerClick();
    ScriptedDialogs::pumpMessages (20);
    // With nothing loaded, OK still writes, giving zero ids and an empty name.
    EXPECT_EQ (profileId, 0);
    EXPECT_EQ (channelId, 0);
    EXPECT_EQ (profileName, "");
}

TEST_F (SoundProfileComponentTest, IdsPastTheListOrWithoutConfigurationOfferNoChannels)
{
    // Profile 5 is listed but is not at position 5; profile 1 has no configuration.
    auto file = juce::File::createTempFile (".json");
    // Two profiles without configurations. Id 5 is the second entry, so an id used as a list
    // position is out of range, and id 1 finds no configuration. Both give an empty channel box.
    file.replaceWithText ("{\"profile_configs\": [{\"id\": 1, \"sample_rate\": 192000}, {\"id\": 5, \"sample_rate\": 192000}]}");
    open (file.getFullPathName());
    EXPECT_EQ (chooser->getProfileBox().getSelectedId(), 5);
    EXPECT_EQ (chooser->getChannelBox().getNumItems(), 0);

    chooser->getProfileBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (chooser->getChannelBox().getNumItems(), 0);
    file.deleteFile();
}

TEST_F (SoundProfileComponentTest, EmptyChannelNamesKeepPositionsAsIds)
{
    open (example());
    // The first channel loses its name. It is left out, and the remaining channel keeps its
    // position 2 as its id, so no entry has id 1 and nothing is selected. Choosing 2 then 3 forces
    // profile 3's channels to be rebuilt.
    list[2]->configurations[0]->channels[0]->type = {};
    chooser->getProfileBox().setSelectedId (2, juce::sendNotificationSync);
    chooser->getProfileBox().setSelectedId (3, juce::sendNotificationSync);
    ScriptedDialogs::pumpMessages (20);
    auto& channels = chooser->getChannelBox();
    ASSERT_EQ (channels.getNumItems(), 1);
    EXPECT_EQ (channels.getItemId (0), 2);
    EXPECT_EQ (channels.getSelectedId(), 0);
}

TEST_F (SoundProfileComponentTest, LayoutAndDialogOptions)
{
    open (example());
    // Positions for the 400 × 200 size set in open().
    EXPECT_EQ (chooser->getProfileBox().getBounds(), juce::Rectangle<int> (118, 12, 264, 24));
    EXPECT_EQ (chooser->getOkButton().getBounds(), juce::Rectangle<int> (226, 164, 150, 24));
    EXPECT_EQ (chooser->getCancelButton().getBounds(), juce::Rectangle<int> (64, 164, 150, 24));

    juce::Component row;
    juce::DialogWindow::LaunchOptions options;
    // The chooser is moved into the options as their content, and the dialog is centred on the
    // given row.
    SoundProfileComponent::setDialogOptions (options, std::move (chooser), &row);
    EXPECT_EQ (options.dialogTitle, "Load Sound Profile");
    EXPECT_EQ (options.dialogBackgroundColour, juce::Colour (0xff2f2f2f));
    EXPECT_FALSE (options.escapeKeyTriggersCloseButton);
    EXPECT_TRUE (options.useNativeTitleBar);
    EXPECT_FALSE (options.resizable);
    EXPECT_EQ (options.componentToCentreAround, &row);
    EXPECT_NE (options.content.get(), nullptr);
}
