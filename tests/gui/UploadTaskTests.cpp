/*
 * Tests UploadTask, which sends one channel's biquad sections to a simulated loudspeaker while a
 * progress window, run through Dialogs and ScriptedDialogs, is shown. The fixture builds a
 * single-configuration profile, runs the task, and keeps the session's result; helpers then read
 * what the simulated speaker received, treating the lines before the first one starting with "STR"
 * as the transfer and decoding section lines with UploadLine. The tests check the order of mute,
 * sections, store, name query and unmute, the cap of 20 sections, failures on NAK, timeout, unplug
 * and cancel, scaling by balance gain and a0, and refusal of coefficients outside -128 to 128
 * before anything is sent. checkChoice is tested separately with 1-based profile and channel
 * numbers.
 */
#include "tests/support/LogCapture.h"
#include "device/UploadLine.h"
#include "gui/UploadTask.h"
#include "tests/support/gui/ScriptedDialogs.h"
#include "tests/support/SimulatedSession.h"

#include <gtest/gtest.h>

#include <boost/system/error_code.hpp>

#include <algorithm>
#include <chrono>

namespace
{
class UploadTaskTest : public ::testing::Test
{
protected:
    // One configuration with the channel to send at position 1.
    void makeChannel (int sections, float balanceGain = 0.0f)
    {
        // The channel at position 0 is an empty placeholder; run always sends the one at position
        // 1.
        auto* configuration = profile.configurations.add (new SonaworksProfile::Configuration());
        configuration->channels.add (new SonaworksProfile::Channel());
        auto* channel = configuration->channels.add (new SonaworksProfile::Channel());
        channel->balance_gain = balanceGain;
        for (int k = 0; k < sections; ++k)
        {
            auto* b = channel->biquads.add (new SonaworksProfile::Biquad());
            // b0 differs per section, 0.5, 0.51, 0.52 and so on, so each decoded line can be
            // matched to its section.
            b->b0 = 0.5f + 0.01f * (float) k;
            b->b1 = -0.25f;
            b->b2 = 0.125f;
            b->a1 = -0.5f;
            b->a2 = 0.25f;
        }
    }

    // Every test needs the simulated session connected; without it run would fail for an unrelated
    // reason.
    void SetUp() override { ASSERT_TRUE (link.connectedOk); }

    // Uploads the channel at position 1 into slot 1 behind the progress window.
    bool run (ScriptedDialogs::TaskScript script = {})
    {
        if (script)
            dialogs.taskScripts.push_back (script);
        const auto& channel = *profile.configurations[0]->channels[1];
        // Slot index 0 appears on the wire as "STR0 Test".
        UploadTask task ("Uploading sound profile", link.session, LoudspeakerSession::UploadRequest::forChannel (channel, 0, "Test", false));
        // runTask reports whether the task ran to the end; it is false when the progress window
        // was cancelled, and the result is still read afterwards.
        const auto completed = Dialogs::get().runTask (task);
        result = task.getResult();
        failed = ! result.succeeded;
        return completed;
    }

    // The transfer's lines: what came before storing.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> transfer;
        for (const auto& line : link.speaker->getReceivedLines())
        {
            // rfind with position 0 only matches at the start, so this stops at the first line
            // beginning with "STR".
            if (line.rfind ("STR", 0) == 0)
                break;
            transfer.push_back (line);
        }
        return transfer;
    }

    bool hasNotice (const juce::String& title, const juce::String& text) const
    {
        return std::any_of (result.notices.begin(), result.notices.end(), [&] (const auto& notice)
                            { return notice.title == title && notice.text == text; });
    }

    std::vector<uint32_t> sentIndices() const
    {
        std::vector<uint32_t> indices;
        for (const auto& line : lines())
            if (auto decoded = UploadLine::decode (line))
                indices.push_back (decoded->index);
        return indices;
    }

    ScriptedDialogs dialogs;
    LogCapture log;
    SimulatedSession link;
    SonaworksProfile profile;
    LoudspeakerSession::Result result;
    bool failed = false;
};

// Gives 0 to n - 1; range (0) is empty, meaning no section was sent.
std::vector<uint32_t> range (uint32_t n)
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i)
        v.push_back (i);
    return v;
}
} // namespace

TEST_F (UploadTaskTest, MutesThenSendsEachSectionAfterTheLastAck)
{
    makeChannel (3);
    EXPECT_TRUE (run());
    EXPECT_FALSE (failed);

    const auto received = lines();
    // One "MT" plus three sections.
    ASSERT_EQ (received.size(), 4u);
    EXPECT_EQ (received[0], "MT");
    // The section number sits right after "BQD" as two digits: "00", "01", "02".
    EXPECT_EQ (received[1].substr (0, 19), "BQD0000000000000000");
    EXPECT_EQ (received[2].substr (0, 19), "BQD0100000000000000");
    EXPECT_EQ (received[3].substr (0, 19), "BQD0200000000000000");
    // Then the slot is stored, the names read back, and the loudspeaker unmuted.
    const auto all = link.speaker->getReceivedLines();
    EXPECT_EQ (std::vector<std::string> (all.begin() + 4, all.end()), (std::vector<std::string>{ "STR0 Test", "NM", "UMT" }));
    EXPECT_FALSE (link.speaker->isMuted());

    // b0 / a0 of section 1, and the negated feedback coefficients.
    const auto section1 = UploadLine::decode (received[2]);
    ASSERT_TRUE (section1.has_value());
    // The values run b2, b1, b0, -a2, -a1, each divided by a0; section 1 has b0 = 0.51, -a2 =
    // -0.25 and -a1 = 0.5.
    EXPECT_NEAR (section1->values[2], 0.51, 1e-6);
    EXPECT_NEAR (section1->values[3], -0.25, 1e-6);
    EXPECT_NEAR (section1->values[4], 0.5, 1e-6);

    // Each line is logged as sent, with its line feed, and each reply.
    EXPECT_TRUE (log.contains (juce::String (received[3] + "\n")));
    EXPECT_GE (log.getMessages().indexOf ("ACK"), 0);

    const auto transcript = link.speaker->getTranscript();
    using std::chrono::milliseconds;
    // Transcript entries carry arrival times; only lower bounds are checked, so a slow machine
    // cannot fail them.
    EXPECT_GE (transcript[1].time - transcript[0].time, milliseconds (500));
    EXPECT_GE (transcript[3].time - transcript[2].time, milliseconds (250));
    EXPECT_TRUE (hasNotice ("Upload", "Sound profile upload completed successfully."));
    EXPECT_EQ (result.notices.size(), 1u);
}

TEST_F (UploadTaskTest, SendsAtMostTwentySections)
{
    makeChannel (25);
    EXPECT_TRUE (run());
    // 25 sections are prepared but only indices 0 to 19 go out; 21 lines are "MT" plus those 20.
    EXPECT_EQ (sentIndices(), range (20));
    EXPECT_EQ (lines().size(), 21u);
}

TEST_F (UploadTaskTest, ChannelWithoutSectionsOnlyMutes)
{
    makeChannel (0);
    EXPECT_TRUE (run());
    EXPECT_FALSE (failed);
    // With no sections, nothing but the mute precedes storing.
    EXPECT_EQ (lines(), std::vector<std::string>{ "MT" });
}

TEST_F (UploadTaskTest, NakEndsTheTransferAsFailed)
{
    makeChannel (5);
    // Section 1 is answered with "NAK", so sections 0 and 1 are sent and none after.
    link.speaker->setNakOnSection (1);
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    EXPECT_EQ (sentIndices(), range (2));
    EXPECT_TRUE (hasNotice ("Uploading profile", "Sound profile upload failed: NAK" + link.leftMuted()));
}

TEST_F (UploadTaskTest, TimeoutOnOneSectionEndsTheTransferWithOneWarning)
{
    makeChannel (6);
    // Section 4 gets no reply: sections 0 to 4 are sent, and the timeout produces exactly one
    // notice.
    link.speaker->setSilentOnSection (4);
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    EXPECT_EQ (sentIndices(), range (5));
    EXPECT_EQ (result.notices.size(), 1u);
    EXPECT_TRUE (hasNotice ("Uploading profile", "Sound profile upload failed with error: Timeout expired" + link.leftMuted()));
    EXPECT_TRUE (log.contains ("Timeout expired"));
}

TEST_F (UploadTaskTest, MuteFailureEndsTheTransfer)
{
    makeChannel (2);
    // No reply to the mute means no section is sent.
    link.speaker->setSilentCommand ("MT");
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    EXPECT_EQ (sentIndices(), range (0));
    EXPECT_TRUE (hasNotice ("Uploading profile", "Muting DSP failed with error: Timeout expired"));
}

TEST_F (UploadTaskTest, StrayAcknowledgementsDoNotAnswerLaterSections)
{
    // Three unasked "ACK" lines wait before the transfer; read as replies they
    // would hide the "NAK" of section 2.
    makeChannel (5);
    link.speaker->setNakOnSection (2);
    // If these stale lines were taken as replies, sections 0 to 2 would each see "ACK"; range (3)
    // together with the NAK notice shows section 2's own reply was read.
    link.speaker->sendUnsolicited ("ACK\nACK\nACK\n");
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    EXPECT_EQ (sentIndices(), range (3));
    EXPECT_TRUE (hasNotice ("Uploading profile", "Sound profile upload failed: NAK" + link.leftMuted()));
}

TEST_F (UploadTaskTest, UnplugDuringTheTransferGivesOneWarningWithTheReason)
{
    makeChannel (6);
    link.speaker->setUnplugAfterLines (6 + 3); // the handshake's six queries, then "MT" and sections 0 and 1
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    ASSERT_EQ (result.notices.size(), 1u);
    const auto text = result.notices[0].text;
    EXPECT_TRUE (text.startsWith ("Sound profile upload failed with error: ")) << text;
    // The reason must not be the message of a default, no-error error code.
    EXPECT_FALSE (text.contains (boost::system::error_code().message())) << text;
}

TEST_F (UploadTaskTest, BalanceGainOnSectionZeroOnlyAndDivisionByA0)
{
    // 6.0206 dB is a factor of 2, applied to section 0 only: b2 0.125 becomes 0.25, b1 -0.25
    // becomes -0.5, b0 0.5 becomes 1.0, while -a2 and -a1 stay -0.25 and 0.5.
    makeChannel (2, 6.0206f);
    profile.configurations[0]->channels[1]->biquads[1]->a0 = 2.0f;
    profile.configurations[0]->channels[1]->biquads[1]->b0 = 1.0f;
    EXPECT_TRUE (run());

    const auto received = lines();
    ASSERT_EQ (received.size(), 3u);
    const auto zero = UploadLine::decode (received[1]);
    const auto one = UploadLine::decode (received[2]);
    ASSERT_TRUE (zero && one);
    EXPECT_NEAR (zero->values[0], 0.25, 1e-5);
    EXPECT_NEAR (zero->values[1], -0.5, 1e-5);
    EXPECT_NEAR (zero->values[2], 1.0, 1e-5);
    EXPECT_NEAR (zero->values[3], -0.25, 1e-6);
    EXPECT_NEAR (zero->values[4], 0.5, 1e-6);

    EXPECT_EQ (received[2].substr (35, 8), "00008000");
    // Section 1 has no gain but a0 = 2: b2 0.125 / 2 = 0.0625 and -a2 becomes -0.25 / 2 = -0.125.
    EXPECT_NEAR (one->values[0], 0.0625, 1e-6);
    EXPECT_NEAR (one->values[3], -0.125, 1e-6);
}

TEST_F (UploadTaskTest, CancelStopsBeforeTheNextSection)
{
    makeChannel (10);
    // Cancels once three lines have arrived, so the transfer is stopped partway.
    const auto completed = run (ScriptedDialogs::cancelWhen ([this]
                                                             { return link.speaker->getReceivedLines().size() >= 3; }));
    EXPECT_FALSE (completed);

    // Lets anything still queued after the cancel arrive; at most one more section may follow the
    // third line.
    ScriptedDialogs::pumpMessages (600);
    EXPECT_LE (lines().size(), 4u);
    EXPECT_GE (lines().size(), 3u);
}

TEST_F (UploadTaskTest, SectionsThatWouldWrapAreRefusedBeforeAnythingIsSent)
{
    // +50 dB takes b0 of section 0 from 0.5 to 158.
    makeChannel (3, 50.0f);
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    // The notice numbers sections from 1, so index 0 is called section 1; no line is received and
    // the speaker is never muted, so the check runs before muting.
    EXPECT_EQ (result.failure, LoudspeakerSession::Failure::invalidRequest);
    ASSERT_EQ (result.notices.size(), 1u);
    EXPECT_EQ (result.notices[0].title, "Uploading Sound Profile");
    EXPECT_TRUE (result.notices[0].text.startsWith ("This sound profile cannot be uploaded: section 1 has b0/a0*g = 158.1"))
        << result.notices[0].text;
    EXPECT_TRUE (result.notices[0].text.endsWith (", outside -128 to 128. Nothing was sent.")) << result.notices[0].text;
    EXPECT_TRUE (link.speaker->getReceivedLines().empty());
    EXPECT_FALSE (link.speaker->isMuted());
}

TEST (UploadTaskChoice, RefusesWhatCannotBeUploaded)
{
    juce::OwnedArray<SonaworksProfile> profiles;
    profiles.add (new SonaworksProfile()); // no configuration
    auto* second = profiles.add (new SonaworksProfile());
    second->configurations.add (new SonaworksProfile::Configuration());
    second->configurations[0]->channels.add (new SonaworksProfile::Channel());
    second->configurations[0]->channels.add (new SonaworksProfile::Channel());

    // Ids are 1-based: profile 1 has no configuration, profile 2 has two channels, so only (2, 1)
    // and (2, 2) pass; zero, negative and out-of-range numbers are refused.
    const std::vector<std::tuple<int, int, bool>> cases{ { 0, 0, false }, { 0, 1, false }, { 3, 1, false }, { -1, 1, false }, { 1, 1, false }, { 2, 0, false }, { 2, 3, false }, { 2, 1, true }, { 2, 2, true } };
    for (const auto& [profileId, channelId, uploadable] : cases)
        EXPECT_EQ (UploadTask::checkChoice (profiles, profileId, channelId).isEmpty(), uploadable)
            << profileId << " " << channelId;
}

TEST (UploadTaskChoice, AChannelWhoseCoefficientsWouldWrapIsRefusedByName)
{
    juce::OwnedArray<SonaworksProfile> profiles;
    auto* profile = profiles.add (new SonaworksProfile());
    auto* configuration = profile->configurations.add (new SonaworksProfile::Configuration());
    // With a0 left at its default, a1 = 200 gives -a1/a0 = -200, beyond the limit, while 0.5 on
    // the left channel passes.
    for (const auto& [type, a1] : { std::pair<const char*, float> ("Left", 0.5f), std::pair<const char*, float> ("Right", 200.0f) })
    {
        auto* channel = configuration->channels.add (new SonaworksProfile::Channel());
        channel->type = type;
        channel->biquads.add (new SonaworksProfile::Biquad())->a1 = a1;
    }

    // An empty message means the choice can be uploaded.
    EXPECT_EQ (UploadTask::checkChoice (profiles, 1, 1), "");
    EXPECT_EQ (UploadTask::checkChoice (profiles, 1, 2),
               "Channel Right cannot be uploaded: section 1 has -a1/a0 = -200, outside -128 to 128. The loudspeaker "
               "would receive a different filter. Please choose another channel or profile.");
}
