/*
 * Tests LoudspeakerList against simulated loudspeakers, whose folder reaches the list through
 * TRELLIS_SERIAL_DIR. A Members listener creates a SessionMember for each port the list adds and
 * records the add and remove events. The fixture plugs loudspeakers, starts the list, lists the
 * ports and waits in settle until no member is busy. Tests then drive user switches and mutes,
 * linking, mute-all, Vivorud Mode, measurement mode and plugging, and read back what each
 * simulated loudspeaker received and its state. The last test checks RepeatedWarnings on its own.
 */
#include "device/LoudspeakerList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SessionMember.h"
#include "tests/support/SimulatedLoudspeakers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using LinkRole = LoudspeakerList::LinkRole;

// The list's listener: a SessionMember per loudspeaker, and what it heard.
struct Members : LoudspeakerList::Listener
{
    // byPort owns the returned member, so the reference stays valid until loudspeakerRemoved
    // erases it; a second add of the same port replaces the earlier member.
    LoudspeakerList::Member& loudspeakerAdded (const juce::String& port, std::shared_ptr<LoudspeakerSession> session) override
    {
        events.add ("added " + port);
        auto& member = byPort[port];
        member = std::make_unique<SessionMember> (std::move (session));
        return *member;
    }

    void loudspeakerRemoved (const juce::String& port, bool) override
    {
        events.add ("removed " + port);
        byPort.erase (port);
    }

    std::map<juce::String, std::unique_ptr<SessionMember>> byPort;
    juce::StringArray events;
};

// Simulated loudspeakers in a folder the list takes as its serial devices; the
// list connects them all at start. Loudspeaker n starts on slot n - 1.
struct LoudspeakerListTest : testing::Test
{
    SimulatedLoudspeakers speakers;
    ScopedEnvironment serialDir{ "TRELLIS_SERIAL_DIR", speakers.getFolder().getFullPathName() };
    LogCapture capture;
    Members members;
    std::unique_ptr<LoudspeakerList> list;

    // The list is reset first, before the members it reported to and the simulated loudspeakers
    // behind them.
    ~LoudspeakerListTest() override
    {
        list.reset();
        members.byPort.clear();
        speakers.clear();
    }

    SimulatedLoudspeaker& plug (int n) { return speakers.plug (SimulatedLoudspeakers::namedSlots (n - 1), n); }
    SimulatedLoudspeaker& speaker (int n) { return speakers.byNumber (n); }

    // Loudspeakers 1 to count are plugged before the list exists, so the first listing finds them
    // all. Transcripts are cleared after settling, so each test's counts cover only the commands
    // it caused.
    void startWith (int count)
    {
        for (int n = 1; n <= count; ++n)
            plug (n);
        list = std::make_unique<LoudspeakerList> (members);
        list->listPortsNow();
        ASSERT_TRUE (settle());
        ASSERT_EQ (list->size(), count);
        speakers.clearTranscripts();
    }

    juce::String path (int n) const { return speakers.pathOf (n); }

    // The paths of loudspeakers `ns`, each after `prefix`.
    juce::StringArray paths (std::initializer_list<int> ns, const juce::String& prefix = {}) const
    {
        juce::StringArray result;
        for (int n : ns)
            result.add (prefix + path (n));
        return result;
    }
    SessionMember& member (int n) { return *members.byPort.at (path (n)); }

    // Until no loudspeaker is busy twice in a row, also with what finished operations start.
    bool settle()
    {
        // Two idle checks in a row are needed because a finished operation can start another from
        // the message loop, and 50 ms of dispatching between the checks gives it that chance;
        // settle fails if any wait for idleness passes 30 s.
        for (int idle = 0; idle < 2;)
        {
            if (! pumpUntil ([this]
                             { return std::none_of (members.byPort.begin(), members.byPort.end(), [] (const auto& m)
                                                    { return m.second->isBusy(); }); },
                             30000))
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            idle = std::none_of (members.byPort.begin(), members.byPort.end(), [] (const auto& m)
                                 { return m.second->isBusy(); })
                ? idle + 1
                : 0;
        }
        return true;
    }

    // As a row reports a choice the user made on it.
    void userSwitches (int n, int slot)
    {
        // The callback tells the list that the loudspeaker took the slot, and that report is what
        // followers copy.
        member (n).switchSlot (slot, [this, n]
                               { list->slotTaken (path (n)); });
        ASSERT_TRUE (settle());
    }

    void userMutes (int n, bool muted)
    {
        member (n).setMuted (muted, [this, n]
                             { list->muteTaken (path (n)); });
        ASSERT_TRUE (settle());
    }

    int count (int n, const std::string& prefix) { return SimulatedLoudspeakers::countReceived (speaker (n), prefix); }

    // Roles are listed in the simulated loudspeakers' order, skipping any loudspeaker without a
    // member.
    std::vector<LinkRole> roles()
    {
        std::vector<LinkRole> result;
        for (const auto& loudspeaker : speakers)
            if (const auto found = members.byPort.find (loudspeaker->getDevicePath()); found != members.byPort.end())
                result.push_back (found->second->role);
        return result;
    }
};
} // namespace

TEST_F (LoudspeakerListTest, StartUpListingAddsEveryLoudspeakerInOrderAndLogsItOnceConnected)
{
    startWith (3);
    EXPECT_EQ (members.events, paths ({ 1, 2, 3 }, "added "));
    EXPECT_EQ (list->getPorts(), paths ({ 1, 2, 3 }));
    for (int n : { 1, 2, 3 })
        EXPECT_EQ (member (n).currentSlot(), n - 1) << n;

    const auto messages = capture.getMessages();
    // After "devices:" the listing logs one message per path, in plug order.
    EXPECT_TRUE (messages.contains ("MainComponent::list_usb_com_devices()\n"));
    const int listing = messages.indexOf ("devices:\n");
    ASSERT_GE (listing, 0);
    EXPECT_EQ (messages[listing + 1], path (1) + "\n");
    EXPECT_EQ (messages[listing + 3], path (3) + "\n");
}

TEST_F (LoudspeakerListTest, FollowersTakeTheMastersMuteAndSlotWhenTheyJoin)
{
    startWith (3);
    // Loudspeaker 1 is muted before linking, so the followers that join must take its mute as well
    // as its slot.
    userMutes (1, true);

    list->setLinked (path (1), true);
    list->setLinked (path (2), true);
    list->setLinked (path (3), true);
    ASSERT_TRUE (settle());

    EXPECT_EQ (roles(), (std::vector<LinkRole>{ LinkRole::master, LinkRole::follower, LinkRole::follower }));
    EXPECT_EQ (list->getLinkGroup().getMembers(), paths ({ 1, 2, 3 }));
    for (int n : { 2, 3 })
    {
        EXPECT_TRUE (speaker (n).isMuted()) << n;
        EXPECT_EQ (speaker (n).getActiveSlot(), 0) << n;
        // Muted first, then switched without unmuting, as through the row's controls.
        const auto lines = speaker (n).getReceivedLines();
        ASSERT_FALSE (lines.empty()) << n;
        EXPECT_EQ (lines.front(), "MT") << n;
        EXPECT_EQ (count (n, "UMT"), 0) << n;
    }
}

TEST_F (LoudspeakerListTest, FollowersCopyOnlyWhatTheMastersLoudspeakerTook)
{
    startWith (3);
    for (int n : { 1, 2, 3 })
        list->setLinked (path (n), true);
    ASSERT_TRUE (settle());
    speakers.clearTranscripts();

    userSwitches (1, 2);
    for (int n : { 1, 2, 3 })
        EXPECT_EQ (speaker (n).getActiveSlot(), 2) << n;

    // The master refuses: the followers are not told.
    speaker (1).setErrorCommand ("RD");
    userSwitches (1, 3);
    // Passing false stops the refusal again.
    speaker (1).setErrorCommand ("RD", false);
    for (int n : { 2, 3 })
        EXPECT_EQ (count (n, "RD3"), 0) << n;
    userMutes (1, true);
    for (int n : { 2, 3 })
        EXPECT_TRUE (speaker (n).isMuted()) << n;
    // Transcripts are cleared here, so the UMT count covers only the refused unmute.
    speakers.clearTranscripts();
    speaker (1).setErrorCommand ("UMT");
    userMutes (1, false);
    speaker (1).setErrorCommand ("UMT", false);
    for (int n : { 1, 2, 3 })
    {
        EXPECT_EQ (speaker (n).getActiveSlot(), 2) << n;
        EXPECT_TRUE (speaker (n).isMuted()) << n;
    }
    for (int n : { 2, 3 })
    {
        EXPECT_EQ (count (n, "UMT"), 0) << n;
    }

    // A follower's own change stays with it.
    userSwitches (2, 1);
    EXPECT_EQ (speaker (2).getActiveSlot(), 1);
    EXPECT_EQ (speaker (1).getActiveSlot(), 2);
    EXPECT_EQ (speaker (3).getActiveSlot(), 2);
}

TEST_F (LoudspeakerListTest, TheNextLinkedTakesOverWhenTheMasterIsUnlinkedOrUnplugged)
{
    startWith (3);
    for (int n : { 1, 2, 3 })
        list->setLinked (path (n), true);

    list->setLinked (path (1), false);
    EXPECT_EQ (roles(), (std::vector<LinkRole>{ LinkRole::unlinked, LinkRole::master, LinkRole::follower }));

    // The list learns of the removal through deviceRemoved; path 2's member is then erased, and 3,
    // the only one left, becomes master.
    speaker (2).unplug();
    list->deviceRemoved (path (2));
    EXPECT_EQ (members.events[members.events.size() - 1], "removed " + path (2));
    EXPECT_EQ (list->getLinkGroup().getMembers(), paths ({ 3 }));
    EXPECT_EQ (member (3).role, LinkRole::master);
}

TEST_F (LoudspeakerListTest, MuteAllAndVivorudModeReachTheirLoudspeakers)
{
    startWith (2);

    list->setAllMuted (true);
    ASSERT_TRUE (settle());
    EXPECT_TRUE (speaker (1).isMuted());
    EXPECT_TRUE (speaker (2).isMuted());
    list->setAllMuted (false);
    ASSERT_TRUE (settle());
    EXPECT_FALSE (speaker (1).isMuted());
    EXPECT_FALSE (speaker (2).isMuted());

    // Vivorud Mode switches the linked loudspeakers only.
    speakers.clearTranscripts();
    // With no row linked, Vivorud Mode sends nothing at all; after 2 is linked, it sends that
    // loudspeaker a single FOOT1.
    list->setVivorudMode (true);
    ASSERT_TRUE (settle());
    EXPECT_TRUE (speaker (1).getReceivedLines().empty());
    list->setLinked (path (2), true);
    list->setVivorudMode (true);
    ASSERT_TRUE (settle());
    EXPECT_FALSE (speaker (1).isZizozor());
    EXPECT_TRUE (speaker (2).isZizozor());
    EXPECT_EQ (count (2, "FOOT1"), 1);
}

TEST_F (LoudspeakerListTest, MeasurementModeRunsOneLoudspeakerAfterAnotherAndSwitchesBack)
{
    startWith (2);

    juce::StringArray order;
    // The callback gets one session at a time. It checks that no session is busy, starts
    // measurementMode and waits up to 60 s for the result, so the sessions run one after another
    // in plug order.
    list->setMeasurementMode (true, [&] (std::shared_ptr<LoudspeakerSession> session)
                              {
                                  // The next one starts only after this one has ended.
                                  for (const auto& loudspeaker : speakers)
                                      EXPECT_FALSE (members.byPort.at (loudspeaker->getDevicePath())->session->getState().busy) << loudspeaker->getDevicePath();
                                  order.add (session->getPort());
                                  const auto result = session->measurementMode();
                                  ASSERT_EQ (result.wait_for (std::chrono::seconds (60)), std::future_status::ready);
                                  EXPECT_TRUE (result.get().succeeded); });
    EXPECT_EQ (order, paths ({ 1, 2 }));
    for (int n : { 1, 2 })
        EXPECT_EQ (count (n, "BQD"), 20) << n;

    speakers.clearTranscripts();
    // Switching back puts each loudspeaker on its own starting slot again, with RD0 sent once to
    // the first and RD1 once to the second.
    list->setMeasurementMode (false, {});
    ASSERT_TRUE (settle());
    EXPECT_EQ (count (1, "RD0"), 1);
    EXPECT_EQ (count (2, "RD1"), 1);
}

TEST_F (LoudspeakerListTest, ArrivalsDuringAFirmwareUpdateWaitUntilItHasEnded)
{
    startWith (1);
    // While a member is updating firmware, the list keeps neither the arrival of 2 nor the removal
    // of 1; after replayReportsSetAside, 2 is listed and 1 still is.
    member (1).updatingFirmware = true;

    plug (2);
    list->deviceConnected (path (2));
    list->deviceRemoved (path (1));
    EXPECT_EQ (list->getPorts(), paths ({ 1 }));

    member (1).updatingFirmware = false;
    list->replayReportsSetAside();
    EXPECT_EQ (list->getPorts(), paths ({ 1, 2 }));
}

TEST (RepeatedWarnings, TheSameTextOfOnePortWithinTheQuietPeriodRepeats)
{
    struct Case
    {
        const char* port;
        const char* text;
        bool repeats;
    };
    // A warning repeats only when the same port gave the same text last time; another text for
    // that port resets it, so the next "gone" shows again, while another port keeps its own
    // record.
    const Case cases[] = {
        { "a", "gone", false },
        { "a", "gone", true },
        { "b", "gone", false }, // another port
        { "a", "busy", false }, // another text
        { "a", "gone", false }, // after another text
        { "a", "gone", true },
    };

    RepeatedWarnings warnings;
    for (const auto& c : cases)
        EXPECT_EQ (warnings.repeats (c.port, c.text), c.repeats) << c.port << " " << c.text;

    // Retry: the next one is shown again.
    warnings.forget ("a");
    EXPECT_FALSE (warnings.repeats ("a", "gone"));

    // Past the quiet period nothing repeats.
    RepeatedWarnings noQuietPeriod (0);
    // A quiet period of 0 lets every warning through, even the same text twice in a row.
    noQuietPeriod.repeats ("a", "gone");
    EXPECT_FALSE (noQuietPeriod.repeats ("a", "gone"));
}
