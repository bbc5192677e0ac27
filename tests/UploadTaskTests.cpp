/*
 * Drives UploadTask against a simulated serial link and scripted dialogs, then checks what the
 * simulated loudspeaker received and what was logged or shown. The fixture fills a profile whose
 * second channel carries the sections, runs the task through the dialogs' task runner and records
 * whether it failed. Each test then decodes the received lines with UploadLine to compare section
 * indices and coefficient values. The expected order is a mute command first, then one line per
 * section, each sent only after the reply to the one before.
 */
#include "app/LogCapture.h"
#include "profiles/UploadLine.h"
#include "profiles/UploadTask.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/SimulatedLink.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
// gtest builds a fresh fixture for each test, so the profile, link, dialogs and captured log start
// empty every time.
class UploadTaskTest : public ::testing::Test
{
protected:
    // One configuration with the channel to send at position 1.
    void makeChannel (int sections, float balanceGain = 0.0f)
    {
        // Each call appends a configuration, but every test calls it once, so the task reads
        // configuration 0. Position 0 gets an empty channel so that channelIndex 1 points at the
        // filled one.
        auto* configuration = profile.configurations.add (new SonaworksProfile::Configuration());
        configuration->channels.add (new SonaworksProfile::Channel());
        auto* channel = configuration->channels.add (new SonaworksProfile::Channel());
        channel->balance_gain = balanceGain;
        for (int k = 0; k < sections; ++k)
        {
            auto* b = channel->biquads.add (new SonaworksProfile::Biquad());
            // b0 grows by 0.01 per section, so section k carries 0.5 + 0.01k; the 0.51 checked in
            // the first test is section 1's.
            b->b0 = 0.5f + 0.01f * (float) k;
            b->b1 = -0.25f;
            b->b2 = 0.125f;
            b->a1 = -0.5f;
            b->a2 = 0.25f;
        }
    }

    // A given script, such as a cancel condition, is queued before the task starts so the runner
    // applies it during this run; an empty one adds nothing.
    bool run (ScriptedDialogs::TaskScript script = {})
    {
        if (script)
            dialogs.taskScripts.push_back (script);
        UploadTask task ("Uploading sound profile");
        task.profile = &profile;
        task.channelIndex = 1;
        task.serial = link.serial.get();
        // The runner's result only says whether the task ran to its end. Transfer failure is read
        // separately from hasFailed, which is why several tests expect true here together with
        // failed set.
        const auto completed = Dialogs::get().runTask (task);
        failed = task.hasFailed();
        return completed;
    }

    std::vector<std::string> lines() const { return link.speaker->getReceivedLines(); }

    std::vector<uint32_t> sentIndices() const
    {
        std::vector<uint32_t> indices;
        // Lines UploadLine cannot decode, such as "MT", are skipped, so the result holds section
        // indices only.
        for (const auto& line : lines())
            if (auto decoded = UploadLine::decode (line))
                indices.push_back (decoded->index);
        return indices;
    }

    ScriptedDialogs dialogs;
    LogCapture log;
    SimulatedLink link;
    SonaworksProfile profile;
    bool failed = false;
};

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
    ASSERT_EQ (received.size(), 4u);
    EXPECT_EQ (received[0], "MT");
    // Only the first 19 characters are compared. The prefixes differ in the two digits after
    // "BQD", which count 00, 01, 02 with the section.
    EXPECT_EQ (received[1].substr (0, 19), "BQD0000000000000000");
    EXPECT_EQ (received[2].substr (0, 19), "BQD0100000000000000");
    EXPECT_EQ (received[3].substr (0, 19), "BQD0200000000000000");
    EXPECT_TRUE (link.speaker->isMuted());

    // b0 / a0 of section 1, and the negated feedback coefficients.
    const auto section1 = UploadLine::decode (received[2]);
    ASSERT_TRUE (section1.has_value());
    // The values run b2, b1, b0, then the negated a2 and a1. With b0 0.51, a2 0.25 and a1 -0.5,
    // positions 2 to 4 hold 0.51, -0.25 and 0.5.
    EXPECT_NEAR (section1->values[2], 0.51, 1e-6);
    EXPECT_NEAR (section1->values[3], -0.25, 1e-6);
    EXPECT_NEAR (section1->values[4], 0.5, 1e-6);

    // Each line is logged as sent, with its line feed, and each reply.
    EXPECT_TRUE (log.contains (juce::String (received[3] + "\n")));
    EXPECT_GE (log.getMessages().indexOf ("ACK"), 0);

    const auto transcript = link.speaker->getTranscript();
    using std::chrono::milliseconds;
    // At least 500 ms lie between the mute and section 0, and at least 250 ms between later
    // sections.
    EXPECT_GE (transcript[1].time - transcript[0].time, milliseconds (500));
    EXPECT_GE (transcript[3].time - transcript[2].time, milliseconds (250));
    EXPECT_TRUE (dialogs.getMessages().empty());
}

TEST_F (UploadTaskTest, SendsAtMostTwentySections)
{
    makeChannel (25);
    EXPECT_TRUE (run());
    // Of 25 sections only indices 0 to 19 are sent; the 21 lines include the mute.
    EXPECT_EQ (sentIndices(), range (20));
    EXPECT_EQ (lines().size(), 21u);
}

TEST_F (UploadTaskTest, ChannelWithoutSectionsOnlyMutes)
{
    makeChannel (0);
    EXPECT_TRUE (run());
    EXPECT_FALSE (failed);
    EXPECT_EQ (lines(), std::vector<std::string>{ "MT" });
}

TEST_F (UploadTaskTest, NakEndsTheTransferAsFailed)
{
    makeChannel (5);
    // Section 1 is still sent and answered with NAK, so indices 0 and 1 appear and nothing after.
    link.speaker->setNakOnSection (1);
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    EXPECT_EQ (sentIndices(), range (2));
    EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Sound profile upload failed: NAK"));
}

TEST_F (UploadTaskTest, TimeoutOnOneSectionEndsTheTransferWithOneWarning)
{
    makeChannel (6);
    // The speaker ignores section 4, so the wait for its reply times out. Exactly one message must
    // result, not one per remaining section.
    link.speaker->setSilentOnSection (4);
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    EXPECT_EQ (sentIndices(), range (5));
    EXPECT_EQ (dialogs.getMessages().size(), 1u);
    EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Sound profile upload failed with error: Timeout expired"));
    EXPECT_TRUE (log.contains ("Timeout expired"));
}

TEST_F (UploadTaskTest, MuteFailureEndsTheTransfer)
{
    makeChannel (2);
    link.speaker->setSilentCommand ("MT");
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    EXPECT_EQ (sentIndices(), range (0));
    EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Muting DSP failed with error: Timeout expired"));
}

TEST_F (UploadTaskTest, StrayAcknowledgementsDoNotAnswerLaterSections)
{
    // Three unasked "ACK" lines wait before the transfer; read as replies they
    // would hide the "NAK" of section 2.
    makeChannel (5);
    link.speaker->setNakOnSection (2);
    // These replies wait before the run, so input that was there before a command must not count
    // as its answer. Indices 0 to 2 show that section 2's NAK was read.
    link.speaker->sendUnsolicited ("ACK\nACK\nACK\n");
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    EXPECT_EQ (sentIndices(), range (3));
    EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Sound profile upload failed: NAK"));
}

TEST_F (UploadTaskTest, UnplugDuringTheTransferGivesOneWarningWithTheReason)
{
    makeChannel (6);
    link.speaker->setUnplugAfterLines (3); // "MT" and sections 0 and 1
    EXPECT_TRUE (run());
    EXPECT_TRUE (failed);
    // Exactly one message must appear, and it must carry a real reason. The text of a
    // default-constructed error code would mean none was passed on.
    ASSERT_EQ (dialogs.getMessages().size(), 1u);
    const auto text = dialogs.getMessages()[0].text;
    EXPECT_TRUE (text.startsWith ("Sound profile upload failed with error: ")) << text;
    EXPECT_FALSE (text.contains (boost::system::error_code().message())) << text;
}

TEST_F (UploadTaskTest, BalanceGainOnSectionZeroOnlyAndDivisionByA0)
{
    // 6.0206 dB is a gain of about 2. Section 0's expected b2, b1 and b0 (0.25, -0.5, 1.0) are
    // twice the stored 0.125, -0.25 and 0.5, while its feedback values stay unscaled.
    makeChannel (2, 6.0206f);
    // With a0 at 2, section 1 is divided through: b2 0.125 becomes 0.0625 and the negated a2,
    // -0.25, becomes -0.125.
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
    EXPECT_NEAR (one->values[0], 0.0625, 1e-6);
    EXPECT_NEAR (one->values[3], -0.125, 1e-6);
}

TEST_F (UploadTaskTest, CancelStopsBeforeTheNextSection)
{
    makeChannel (10);
    // Cancel is requested once the mute and two sections have arrived; the runner then reports the
    // task as not completed.
    const auto completed = run (ScriptedDialogs::cancelWhen ([this]
                                                             { return link.speaker->getReceivedLines().size() >= 3; }));
    EXPECT_FALSE (completed);

    // After further message pumping, at most one more line may have arrived.
    ScriptedDialogs::pumpMessages (600);
    EXPECT_LE (lines().size(), 4u);
    EXPECT_GE (lines().size(), 3u);
}

TEST_F (UploadTaskTest, MissingChannelSendsNothing)
{
    makeChannel (3);
    UploadTask task ("Uploading sound profile");
    task.profile = &profile;
    // Only positions 0 and 1 exist, so index 2 names no channel; the task fails without sending
    // even the mute.
    task.channelIndex = 2;
    task.serial = link.serial.get();
    Dialogs::get().runTask (task);
    EXPECT_TRUE (task.hasFailed());
    EXPECT_TRUE (lines().empty());
}

TEST (UploadTaskChoice, RefusesWhatCannotBeUploaded)
{
    juce::OwnedArray<SonaworksProfile> profiles;
    profiles.add (new SonaworksProfile()); // no configuration
    auto* second = profiles.add (new SonaworksProfile());
    second->configurations.add (new SonaworksProfile::Configuration());
    second->configurations[0]->channels.add (new SonaworksProfile::Channel());
    second->configurations[0]->channels.add (new SonaworksProfile::Channel());

    // Each tuple is a profile id, a channel id and whether upload is allowed; checkChoice returns
    // an empty string only for an allowed choice. The cases fit ids counted from 1. Profile 2 is
    // the second profile, with channel ids 1 and 2. Profile 1 has no configuration, and ids 0, -1
    // and 3 are out of range.
    const std::vector<std::tuple<int, int, bool>> cases{ { 0, 0, false }, { 0, 1, false }, { 3, 1, false }, { -1, 1, false }, { 1, 1, false }, { 2, 0, false }, { 2, 3, false }, { 2, 1, true }, { 2, 2, true } };
    for (const auto& [profileId, channelId, uploadable] : cases)
        EXPECT_EQ (UploadTask::checkChoice (profiles, profileId, channelId).isEmpty(), uploadable)
            << profileId << " " << channelId;
}
