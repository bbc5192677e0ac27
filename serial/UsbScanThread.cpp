#include "serial/UsbScanThread.h"

#include "base/Log.h"
#include "serial/DeviceIdentity.h"
#include "serial/EnumDevices.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace
{
constexpr int scanPeriodMs = 3000;
constexpr int arrivalSettleMs = 2000;

// Listeners get the path up to its first space.
juce::String reportedName (const juce::String& devicePath)
{
    return devicePath.upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

UsbScanThread::UsbScanThread (const juce::String& name)
    : juce::Thread (name)
{
    juce::Thread::addListener (this);
}

UsbScanThread::~UsbScanThread()
{
    // The owner normally stops the thread first; this keeps run() off the members being destroyed.
    stopThread (-1);
    aliveToken.reset();
    juce::Thread::removeListener (this);
}

void UsbScanThread::addListener (Listener* listener)
{
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void UsbScanThread::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void UsbScanThread::exitSignalSent() { notify(); }

void UsbScanThread::pause (int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);

    while (! threadShouldExit())
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (end - Clock::now()).count();
        if (left <= 0)
            return;

        wait ((int) left);
    }
}

void UsbScanThread::reportConnected (const juce::String& devicePath)
{
    post (reportedName (devicePath), true);
}

void UsbScanThread::reportRemoved (const juce::String& devicePath)
{
    post (reportedName (devicePath), false);
}

void UsbScanThread::post (const juce::String& name, bool connected)
{
    // Nothing is done under the message-thread lock: the report waits in the
    // queue, and a report that arrives after this object has gone is dropped.
    juce::MessageManager::callAsync ([this, alive = std::weak_ptr<bool> (aliveToken), name, connected]
                                     {
                                         if (alive.expired())
                                             return;
                                         deliver (name, connected); });
}

void UsbScanThread::deliver (const juce::String& name, bool connected)
{
    printToLog (connected ? "UsbScanThread::connected\n" : "UsbScanThread::removed\n");

    // A listener may remove itself (or another) while it is called.
    const auto toCall = listeners;
    for (auto* listener : toCall)
    {
        if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            continue;
        if (connected)
            listener->deviceConnected (name);
        else
            listener->deviceRemoved (name);
    }
}

namespace
{
std::map<juce::String, juce::String> identitiesOf (const juce::StringArray& paths)
{
    std::map<juce::String, juce::String> identities;
    for (const auto& path : paths)
        identities[path] = DeviceIdentity::of (path);
    return identities;
}
} // namespace

void UsbScanThread::run()
{
    // Devices present now belong to the owner's own start-up listing and are never reported.
    auto previous = enumDevices();
    auto previousIdentities = identitiesOf (previous);

    do
    {
        pause (scanPeriodMs);

        const auto current = enumDevices();
        const auto identities = identitiesOf (current);

        for (const auto& path : current)
        {
            // Another device under a known path: the old one went away first.
            const auto replaced = previous.contains (path) && identities.at (path) != previousIdentities.at (path);
            if (replaced)
                reportRemoved (path);

            if (replaced || ! previous.contains (path))
            {
                // Give a freshly plugged device time to finish enumerating before anyone opens it.
                pause (arrivalSettleMs);
                reportConnected (path);
            }
        }

        for (const auto& path : previous)
            if (! current.contains (path))
                reportRemoved (path);

        previous = current;
        previousIdentities = identities;
    } while (! threadShouldExit());
}
