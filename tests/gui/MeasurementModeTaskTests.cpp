/*
 * Checks that switching to measurement mode over a simulated loudspeaker session sends "MT", then
 * twenty pass-through sections, then "UMT", in that order. It also checks that a cancel, a NAK or
 * a section left without reply each stop the sequence, leave the speaker muted and show their own
 * dialog. Each test gets its own scripted dialogs, log capture and simulated session. SetUp
 * requires the session to have connected first. switchRow runs the task and returns its result,
 * and lines reads back every line the simulated speaker received.
 */
#include "tests/support/LogCapture.h"
#include "gui/MeasurementModeTask.h"
#include "device/UploadLine.h"
#include "tests/support/gui/ScriptedDialogs.h"
#include "tests/support/SimulatedSession.h"

#include <gtest/gtest.h>

namespace
{
// The tests append the text from link.leftMuted() to this before looking for the dialog.
constexpr const char* cancelText =
    "You canceled switching to measurement mode. Please power off and on your loudspeaker before you continue.";
constexpr const char* successText =
    "Switching to measurement mode completed successfully. You can now start with calibration measurement.";

class MeasurementModeTest : public ::testing::Test
{
protected:
    // Stops a test at once when the simulated link did not connect, so no later check fails for
    // that reason instead.
    void SetUp() override { ASSERT_TRUE (link.connectedOk); }

    MeasurementModeTask::SwitchResult switchRow()
    {
        return MeasurementModeTask::switchToMeasurementMode (link.session);
    }

    std::vector<std::string> lines() const { return link.speaker->getReceivedLines(); }

    ScriptedDialogs dialogs;
    LogCapture log;
    SimulatedSession link;
};
} // namespace

TEST_F (MeasurementModeTest, SendsTwentyPassThroughSectionsThenUnmutes)
{
    EXPECT_EQ (switchRow(), MeasurementModeTask::SwitchResult::switched);

    std::vector<std::string> expected{ "MT" };
    for (uint32_t k = 0; k < 20; ++k)
    {
        auto line = UploadLine::passThrough (k);
        // The lines the speaker reports lack the last character of each built upload line, so it
        // is dropped before comparing.
        line.pop_back();
        expected.push_back (line);
    }
    expected.push_back ("UMT");
    EXPECT_EQ (lines(), expected);
    // Pins the exact text of section 0: "BQD" and fields of 32, 8 and 16 characters, 59 characters
    // in all.
    EXPECT_EQ (expected[1], "BQD" + std::string (32, '0') + "00000001" + std::string (16, '0'));

    EXPECT_FALSE (link.speaker->isMuted());
    EXPECT_TRUE (dialogs.hasMessage ("Measurement Mode", successText));

    const auto messages = log.getMessages();
    // Sections are logged counting from 1, so k runs 1 to 20, not 0 to 19; indexOf gives -1 when a
    // text is absent.
    for (int k = 1; k <= 20; ++k)
        EXPECT_GE (messages.indexOf (juce::String (k) + " 0 0 1 0 0 "), 0) << k;
    EXPECT_GE (messages.indexOf ("ACK"), 0);
}

TEST_F (MeasurementModeTest, CancelLeavesTheLoudspeakerMuted)
{
    // The script cancels once the speaker holds three lines, "MT" and two sections; the bound
    // below allows one more line to arrive before the cancel takes hold.
    dialogs.taskScripts.push_back (ScriptedDialogs::cancelWhen ([this]
                                                                { return link.speaker->getReceivedLines().size() >= 3; }));
    EXPECT_EQ (switchRow(), MeasurementModeTask::SwitchResult::cancelled);
    // Lets queued messages, such as the cancel dialog, be delivered before the checks.
    ScriptedDialogs::pumpMessages (400);

    EXPECT_LE (lines().size(), 4u);
    EXPECT_TRUE (link.speaker->isMuted());
    EXPECT_TRUE (dialogs.hasMessage ("Measurement Mode", cancelText + link.leftMuted()));
    EXPECT_FALSE (dialogs.hasMessage ("Measurement Mode", successText));
}

TEST_F (MeasurementModeTest, FailedSwitchNeitherUnmutesNorReportsSuccess)
{
    link.speaker->setNakOnSection (3);
    // A NAK on section 3 ends the transfer after "MT" and sections 0 to 3, five lines, and the
    // unmute line is never sent.
    EXPECT_EQ (switchRow(), MeasurementModeTask::SwitchResult::failed);
    EXPECT_EQ (lines().size(), 5u);
    EXPECT_TRUE (link.speaker->isMuted());
    EXPECT_TRUE (dialogs.hasMessage ("Switching mode", "Switching mode failed: NAK" + link.leftMuted()));
    EXPECT_FALSE (dialogs.hasMessage ("Measurement Mode", successText));
}

TEST_F (MeasurementModeTest, TimeoutOnASectionIsReportedWithItsOwnText)
{
    link.speaker->setSilentOnSection (18);
    EXPECT_EQ (switchRow(), MeasurementModeTask::SwitchResult::failed);
    EXPECT_EQ (lines().size(), 20u); // "MT" and sections 0 to 18: the time-out ends the transfer
    // A time-out is reported under a different title and text than a NAK.
    EXPECT_TRUE (dialogs.hasMessage ("Uploading profile", "Switchign mdoe failed with error: Timeout expired" + link.leftMuted()));
    EXPECT_TRUE (link.speaker->isMuted());
}
