/*
 * Checks the sound profile chooser: boxes for profile and channel, a response plot, a sections
 * label and OK and Cancel buttons that write the choice into three variables the caller owns. open
 * follows the upload flow: build the chooser with pointers to profileId, channelId and
 * profileName, load the file into its profile box, size it, point it at the list, then pump
 * messages. The fields start at -7 and "untouched", so a test can tell whether OK wrote them.
 * boldCurveAt compares the pixel row of the bold curve in a snapshot of the plot with the row
 * FrequencyResponse::gainDb predicts.
 */
#include "profiles/FrequencyResponse.h"
#include "gui/SoundProfileComponent.h"
#include "gui/SoundProfileLoader.h"
#include "tests/support/gui/PlotPixels.h"
#include "tests/support/gui/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace
{
// The upload flow's sequence: create the chooser, read the file into it,
// point it at the list, then let the asynchronous selection arrive.
class SoundProfileComponentTest : public ::testing::Test
{
protected:
    void open (const juce::String& path)
    {
        // Each call replaces any earlier chooser; the chooser writes into these fields only when
        // OK is clicked.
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

    // The row of the plot's bold curve at a frequency, and where the chosen
    // channel's response puts it.
    std::pair<std::optional<float>, float> boldCurveAt (double frequency, int profile, int channel)
    {
        auto& plot = chooser->getResponsePlot();
        const auto image = plot.createComponentSnapshot (plot.getLocalBounds(), false);
        // The column is xForFrequency rounded to a whole pixel; rowInColumn returns no value when
        // no pixel in it is near the bold colour.
        const auto drawn = PlotPixels::rowInColumn (image, juce::roundToInt (plot.xForFrequency (frequency)), PlotPixels::near (juce::Colour (0xff0e85c5)));
        // Profile and channel are ids as offered in the boxes, counting from 1, so both are
        // reduced by one to index the list.
        const auto& c = *list[profile - 1]->configurations[0]->channels[channel - 1];
        return { drawn, plot.yForGain (FrequencyResponse::gainDb (c, list[profile - 1]->sample_rate, frequency)) };
    }

    ScriptedDialogs dialogs;
    juce::OwnedArray<SonaworksProfile> list;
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
    // The example offers profiles 2 and 3 and selects 3, and the channel box preselects its first
    // channel, "Left".
    EXPECT_EQ (profiles.getSelectedId(), 3);
    ASSERT_EQ (channels.getNumItems(), 2);
    EXPECT_EQ (channels.getSelectedId(), 1);
    EXPECT_EQ (channels.getText(), "Left");

    channels.setSelectedId (2, juce::sendNotificationSync);
    chooser->getOkButton().triggerClick();
    ScriptedDialogs::pumpMessages (20);
    EXPECT_EQ (profileId, 3);
    EXPECT_EQ (channelId, 2);
    // The name returned is the profile item text, not the channel name.
    EXPECT_EQ (profileName, "3 (192kHz)");
}

TEST_F (SoundProfileComponentTest, AnotherProfileReplacesTheChannels)
{
    open (example());
    // Renaming a channel after opening shows the box is rebuilt from the list when the profile
    // changes, and the selection goes back to channel 1 although 2 was chosen.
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
    // With nothing offered, OK still writes: zeros and an empty name replace the starting values.
    EXPECT_EQ (profileId, 0);
    EXPECT_EQ (channelId, 0);
    EXPECT_EQ (profileName, "");
}

TEST_F (SoundProfileComponentTest, ProfilesWithoutConfigurationOfferNoChannels)
{
    // Neither profile has a configuration. (A file whose ids are not their
    // positions is refused by the reader and offers no profile at all.)
    auto file = juce::File::createTempFile (".json");
    file.replaceWithText ("{\"profile_configs\": [{\"id\": 1, \"sample_rate\": 192000}, {\"id\": 2, \"sample_rate\": 192000}]}");
    open (file.getFullPathName());
    // Both profiles are offered and the last one is selected, as the reader does.
    EXPECT_EQ (chooser->getProfileBox().getSelectedId(), 2);
    EXPECT_EQ (chooser->getChannelBox().getNumItems(), 0);

    chooser->getProfileBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (chooser->getChannelBox().getNumItems(), 0);
    file.deleteFile();
}

TEST_F (SoundProfileComponentTest, EmptyChannelNamesKeepPositionsAsIds)
{
    open (example());
    list[2]->configurations[0]->channels[0]->type = {};
    // Switching to profile 2 and back to 3 rebuilds the channel box after the rename. The channel
    // with the empty name is left out, the other keeps its position 2 as its id, and nothing is
    // selected, so the id is 0.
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
    // These bounds follow from the 400 by 200 size set in open.
    EXPECT_EQ (chooser->getProfileBox().getBounds(), juce::Rectangle<int> (118, 12, 264, 24));
    EXPECT_EQ (chooser->getOkButton().getBounds(), juce::Rectangle<int> (226, 164, 150, 24));
    EXPECT_EQ (chooser->getCancelButton().getBounds(), juce::Rectangle<int> (64, 164, 150, 24));

    // The dialog grows to make room for the plot: the boxes keep their places,
    // the buttons their distance from the bottom-right corner.
    auto& content = *chooser;
    juce::Component row;
    juce::DialogWindow::LaunchOptions options;
    // setDialogOptions takes the chooser away, so content was taken by reference before the move.
    // The boxes start at x 118 and end 18 pixels from the right. OK ends at w - 24, and Cancel
    // ends at w - 186, 12 pixels before OK.
    SoundProfileComponent::setDialogOptions (options, std::move (chooser), &row);
    const auto w = SoundProfileComponent::dialogWidth;
    const auto h = SoundProfileComponent::dialogHeight;
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, w, h));
    EXPECT_EQ (content.getProfileBox().getBounds(), juce::Rectangle<int> (118, 12, w - 136, 24));
    EXPECT_EQ (content.getChannelBox().getBounds(), juce::Rectangle<int> (118, 48, w - 136, 24));
    EXPECT_EQ (content.getOkButton().getBounds(), juce::Rectangle<int> (w - 174, h - 36, 150, 24));
    EXPECT_EQ (content.getCancelButton().getBounds(), juce::Rectangle<int> (w - 336, h - 36, 150, 24));

    const auto plot = content.getResponsePlot().getBounds();
    EXPECT_GE (plot.getY(), content.getSectionsLabel().getBottom());
    EXPECT_GE (content.getSectionsLabel().getY(), content.getChannelBox().getBottom());
    EXPECT_LE (plot.getBottom(), content.getOkButton().getY() - 8);
    EXPECT_GE (plot.getHeight(), 300);
    EXPECT_TRUE (content.getLocalBounds().contains (plot));

    EXPECT_EQ (options.dialogTitle, "Load Sound Profile");
    EXPECT_EQ (options.dialogBackgroundColour, juce::Colour (0xff2f2f2f));
    EXPECT_FALSE (options.escapeKeyTriggersCloseButton);
    EXPECT_TRUE (options.useNativeTitleBar);
    EXPECT_FALSE (options.resizable);
    EXPECT_EQ (options.componentToCentreAround, &row);
    EXPECT_NE (options.content.get(), nullptr);
}

TEST_F (SoundProfileComponentTest, PlotFollowsBothBoxes)
{
    open (example());
    auto& plot = chooser->getResponsePlot();
    plot.setSize (600, 320);
    // One curve per channel of the selected profile; getSelectedChannel counts from 0, while
    // channel ids count from 1.
    EXPECT_EQ (plot.getNumCurves(), 2);
    EXPECT_EQ (plot.getSelectedChannel(), 0);

    // Profile 2's channels differ most around 200 Hz.
    chooser->getProfileBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (plot.getSelectedChannel(), 0);
    auto [drawn, expected] = boldCurveAt (200.0, 2, 1);
    ASSERT_TRUE (drawn.has_value());
    EXPECT_NEAR (*drawn, expected, 2.5f);

    chooser->getChannelBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (plot.getSelectedChannel(), 1);
    const auto [drawnRight, expectedRight] = boldCurveAt (200.0, 2, 2);
    ASSERT_TRUE (drawnRight.has_value());
    EXPECT_NEAR (*drawnRight, expectedRight, 2.5f);
    // The two channels lie more than 5 pixels apart at 200 Hz, so matching both shows the bold
    // curve really changed channel.
    EXPECT_GT (std::abs (expectedRight - expected), 5.0f);

    // The choice still comes back as before.
    chooser->getOkButton().triggerClick();
    ScriptedDialogs::pumpMessages (20);
    EXPECT_EQ (profileId, 2);
    EXPECT_EQ (channelId, 2);
}

TEST_F (SoundProfileComponentTest, EveryOfferedProfileAndChannelOfTheExampleFilesIsDrawn)
{
    // Both the JSON example and the encrypted one must offer two profiles and draw each channel
    // within 2.5 pixels at four frequencies across the band.
    for (const auto* name : { "example-profiles.json", "example-profiles.bin" })
    {
        SCOPED_TRACE (name);
        open (juce::File (example()).getSiblingFile (name).getFullPathName());
        chooser->getResponsePlot().setSize (600, 320);
        auto& profiles = chooser->getProfileBox();
        ASSERT_EQ (profiles.getNumItems(), 2);

        for (int item = 0; item < profiles.getNumItems(); ++item)
        {
            const auto profile = profiles.getItemId (item);
            profiles.setSelectedId (profile, juce::sendNotificationSync);
            // Channel ids run from 1 to the item count, which holds while no channel name is
            // empty.
            for (int channel = 1; channel <= chooser->getChannelBox().getNumItems(); ++channel)
            {
                SCOPED_TRACE (juce::String (profile) + "/" + juce::String (channel));
                chooser->getChannelBox().setSelectedId (channel, juce::sendNotificationSync);
                for (const auto frequency : { 30.0, 300.0, 3000.0, 15000.0 })
                {
                    const auto [drawn, expected] = boldCurveAt (frequency, profile, channel);
                    ASSERT_TRUE (drawn.has_value()) << frequency;
                    EXPECT_NEAR (*drawn, expected, 2.5f) << frequency;
                }
            }
        }
    }
}

TEST_F (SoundProfileComponentTest, SectionsLineSaysWhenOnlyTheFirstTwentyAreSent)
{
    // One 192 kHz profile with channels of 21, 20 and 3 pass-through sections.
    const auto channelJson = [] (const char* type, int sections)
    {
        juce::StringArray coefs;
        for (int i = 0; i < sections; ++i)
            coefs.add ("[1, 0, 0, 1, 0, 0]");
        return juce::String ("{\"type\": \"") + type + "\", \"coefs\": [" + coefs.joinIntoString (", ") + "]}";
    };
    auto file = juce::File::createTempFile (".json");
    file.replaceWithText ("{\"profile_configs\": [{\"id\": 1, \"sample_rate\": 192000}], \"channel_config\": [{\"profile_id\": 1, \"channels\": ["
                          + channelJson ("Long", 21) + ", " + channelJson ("Twenty", 20) + ", " + channelJson ("Short", 3) + "]}]}");
    open (file.getFullPathName());
    file.deleteFile();

    // The last row comes back to channel 1, so the warning must return after a channel without
    // one.
    const struct
    {
        int channelId;
        const char* text;
        bool warns;
    } cases[] = {
        { 1, "21 biquad sections: only the first 20 will be sent to the loudspeaker.", true },
        { 2, "20 biquad sections", false },
        { 3, "3 biquad sections", false },
        { 1, "21 biquad sections: only the first 20 will be sent to the loudspeaker.", true },
    };

    auto& label = chooser->getSectionsLabel();
    const auto normalColour = [&]
    {
        // The lambda runs at once and keeps the label colour shown for the 3-section channel as
        // the normal colour.
        chooser->getChannelBox().setSelectedId (3, juce::sendNotificationSync);
        return label.findColour (juce::Label::textColourId);
    }();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channelId);
        chooser->getChannelBox().setSelectedId (c.channelId, juce::sendNotificationSync);
        EXPECT_EQ (label.getText(), c.text);
        // The colour must differ from the normal one exactly when the text warns.
        EXPECT_EQ (label.findColour (juce::Label::textColourId) != normalColour, c.warns);
    }
}

TEST_F (SoundProfileComponentTest, TheGrownDialogShowsTheExampleProfile)
{
    open (example());
    // Sized as the grown dialog, not the 400 by 200 size set in open.
    chooser->setSize (SoundProfileComponent::dialogWidth, SoundProfileComponent::dialogHeight);
    const auto image = chooser->createComponentSnapshot (chooser->getLocalBounds(), false);

    // The bold curve lies inside the plot, under the boxes and over the buttons.
    const auto bold = PlotPixels::pixels (image, PlotPixels::near (juce::Colour (0xff0e85c5)));
    const auto plot = chooser->getResponsePlot().getBounds();
    const auto insidePlot = std::count_if (bold.begin(), bold.end(), [&] (auto p)
                                           { return plot.contains (p.first, p.second); });
    // More bold pixels inside the plot than half its width shows the curve runs across most of it.
    EXPECT_GT (insidePlot, plot.getWidth() / 2);

    // Kept for a look: build/test-output/SoundProfileComponent/dialog.png.
    const auto folder = juce::File (TRELLIS_BINARY_DIR).getChildFile ("test-output/SoundProfileComponent");
    folder.createDirectory();
    juce::FileOutputStream out (folder.getChildFile ("dialog.png"));
    // FileOutputStream appends to an existing file, so rewinding and truncating make each run
    // replace the old picture.
    out.setPosition (0);
    out.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
