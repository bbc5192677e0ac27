/*
 * Drives LoudspeakerSession against simulated loudspeakers and checks three things: the exact
 * lines each device receives, the state the session reports afterwards, and the notices each
 * Result carries. Every operation returns a shared_future, which the tests block on through
 * waitFor. ConnectedSession performs the handshake first and clears the transcript, so later
 * expectations see only the lines of the operation under test. Faults are set on the simulator
 * before an operation and cleared after it, because one connected fixture is reused across all
 * cases of a table. Further tests cover stopping, port locking, message-thread delivery and names
 * received as non-UTF-8 bytes.
 */
#include "device/LoudspeakerSession.h"
#include "device/UploadLine.h"
#include "serial/TimeoutSerial.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimulatedLoudspeakers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Session = LoudspeakerSession;
using Lines = std::vector<std::string>;

namespace
{
// Simulated loudspeakers in a private folder, numbered from 1.
class Speakers
{
public:
    // The loop variable only counts plugs, so exactly count devices are made, addressed afterwards
    // by index from 0 through operator[] and path.
    explicit Speakers (int count)
    {
        for (int n = 1; n <= count; ++n)
            loudspeakers.plug();
    }

    // Indexes straight into the held devices and dereferences the pointer; i must be below the
    // count given to the constructor, since nothing here checks it.
    SimulatedLoudspeaker& operator[] (size_t i) { return *loudspeakers[i]; }
    // This path is what a Session is built from, and it is also the line that opens each
    // handshake's block in the log.
    juce::String path (size_t i) const { return loudspeakers[i]->getDevicePath(); }

private:
    // Each test declares Speakers before its sessions, so by reverse destruction order the
    // simulated devices outlive every session that holds their ports.
    SimulatedLoudspeakers loudspeakers;
};

// Blocks the calling thread for up to 60 s, so one hung operation costs one failure rather than
// the whole run.
Session::Result waitFor (const std::shared_future<Session::Result>& future)
{
    // A generous deadline: a session that hangs fails the test instead of the run.
    if (future.wait_for (60s) != std::future_status::ready)
    {
        // ADD_FAILURE is non-fatal, so the test keeps running and its later checks compare against
        // the default Result returned below.
        ADD_FAILURE() << "operation did not end";
        return {};
    }
    return future.get();
}

// Returns the lines recorded since the simulator's last clearTranscript, which is why the fixtures
// and table loops clear it before the operation they check.
Lines received (SimulatedLoudspeaker& speaker)
{
    return speaker.getReceivedLines();
}

// What a box adds when a failure leaves the loudspeaker muted.
juce::String leftMuted (const Session& session)
{
    // Read from the live session at comparison time, e.g. name "Left" on port /dev/x gives two
    // newlines then "Left (/dev/x) is left muted."
    return "\n\n" + session.getState().name + " (" + session.getPort() + ") is left muted.";
}

// The exact queries a connect sends, in order; each parallel session must send all six and nothing
// else.
const Lines handshakeLines{ "GVRSN", "GTNM", "SCNDSP", "SCNPRM", "NM", "PRFL" };

// A connected session whose loudspeaker's transcript starts after the handshake.
struct ConnectedSession
{
    // The argument 0 is the delay that the settle-delay test sets to 60000. connect is awaited
    // here, so the fixture is usable once built, and the transcript is cleared only after the
    // handshake succeeds.
    explicit ConnectedSession (SimulatedLoudspeaker& simulated)
        : speaker (simulated)
        , session (simulated.getDevicePath())
    {
        const auto result = waitFor (session.connect (0));
        EXPECT_TRUE (result.succeeded);
        speaker.clearTranscript();
    }

    // A reference, so the simulated device must outlive this fixture.
    SimulatedLoudspeaker& speaker;
    // Destroyed with the fixture, which ends the session before the Speakers that own the device
    // are destroyed.
    Session session;
};

// Only b0 is set and the rest keep Biquad's defaults; the tests tell sections apart by b0 alone.
SonaworksProfile::Biquad section (float b0)
{
    SonaworksProfile::Biquad biquad;
    biquad.b0 = b0;
    return biquad;
}
} // namespace

// Starts eight connects before awaiting any, so the handshakes overlap. Each device gets its own
// name and active slot i % 4, e.g. i = 5 is "Speaker 6" on slot 1, so crossed replies between
// sessions show up as a wrong name or slot.
TEST (LoudspeakerSession, EightParallelHandshakesEachSendTheQueriesAndLogOneBlock)
{
    constexpr size_t count = 8;
    Speakers speakers ((int) count);
    for (size_t i = 0; i < count; ++i)
        speakers[i].setState ([&]
                              {
                                  auto state = speakers[i].getState();
                                  state.name = "Speaker " + std::to_string (i + 1);
                                  state.slotNames = { "A", "B", "C", "D" };
                                  state.activeSlot = (int) i % 4;
                                  return state; }());

    // Created before any session exists, so it records every handshake from its first line.
    const LogCapture log;
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::shared_future<Session::Result>> connecting;
    for (size_t i = 0; i < count; ++i)
    {
        // unique_ptr keeps each session at a fixed address as the vector grows. The futures are
        // gathered without waiting, which lets the connects run together.
        sessions.push_back (std::make_unique<Session> (speakers.path (i)));
        connecting.push_back (sessions.back()->connect (0));
    }

    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (waitFor (connecting[i]).succeeded);
        EXPECT_EQ (received (speakers[i]), handshakeLines);

        const auto state = sessions[i]->getState();
        EXPECT_TRUE (state.connected);
        EXPECT_TRUE (state.compatible);
        EXPECT_EQ (state.name, "Speaker " + juce::String (i + 1));
        EXPECT_EQ (state.slotNames, juce::StringArray ({ "A", "B", "C", "D" }));
        EXPECT_EQ (state.currentSlot, std::optional<int> ((int) i % 4));
    }

    // Each handshake's lines are one run in the log, whatever order the runs have.
    const auto all = log.getMessages();
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE (i);
        // Each logged message ends in a newline, hence the appended "\n". The marker offsets count
        // lines from this path line, e.g. offset 6 must be "Speaker 3" for i = 2.
        const auto start = all.indexOf (speakers.path (i) + "\n");
        ASSERT_GE (start, 0);
        const std::pair<int, juce::String> markers[] = {
            { 1, "request_firmware_version()\n" },
            { 4, "Request name\n" },
            { 6, "Speaker " + juce::String (i + 1) },
            { 7, "Request dsp\n" },
            { 10, "Request eeprom\n" },
            { 13, "request_profile_names()\n" },
            { 19, "request_current_profile()\n" },
            { 21, juce::String ((int) i % 4) },
        };
        // Both sides are trimmed, so a trailing newline on either does not matter; lines between
        // the markers are not checked.
        for (const auto& [offset, text] : markers)
            EXPECT_EQ (all[start + offset].trimEnd(), text.trimEnd()) << "at offset " << offset;
    }
}

// Five calls queue without waiting, and only the last future is awaited. That suffices only
// because operations run in call order: the switch sends MT, RD1, UMT; mute sends MT; zizozor
// sends MT, FOOT1; then come store and rename.
TEST (LoudspeakerSession, QueuedOperationsRunInOrderWithTheWireOfTheRow)
{
    Speakers speakers (1);
    ConnectedSession c (speakers[0]);

    c.session.switchSlot (1, false);
    c.session.mute();
    c.session.zizozor (true, true);
    c.session.store (3, "Desk");
    const auto last = waitFor (c.session.renameLoudspeaker ("Left"));
    EXPECT_TRUE (last.succeeded);

    EXPECT_EQ (received (c.speaker), (Lines{ "MT", "RD1", "UMT", "MT", "MT", "FOOT1", "STR3 Desk", "STNMLeft" }));

    const auto transcript = c.speaker.getTranscript();
    // The gap is measured between the second and third transcript entries; 450 ms leaves slack
    // below the 500 ms wait named in the message.
    const auto gap = std::chrono::duration<double, std::milli> (transcript[2].time - transcript[1].time).count();
    EXPECT_GE (gap, 450.0) << "the switch waits 500 ms before unmuting";

    // The state must show the last effect of each queued call, and busy false shows the queue has
    // drained.
    const auto state = c.session.getState();
    EXPECT_EQ (state.currentSlot, std::optional<int> (1));
    EXPECT_TRUE (state.muted);
    EXPECT_TRUE (state.zizozor);
    EXPECT_EQ (state.name, "Left");
    EXPECT_FALSE (state.busy);
}

// Each case sets one fault, runs one operation on the shared connected session, and checks the
// failure kind and the final notice.
TEST (LoudspeakerSession, FailuresCarryTheirTypeAndTheRowsBox)
{
    Speakers speakers (1);
    ConnectedSession c (speakers[0]);

    struct Case
    {
        const char* name;
        std::function<void (SimulatedLoudspeaker&)> fault;
        std::function<std::shared_future<Session::Result> (Session&)> operation;
        Session::Failure failure;
        juce::String title, text;
        // Whether the expected box ends with the leftMuted sentence, which is computed from the
        // live session when the comparison is made.
        bool leftMuted;
    };
    const Case cases[] = {
        { "switch times out",
          [] (SimulatedLoudspeaker& s)
          { s.setSilentCommand ("RD"); },
          [] (Session& s)
          { return s.switchSlot (2, false); },
          Session::Failure::timeout,
          "Switching profile",
          "Switching profile file failed with error: Timeout expired",
          true },
        { "name refused",
          [] (SimulatedLoudspeaker& s)
          { s.setErrorCommand ("STNM"); },
          [] (Session& s)
          { return s.renameLoudspeaker ("X"); },
          Session::Failure::refused,
          "Storing loudspeaker name",
          "[ERROR]",
          false },
        { "Zizozor times out",
          [] (SimulatedLoudspeaker& s)
          { s.setSilentCommand ("FOOT"); },
          [] (Session& s)
          { return s.zizozor (true, false); },
          Session::Failure::timeout,
          "Switching to Zizozor",
          "Switching Zizozor Mode failed with error: Timeout expired",
          true },
    };

    for (const auto& c2 : cases)
    {
        SCOPED_TRACE (c2.name);
        // The previous case's fault is cleared first, since all cases share one device.
        c.speaker.clearFaults();
        c2.fault (c.speaker);
        const auto result = waitFor (c2.operation (c.session));
        EXPECT_FALSE (result.succeeded);
        EXPECT_EQ (result.failure, c2.failure);
        ASSERT_FALSE (result.notices.empty());
        EXPECT_TRUE (result.notices.back().warning);
        EXPECT_EQ (result.notices.back().title, c2.title);
        // Only the actual text is trimmed, so the expected text plus its optional suffix must
        // match it exactly.
        EXPECT_EQ (result.notices.back().text.trimEnd(), c2.text + (c2.leftMuted ? leftMuted (c.session) : juce::String()));
    }
    // Cleared again at the end, so no fault outlives the test.
    c.speaker.clearFaults();
}

// Answers "[ERROR]" to one command per case and checks several outcomes: the operation fails as
// refused, only warning boxes come back, the expected lines reached the device, the muting matches
// on both sides, and slot and names stay as they were.
TEST (LoudspeakerSession, ErrorReplyToAPlainCommandFailsTheOperationWithItsOwnBox)
{
    Speakers speakers (1);
    speakers[0].setState ([&]
                          {
                              auto state = speakers[0].getState();
                              state.slotNames = { "Near", "Mid", "Far", "Desk" };
                              state.activeSlot = 0;
                              return state; }());
    ConnectedSession c (speakers[0]);

    Session::UploadRequest upload;
    upload.sections = { section (1.0f) };
    upload.slot = 1;
    upload.name = "2 (192kHz)";
    // Built with UploadLine::encode from section 0 so the expected upload lines need no
    // hand-written encoding; trimEnd drops the line ending.
    const auto bqd = juce::String (UploadLine::encode (0, upload.sections[0], 0.0f)).trimEnd().toStdString();

    using Operation = std::function<std::shared_future<Session::Result> (Session&)>;
    struct Case
    {
        const char* refused; // the command answered with "[ERROR]"
        const char* name;
        Operation operation;
        Lines sent;
        juce::String title, text;
        bool leftMuted;
    };
    // The sent lists show where each operation stops. A refused MT in an upload ends it after MT,
    // while a refused STR still lets NM and UMT follow, leaving the device unmuted. An empty list
    // skips the line check.
    const Case cases[] = {
        { "MT", "mute", [] (Session& s)
          { return s.mute(); },
          { "MT" },
          "Uploading profile",
          "Muting DSP failed with error: [ERROR]",
          false },
        { "UMT", "unmute", [] (Session& s)
          { return s.unmute(); },
          { "UMT" },
          "Uploading profile",
          "Unmuting DSP failed with error: [ERROR]",
          true },
        { "RD", "switch", [] (Session& s)
          { return s.switchSlot (2, false); },
          { "MT", "RD2" },
          "Switching profile",
          "Switching profile failed with error: [ERROR]",
          true },
        { "STR", "store", [] (Session& s)
          { return s.store (3, "Couch"); },
          { "STR3 Couch" },
          "Storing profile",
          "Storing profile failed with error: [ERROR]",
          false },
        { "STR", "rename slot", [] (Session& s)
          { return s.renameSlot (3, "Couch"); },
          { "STR3 Couch" },
          "Storing profile",
          "Storing profile failed with error: [ERROR]",
          false },
        { "FRMT", "format", [] (Session& s)
          { return s.format(); },
          { "FRMT" },
          "Format",
          "Formatting failed with error: [ERROR]",
          false },
        { "FOOT", "Zizozor", [] (Session& s)
          { return s.zizozor (true, false); },
          { "MT", "FOOT1" },
          "Switching to Zizozor",
          "Switchingto Zizozor Mode failed with error: [ERROR]",
          true },
        { "MT", "upload", [&upload] (Session& s)
          { return s.upload (upload); },
          { "MT" },
          "Uploading profile",
          "Muting DSP failed with error: [ERROR]",
          false },
        { "STR", "upload", [&upload] (Session& s)
          { return s.upload (upload); },
          { "MT", bqd, "STR1 2 (192kHz)", "NM", "UMT" },
          "Storing profile",
          "Storing profile failed with error: [ERROR]",
          false },
        { "UMT", "upload", [&upload] (Session& s)
          { return s.upload (upload); },
          { "MT", bqd, "STR1 2 (192kHz)", "NM", "UMT" },
          "Uploading profile",
          "Unmuting DSP failed with error: [ERROR]",
          true },
        { "UMT", "measurement mode", [] (Session& s)
          { return s.measurementMode(); },
          {},
          "Measurement Mode",
          "Switching to measurement mode failed with error: [ERROR]",
          true },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (std::string ("[ERROR] to ") + test.refused + " in " + test.name);
        c.speaker.clearFaults();
        // Every case starts unmuted, except the unmute, which needs something to undo.
        waitFor (std::string (test.name) == "unmute" ? c.session.mute() : c.session.unmute());
        // The fault is set after the preparing mute or unmute, so the preparation itself is not
        // refused. The transcript is cleared after it, so received holds only the operation's
        // lines.
        c.speaker.setErrorCommand (test.refused);
        c.speaker.clearTranscript();
        // Snapshot taken before the operation for the slot and name comparisons at the end.
        const auto before = c.session.getState();

        const auto result = waitFor (test.operation (c.session));

        EXPECT_FALSE (result.succeeded);
        EXPECT_EQ (result.failure, Session::Failure::refused);
        // Finds the last warning from the end; the loop after it also requires every notice to be
        // a warning, so a refusal never yields a success box.
        const auto box = std::find_if (result.notices.rbegin(), result.notices.rend(), [] (const auto& n)
                                       { return n.warning; });
        ASSERT_NE (box, result.notices.rend());
        EXPECT_EQ (box->title, test.title);
        EXPECT_EQ (box->text, test.text + (test.leftMuted ? leftMuted (c.session) : juce::String()));
        for (const auto& notice : result.notices)
            EXPECT_TRUE (notice.warning) << "no success box: " << notice.text;

        if (! test.sent.empty())
        {
            EXPECT_EQ (received (c.speaker), test.sent);
        }
        // Device and session must agree, e.g. a refused UMT leaves both muted and a refused MT
        // leaves both unmuted.
        EXPECT_EQ (c.speaker.isMuted(), test.leftMuted);
        EXPECT_EQ (c.session.getState().muted, test.leftMuted);
        // The slot is unchanged even in the switch case, because RD itself was refused.
        EXPECT_EQ (c.session.getState().currentSlot, before.currentSlot);
        // A refused unmute comes after storing; every other refusal changes no name.
        if (std::string (test.refused) != "UMT")
        {
            EXPECT_EQ (c.session.getState().slotNames, before.slotNames);
        }
    }
    c.speaker.clearFaults();
}

// Slot 2's name query is answered with an error after FRMT is accepted. The result is therefore
// refused yet carries both the name error and the non-warning completion box, and the name list
// ends with one entry.
TEST (LoudspeakerSession, FormatWhoseNamesCannotBeReadBackHappenedButFails)
{
    Speakers speakers (1);
    ConnectedSession c (speakers[0]);
    c.speaker.setErrorOnNameSlot (2);

    const auto result = waitFor (c.session.format());

    EXPECT_EQ (received (c.speaker), (Lines{ "FRMT", "NM" }));
    EXPECT_FALSE (result.succeeded);
    EXPECT_EQ (result.failure, Session::Failure::refused);
    ASSERT_EQ (result.notices.size(), 2u);
    EXPECT_EQ (result.notices[0].text, "Could not receive name for profile 2");
    EXPECT_FALSE (result.notices[1].warning);
    EXPECT_EQ (result.notices[1].text, "Format complete. Please reboot the loudspeaker.");
    EXPECT_EQ (c.session.getState().slotNames.size(), 1);
    c.speaker.clearFaults();
}

// Without a NAK the full sequence runs and the slot takes the uploaded name. With a NAK on section
// 1 the device gets MT and both section lines but no STR, NM or UMT, the name keeps its old value,
// and the device stays muted.
TEST (LoudspeakerSession, UploadStoresOnlyAfterEveryAcknowledgement)
{
    Speakers speakers (1);
    speakers[0].setState ([&]
                          {
                              auto state = speakers[0].getState();
                              state.slotNames = { "Near", "Mid", "Far", "Desk" };
                              return state; }());
    ConnectedSession c (speakers[0]);

    Session::UploadRequest request;
    request.sections = { section (1.0f), section (0.5f) };
    request.slot = 1;
    request.name = "2 (192kHz)";

    // k both indexes request.sections and is passed to encode as the section number.
    const auto line = [&] (uint32_t k)
    { return juce::String (UploadLine::encode (k, request.sections[k], 0.0f)).trimEnd().toStdString(); };

    struct Case
    {
        const char* name;
        bool nakOnSection1;
        Lines sent;
        bool succeeded;
        juce::String lastBox;
    };
    const Case cases[] = {
        { "acknowledged", false, { "MT", line (0), line (1), "STR1 2 (192kHz)", "NM", "UMT" }, true, "Sound profile upload completed successfully." },
        { "NAK on section 1", true, { "MT", line (0), line (1) }, false, "Sound profile upload failed: NAK" + leftMuted (c.session) },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        c.speaker.clearFaults();
        // Set in every case, because the device is shared; false undoes the previous case's NAK.
        c.speaker.setNakOnSection (1, test.nakOnSection1);
        c.speaker.clearTranscript();
        const auto nameBefore = c.session.getState().slotNames[1];

        // Filled by the progress callback; only the first value is checked, and it must be 0.0
        // even when a NAK ends the upload.
        std::vector<double> progress;
        const auto result = waitFor (c.session.upload (request, [&progress] (double p)
                                                       { progress.push_back (p); }));

        EXPECT_EQ (received (c.speaker), test.sent);
        EXPECT_EQ (result.succeeded, test.succeeded);
        ASSERT_FALSE (result.notices.empty());
        EXPECT_EQ (result.notices.back().text, test.lastBox);
        EXPECT_EQ (progress.front(), 0.0);
        EXPECT_EQ (c.session.getState().slotNames[1], test.succeeded ? juce::String ("2 (192kHz)") : nameBefore);
        EXPECT_EQ (c.speaker.isMuted(), ! test.succeeded);
    }
    c.speaker.clearFaults();
}

// MT gets no answer, so the mute waits. stop() must end it with a port error, fail the queued
// unmute and any later call as stopped without sending, and close the port.
TEST (LoudspeakerSession, StoppingEndsTheOperationInFlightAndTheQueueAndFreesThePort)
{
    Speakers speakers (1);
    ConnectedSession c (speakers[0]);
    c.speaker.setSilentCommand ("MT");

    const auto inFlight = c.session.mute();
    const auto queued = c.session.unmute();
    // Once the loudspeaker has the line, the session waits for a reply that never comes.
    for (int i = 0; i < 500 && received (c.speaker).empty(); ++i)
        std::this_thread::sleep_for (10ms);
    c.session.stop();

    const auto stoppedMute = waitFor (inFlight);
    EXPECT_EQ (stoppedMute.failure, Session::Failure::portError);
    ASSERT_EQ (stoppedMute.notices.size(), 1u);
    EXPECT_TRUE (stoppedMute.notices[0].text.startsWith ("Muting DSP failed with error: "));
    EXPECT_EQ (waitFor (queued).failure, Session::Failure::stopped);
    EXPECT_EQ (waitFor (c.session.mute()).failure, Session::Failure::stopped);
    EXPECT_EQ (received (c.speaker), Lines{ "MT" });

    // Same 5 s bound; hasStopped may become true after stop() returns, so it is polled.
    for (int i = 0; i < 500 && ! c.session.hasStopped(); ++i)
        std::this_thread::sleep_for (10ms);
    ASSERT_TRUE (c.session.hasStopped());
    // The port is closed and its lock released.
    EXPECT_NO_THROW (TimeoutSerial (c.speaker.getDevicePath(), 115200));
}

// connect(60000) begins a long settle delay, and the session is destroyed at once. The shared
// future outlives it and must report stopped, with no line sent and the port free to open.
TEST (LoudspeakerSession, StoppingDuringTheSettleDelayEndsTheConnection)
{
    Speakers speakers (1);
    auto session = std::make_unique<Session> (speakers.path (0));
    const auto connecting = session->connect (60000);
    session.reset(); // as when the window closes or the loudspeaker goes

    EXPECT_EQ (waitFor (connecting).failure, Session::Failure::stopped);
    EXPECT_TRUE (received (speakers[0]).empty());
    EXPECT_NO_THROW (TimeoutSerial (speakers.path (0).toStdString(), 115200));
}

// A second session on the same path gets inUse with a single "Opening device" box, sends nothing,
// and leaves the first session working.
TEST (LoudspeakerSession, ASecondSessionOnOnePortIsRefusedAsInUseAndSendsNothing)
{
    Speakers speakers (1);
    ConnectedSession first (speakers[0]);

    Session second (speakers.path (0));
    const auto result = waitFor (second.connect (0));
    EXPECT_EQ (result.failure, Session::Failure::inUse);
    ASSERT_EQ (result.notices.size(), 1u);
    EXPECT_EQ (result.notices[0].title, "Opening device");
    EXPECT_TRUE (result.notices[0].text.startsWith ("Opening device failed with error: open: " + speakers.path (0) + " is in use by another program\n\n"))
        << result.notices[0].text;
    EXPECT_TRUE (received (speakers[0]).empty());

    // The first one goes on working.
    EXPECT_TRUE (waitFor (first.session.mute()).succeeded);
}

// Pumps the JUCE message loop on this thread in 20 ms steps, at most 500 of them, about 10 s,
// until the completion fires. The completion and every listener call must run on the message
// thread, and at least one listener call must see busy set.
TEST (LoudspeakerSession, CompletionsAndListenersArriveOnTheMessageThread)
{
    Speakers speakers (1);
    Session session (speakers.path (0));

    struct Listener : Session::Listener
    {
        void sessionStateChanged (Session& s) override
        {
            // The flags accumulate, so a single call off the message thread, or a single call that
            // sees busy, decides the result.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            sawBusy = sawBusy || s.getState().busy;
            ++calls;
        }
        bool onMessageThread = true;
        bool sawBusy = false;
        int calls = 0;
    } listener;
    session.addListener (&listener);

    bool completed = false;
    bool completedOnMessageThread = false;
    session.connect (0, [&] (const Session::Result& result)
                     {
                         completed = result.succeeded;
                         completedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); });

    for (int i = 0; i < 500 && ! completed; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE (completed);
    EXPECT_TRUE (completedOnMessageThread);
    EXPECT_GT (listener.calls, 0);
    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_TRUE (listener.sawBusy);
    // The listener is declared after the session and so is destroyed first; removing it here keeps
    // the session from calling it after it is gone.
    session.removeListener (&listener);
}

// A name that the loudspeaker sent in bytes that are not UTF-8 goes back to
// that loudspeaker with those bytes when it is stored again unchanged; another
// loudspeaker, which never sent it, gets the text that was shown.
TEST (LoudspeakerSession, ANameReceivedAsOtherBytesIsSentBackWithThemToItsLoudspeakerOnly)
{
    // The literal is split because a hex escape consumes every following hex digit, and "A" is
    // one.
    const std::string bytes = "\xff\xfe"
                              "A";
    Speakers speakers (2);
    auto state = speakers[0].getState();
    state.name = bytes;
    state.slotNames[1] = bytes;
    speakers[0].setState (state);

    ConnectedSession sender (speakers[0]);
    ConnectedSession other (speakers[1]);
    const auto shown = sender.session.getState().slotNames[1];
    // The expected text is written as byte escapes and split for the same reason; the sender's
    // session must report this for both the slot and the loudspeaker name.
    ASSERT_EQ (shown, juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd"
                                              "A"));
    ASSERT_EQ (sender.session.getState().name, shown);

    // All three renames send the shown text. The sender's session must send its device the bytes
    // it received, while the other session, which never received them, sends the shown text's
    // UTF-8.
    EXPECT_TRUE (waitFor (sender.session.renameSlot (1, shown)).succeeded);
    EXPECT_TRUE (waitFor (sender.session.renameLoudspeaker (shown)).succeeded);
    EXPECT_TRUE (waitFor (other.session.renameSlot (1, shown)).succeeded);

    EXPECT_EQ (received (speakers[0]), (Lines{ "STR1 " + bytes, "STNM" + bytes }));
    EXPECT_EQ (received (speakers[1]), (Lines{ "STR1 " + std::string (shown.toRawUTF8()) }));
    // The simulator keeps the raw bytes as the slot's name after the store.
    EXPECT_EQ (speakers[0].getSlotNames()[1], bytes);
}
