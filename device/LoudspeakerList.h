#pragma once

#include "device/LinkGroup.h"
#include "device/LoudspeakerSession.h"
#include "device/RepeatedWarnings.h"
#include "serial/UsbScanThread.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The loudspeakers plugged in, one LoudspeakerSession per port, in the order
// they were found: the start-up listing, the scan thread's arrivals and
// removals, the ports that wait for access (tried again every 3 s), the link
// group and the actions on several loudspeakers at once. Free of GUI code.
//
// Each loudspeaker has a Member: what shows it (the window's row) and carries
// out what is asked of one loudspeaker. The list's Listener makes and drops the
// members. Everything here, the listener's and the members' calls included,
// runs on the message thread.
class LoudspeakerList : private UsbScanThread::Listener
{
public:
    enum class LinkRole
    {
        unlinked,
        master,
        follower
    };

    // One loudspeaker as the list drives it. Message thread.
    class Member
    {
    public:
        virtual ~Member() = default;

        // A connection attempt has started on the member's session.
        virtual void connectionStarted() = 0;
        // It has ended (the result without a repeated box); returns whether the
        // loudspeaker is to be shown (also with too old firmware, and while its
        // port waits for access).
        virtual bool connectionEnded (const LoudspeakerSession::Result& result, bool quiet) = 0;

        virtual bool isConnecting() const = 0;
        // An operation is queued or running, or a connection attempt.
        virtual bool isBusy() const = 0;
        virtual bool hasAccessProblem() const = 0;
        // Whether opening the port again may succeed now.
        virtual bool mayHaveRegainedAccess() const = 0;
        virtual bool isUpdatingFirmware() const = 0;

        virtual bool isMuted() const = 0;
        // The slot it shows: -1 factory, 0 to 3; empty when none.
        virtual std::optional<int> currentSlot() const = 0;

        // As the user choosing the slot: nothing when it is on it already.
        // `taken` runs once the loudspeaker has taken it.
        virtual void switchSlot (int slot, std::function<void()> taken = {}) = 0;
        // Sends the slot it is on again (leaving measurement mode).
        virtual void switchToCurrentSlot() = 0;
        virtual void setMuted (bool muted, std::function<void()> taken = {}) = 0;
        virtual void setZizozor (bool on) = 0;
        virtual void setLinkRole (LinkRole role) = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A loudspeaker was added (its session not yet connected): the
        // listener makes its member, which lives until loudspeakerRemoved.
        virtual Member& loudspeakerAdded (const juce::String& port, std::shared_ptr<LoudspeakerSession> session) = 0;
        // The loudspeaker is gone from the list; its session has been stopped.
        // `firstConnectionFailed`: it goes as if it had never been added.
        virtual void loudspeakerRemoved (const juce::String& port, bool firstConnectionFailed) = 0;
    };

    // Runs one operation of the session to its end, the next waits for it
    // (the window puts up a modal progress window).
    using RunToEnd = std::function<void (std::shared_ptr<LoudspeakerSession>)>;

    explicit LoudspeakerList (Listener& listener);
    // Stops the scan thread and every session; the members are not called again.
    ~LoudspeakerList() override;

    // The start-up listing: a loudspeaker for every port there now, connecting
    // in parallel; then the scan thread reports arrivals and removals.
    void start();
    // The same without the scan thread (the reports come through deviceConnected and deviceRemoved).
    void listPortsNow();
    // Stops the scan thread and every session. The members are not called again.
    void shutDown();

    // UsbScanThread::Listener, public for the tests. Message thread.
    void deviceConnected (juce::String devicePath) override;
    void deviceRemoved (juce::String devicePath) override;

    int size() const { return (int) entries.size(); }
    juce::StringArray getPorts() const;
    Member* find (const juce::String& port) const;
    std::shared_ptr<LoudspeakerSession> getSession (const juce::String& port) const;

    // "Retry" on a loudspeaker whose port could not be opened; runs from the message loop.
    void retry (const juce::String& port);
    // Handles the reports set aside during a firmware update by what is there now.
    void replayReportsSetAside();

    // The link group: the member's Link was switched on or off.
    void setLinked (const juce::String& port, bool linked);
    const LinkGroup& getLinkGroup() const noexcept { return linkGroup; }
    // Makes the link group these ports (the master first; ports not in the list
    // are left out) and tells every member its role. Nothing is sent: each
    // loudspeaker keeps the slot and mute it has (a restored setup's own).
    void setLinkGroup (const juce::StringArray& ports);
    // The port's loudspeaker has taken a switch or a mute: a master's followers copy it.
    void slotTaken (const juce::String& port);
    void muteTaken (const juce::String& port);

    // "Mute All": every loudspeaker that is connected.
    void setAllMuted (bool muted);
    // "Vivorud Mode": the linked loudspeakers.
    void setVivorudMode (bool on);
    // "Measurement Mode": on, one loudspeaker after another through `runToEnd`;
    // off, each goes back to its slot.
    void setMeasurementMode (bool on, const RunToEnd& runToEnd);

private:
    struct Entry
    {
        juce::String port;
        juce::String identity; // DeviceIdentity at adding
        std::shared_ptr<LoudspeakerSession> session;
        Member* member = nullptr;
    };

    using Connected = std::function<void (bool show)>;

    Entry* findEntry (const juce::String& port);
    const Entry* findEntry (const juce::String& port) const;
    // Adds a loudspeaker that connects; it goes again when the connection fails.
    void add (const juce::String& port, int settleDelayMs);
    void remove (const juce::String& port, bool firstConnectionFailed = false);
    void connect (const juce::String& port, int settleDelayMs, bool quiet, Connected connected);
    LoudspeakerSession::Result withoutRepeatedWarning (const juce::String& port, LoudspeakerSession::Result result);
    void connectedAtAdding (const juce::String& port, bool show);
    void retryPort (const juce::String& port, bool quiet);
    void retried (const juce::String& port, bool show);
    void retryPortsWaitingForAccess();
    void updateAccessRetryTimer();
    void logListingWhenStartupEnds();
    void logListing() const;
    bool isAnyFirmwareUpdateInProgress() const;
    // Connected, and not waiting for access.
    std::vector<Member*> reachableMembers() const;
    void showLinkMaster();

    Listener& listener;
    std::vector<Entry> entries;
    LinkGroup linkGroup;
    RepeatedWarnings repeatedWarnings;
    // Arrivals reported while a firmware update was in progress.
    juce::StringArray arrivalsSetAside;
    // The ports of the start-up listing that are still connecting; the listing
    // is logged once when the last has ended.
    juce::StringArray startupConnecting;
    bool startupListingLogged = false;
    bool shutDownDone = false;

    struct AccessRetryTimer : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };
    AccessRetryTimer accessRetryTimer;
    UsbScanThread usbScanThread{ "usb scan thread" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudspeakerList)
    JUCE_DECLARE_NON_COPYABLE (LoudspeakerList)
};
