#include "device/LoudspeakerList.h"

#include "base/Log.h"
#include "serial/DeviceIdentity.h"
#include "serial/LoudspeakerPath.h"

#include <algorithm>
#include <utility>

namespace
{
// A loudspeaker reported by the scan thread gets this long to finish starting before it is opened.
constexpr int arrivalSettleDelayMs = 10000;
// Ports waiting for access are tried again as often as the scan looks.
constexpr int accessRetryPeriodMs = 3000;

bool isOpenFailure (LoudspeakerSession::Failure failure)
{
    using Failure = LoudspeakerSession::Failure;
    return failure == Failure::inUse || failure == Failure::permissionDenied || failure == Failure::missing
        || failure == Failure::openFailed;
}
} // namespace

LoudspeakerList::LoudspeakerList (Listener& listenerToUse)
    : listener (listenerToUse)
{
    accessRetryTimer.onTick = [this]
    { retryPortsWaitingForAccess(); };
}

LoudspeakerList::~LoudspeakerList()
{
    shutDown();
}

void LoudspeakerList::start()
{
    listPortsNow();
    usbScanThread.addListener (this);
    usbScanThread.startThread (juce::Thread::Priority::normal);
}

void LoudspeakerList::listPortsNow()
{
    printToLog ("MainComponent::list_usb_com_devices()\n");

    // The loudspeakers are added in listing order at once and connect in
    // parallel; the listing is logged when the last of them has ended.
    for (const auto& port : listLoudspeakerPorts())
    {
        if (findEntry (port) != nullptr)
            continue;
        startupConnecting.add (port);
        add (port, 0);
    }

    logListingWhenStartupEnds();
}

void LoudspeakerList::shutDown()
{
    if (std::exchange (shutDownDone, true))
        return;

    accessRetryTimer.stopTimer();

    // The scan thread's pauses end on the exit request. Then every session is
    // told to stop, so that they all end at once.
    usbScanThread.stopThread (-1);
    usbScanThread.removeListener (this);
    for (auto& entry : entries)
    {
        entry.session->stop();
        entry.member = nullptr;
    }
}

juce::StringArray LoudspeakerList::getPorts() const
{
    juce::StringArray ports;
    for (const auto& entry : entries)
        ports.add (entry.port);
    return ports;
}

LoudspeakerList::Entry* LoudspeakerList::findEntry (const juce::String& port)
{
    const auto found = std::find_if (entries.begin(), entries.end(), [&port] (const Entry& e)
                                     { return e.port == port; });
    return found == entries.end() ? nullptr : &*found;
}

const LoudspeakerList::Entry* LoudspeakerList::findEntry (const juce::String& port) const
{
    return const_cast<LoudspeakerList*> (this)->findEntry (port);
}

LoudspeakerList::Member* LoudspeakerList::find (const juce::String& port) const
{
    const auto* entry = findEntry (port);
    return entry == nullptr ? nullptr : entry->member;
}

std::shared_ptr<LoudspeakerSession> LoudspeakerList::getSession (const juce::String& port) const
{
    const auto* entry = findEntry (port);
    return entry == nullptr ? nullptr : entry->session;
}

//==============================================================================
void LoudspeakerList::add (const juce::String& port, int settleDelayMs)
{
    auto session = std::make_shared<LoudspeakerSession> (port);
    entries.push_back ({ port, DeviceIdentity::of (port), session, nullptr });
    auto& member = listener.loudspeakerAdded (port, session);
    if (auto* entry = findEntry (port); entry != nullptr && entry->session == session)
        entry->member = &member;

    // A loudspeaker that fails its handshake goes again; one whose port this
    // user may not open, or that another program holds, stays and tries again.
    connect (port, settleDelayMs, false, [this, port] (bool show)
             { connectedAtAdding (port, show); });
}

void LoudspeakerList::remove (const juce::String& port, bool firstConnectionFailed)
{
    auto* entry = findEntry (port);
    if (entry == nullptr)
        return;

    if (linkGroup.contains (port))
    {
        linkGroup.leave (port);
        showLinkMaster();
    }

    // An operation in flight ends with the port error; the loudspeaker goes at once.
    entry->session->stop();
    entries.erase (entries.begin() + (entry - entries.data()));
    listener.loudspeakerRemoved (port, firstConnectionFailed);

    startupConnecting.removeString (port);
    logListingWhenStartupEnds();
    updateAccessRetryTimer();
}

void LoudspeakerList::connect (const juce::String& port, int settleDelayMs, bool quiet, Connected connected)
{
    auto* entry = findEntry (port);
    entry->member->connectionStarted();

    // The port is opened on the session's worker; a retry that stays quiet
    // logs and warns nothing there either.
    const auto session = entry->session;
    session->connect (
        settleDelayMs,
        [self = juce::WeakReference<LoudspeakerList> (this), port, session, quiet, connected = std::move (connected)] (const LoudspeakerSession::Result& result)
        {
            if (self == nullptr)
                return;
            auto* current = self->findEntry (port);
            if (current == nullptr || current->session != session || current->member == nullptr)
                return;

            const bool show = current->member->connectionEnded (self->withoutRepeatedWarning (port, result), quiet);
            if (self != nullptr && connected != nullptr)
                connected (show);
        },
        quiet);
}

LoudspeakerSession::Result LoudspeakerList::withoutRepeatedWarning (const juce::String& port, LoudspeakerSession::Result result)
{
    if (! isOpenFailure (result.failure))
        return result;

    auto& notices = result.notices;
    notices.erase (std::remove_if (notices.begin(), notices.end(), [this, &port] (const LoudspeakerSession::Notice& notice)
                                   { return repeatedWarnings.repeats (port, notice.text); }),
                   notices.end());
    return result;
}

void LoudspeakerList::connectedAtAdding (const juce::String& port, bool show)
{
    const bool duringStartup = startupConnecting.contains (port);
    startupConnecting.removeString (port);

    // As if it had never been added.
    if (! show)
        remove (port, true);

    updateAccessRetryTimer();

    if (duringStartup)
        logListingWhenStartupEnds();
    else
        logListing();
}

//==============================================================================
void LoudspeakerList::deviceConnected (juce::String devicePath)
{
    printToLog ("deviceConnected() " + devicePath + "\n");

    // A loudspeaker in its bootloader comes and goes during programming; leave the list alone.
    if (isAnyFirmwareUpdateInProgress())
    {
        arrivalsSetAside.addIfNotAlreadyThere (devicePath);
        return;
    }

    if (! isLoudspeakerPath (devicePath))
    {
        logListing();
        return;
    }

    // A device that replaced one under the same path: the old one goes first.
    remove (devicePath);
    add (devicePath, arrivalSettleDelayMs);
}

void LoudspeakerList::deviceRemoved (juce::String devicePath)
{
    printToLog ("deviceRemoved() " + devicePath + "\n");

    if (isAnyFirmwareUpdateInProgress())
        return;

    remove (devicePath);
    logListing();
}

void LoudspeakerList::replayReportsSetAside()
{
    if (isAnyFirmwareUpdateInProgress())
        return;

    // The loudspeaker in its bootloader, and any other, may have gone, come
    // back as another device behind the same path, or arrived meanwhile.
    juce::StringArray stale;
    auto arrivals = std::exchange (arrivalsSetAside, {});
    for (const auto& entry : entries)
    {
        const auto identity = DeviceIdentity::of (entry.port);
        if (identity == entry.identity)
            continue;
        stale.add (entry.port);
        if (identity.isNotEmpty())
            arrivals.addIfNotAlreadyThere (entry.port);
    }

    for (const auto& port : stale)
        remove (port);

    bool added = false;
    for (const auto& port : arrivals)
    {
        if (findEntry (port) == nullptr && isLoudspeakerPath (port) && DeviceIdentity::of (port).isNotEmpty())
        {
            add (port, arrivalSettleDelayMs);
            added = true;
        }
    }

    if (! stale.isEmpty() || added)
        logListing();
}

//==============================================================================
void LoudspeakerList::retry (const juce::String& port)
{
    // The member's button is still in its click: the attempt, which may remove it, runs afterwards.
    juce::MessageManager::callAsync ([self = juce::WeakReference<LoudspeakerList> (this), port]
                                     {
                                         if (self != nullptr)
                                             self->retryPort (port, false); });
}

void LoudspeakerList::retryPort (const juce::String& port, bool quiet)
{
    auto* member = find (port);
    if (member == nullptr || ! member->hasAccessProblem() || member->isBusy())
        return;

    if (! quiet)
    {
        printToLog ("Retrying " + port + "\n");
        repeatedWarnings.forget (port);
    }

    connect (port, 0, quiet, [this, port] (bool show)
             { retried (port, show); });
}

void LoudspeakerList::retried (const juce::String& port, bool show)
{
    auto* member = find (port);
    if (member == nullptr)
        return;

    if (! show)
    {
        // Opened, but the handshake failed: such a loudspeaker is not kept, as at its arrival.
        remove (port);
        logListing();
    }
    else if (! member->hasAccessProblem())
    {
        logListing();
    }

    updateAccessRetryTimer();
}

void LoudspeakerList::retryPortsWaitingForAccess()
{
    if (isAnyFirmwareUpdateInProgress())
        return;

    juce::StringArray waiting;
    for (const auto& entry : entries)
        if (entry.member != nullptr && entry.member->hasAccessProblem() && entry.member->mayHaveRegainedAccess())
            waiting.add (entry.port);

    for (const auto& port : waiting)
        retryPort (port, true);
}

void LoudspeakerList::updateAccessRetryTimer()
{
    const bool anyWaiting = std::any_of (entries.begin(), entries.end(), [] (const Entry& entry)
                                         { return entry.member != nullptr && entry.member->hasAccessProblem(); });
    if (! anyWaiting)
        accessRetryTimer.stopTimer();
    else if (! accessRetryTimer.isTimerRunning())
        accessRetryTimer.startTimer (accessRetryPeriodMs);
}

void LoudspeakerList::logListingWhenStartupEnds()
{
    if (startupConnecting.isEmpty() && ! startupListingLogged)
    {
        startupListingLogged = true;
        logListing();
    }
}

void LoudspeakerList::logListing() const
{
    // Loudspeakers that are still connecting are not listed yet.
    printToLog ("devices:\n");
    for (const auto& entry : entries)
        if (entry.member != nullptr && ! entry.member->isConnecting())
            printToLog (entry.port + "\n");
}

bool LoudspeakerList::isAnyFirmwareUpdateInProgress() const
{
    return std::any_of (entries.begin(), entries.end(), [] (const Entry& entry)
                        { return entry.member != nullptr && entry.member->isUpdatingFirmware(); });
}

std::vector<LoudspeakerList::Member*> LoudspeakerList::reachableMembers() const
{
    std::vector<Member*> reachable;
    for (const auto& entry : entries)
        if (entry.member != nullptr && ! entry.member->hasAccessProblem() && ! entry.member->isConnecting())
            reachable.push_back (entry.member);
    return reachable;
}

//==============================================================================
void LoudspeakerList::setLinked (const juce::String& port, bool linked)
{
    auto* member = find (port);
    if (member == nullptr)
        return;

    if (! linked)
    {
        member->setLinkRole (LinkRole::unlinked);
        linkGroup.leave (port);
        showLinkMaster();
        return;
    }

    if (linkGroup.join (port))
    {
        member->setLinkRole (LinkRole::master);
        return;
    }

    // The follower takes the master's mute first, then its slot, as its
    // loudspeaker would have been told through its controls.
    const auto* master = find (linkGroup.master());
    const bool muted = master->isMuted();
    const auto slot = master->currentSlot();
    member->setLinkRole (LinkRole::follower);
    member->setMuted (muted);
    if (slot.has_value())
        member->switchSlot (*slot);
}

void LoudspeakerList::setLinkGroup (const juce::StringArray& ports)
{
    linkGroup = {};
    for (const auto& port : ports)
        if (find (port) != nullptr)
            linkGroup.join (port);

    for (const auto& entry : entries)
    {
        if (entry.member == nullptr)
            continue;
        const auto role = ! linkGroup.contains (entry.port) ? LinkRole::unlinked
            : linkGroup.isMaster (entry.port)               ? LinkRole::master
                                                            : LinkRole::follower;
        entry.member->setLinkRole (role);
    }
}

void LoudspeakerList::showLinkMaster()
{
    if (auto* master = find (linkGroup.master()))
        master->setLinkRole (LinkRole::master);
}

void LoudspeakerList::slotTaken (const juce::String& port)
{
    const auto* master = find (port);
    const auto copiers = linkGroup.copiersOf (port);
    if (master == nullptr || copiers.isEmpty())
        return;

    const auto slot = master->currentSlot();
    if (! slot.has_value())
        return;
    for (const auto& follower : copiers)
        if (auto* member = find (follower))
            member->switchSlot (*slot);
}

void LoudspeakerList::muteTaken (const juce::String& port)
{
    const auto* master = find (port);
    const auto copiers = linkGroup.copiersOf (port);
    if (master == nullptr || copiers.isEmpty())
        return;

    const bool muted = master->isMuted();
    for (const auto& follower : copiers)
        if (auto* member = find (follower))
            member->setMuted (muted);
}

//==============================================================================
void LoudspeakerList::setAllMuted (bool muted)
{
    // One still connecting has no loudspeaker to mute yet.
    for (auto* member : reachableMembers())
        member->setMuted (muted);
}

void LoudspeakerList::setVivorudMode (bool on)
{
    for (const auto& entry : entries)
        if (entry.member != nullptr && linkGroup.contains (entry.port) && ! entry.member->isConnecting())
            entry.member->setZizozor (on);
}

void LoudspeakerList::setMeasurementMode (bool on, const RunToEnd& runToEnd)
{
    if (! on)
    {
        for (auto* member : reachableMembers())
            member->switchToCurrentSlot();
        return;
    }

    // One loudspeaker after another. One may go meanwhile (unplugged); the
    // session it was switching stays until its operation has ended.
    juce::StringArray toSwitch;
    for (const auto& entry : entries)
        if (entry.member != nullptr && ! entry.member->hasAccessProblem() && ! entry.member->isConnecting())
            toSwitch.add (entry.port);

    const juce::WeakReference<LoudspeakerList> self (this);
    for (const auto& port : toSwitch)
    {
        if (self == nullptr)
            return;
        if (auto session = getSession (port))
            runToEnd (session);
    }
}
