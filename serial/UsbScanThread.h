#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

// Watches the system's serial devices and reports the ones that appear and
// vanish. Every 3 s it takes a snapshot with enumDevices and compares it with
// the previous one; each report is posted to the message thread, where the
// listeners hear it, so they may create and delete components directly.
//
// Asking the thread to exit wakes its pauses, so the owner can stop it from the
// message thread without waiting a whole cycle. Reports still queued when this
// object is destroyed (on the message thread) are dropped.
class UsbScanThread : public juce::Thread, private juce::Thread::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The device path up to its first space. Message thread.
        virtual void deviceConnected (juce::String devicePath) = 0;
        virtual void deviceRemoved (juce::String devicePath) = 0;
    };

    explicit UsbScanThread (const juce::String& name);
    ~UsbScanThread() override;

    // Message thread. Listeners are added before the thread starts.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void run() override;

private:
    void exitSignalSent() override;

    // Waits the given time; returns early when the thread is asked to exit.
    void pause (int milliseconds);

    void reportConnected (const juce::String& devicePath);
    void reportRemoved (const juce::String& devicePath);
    void post (const juce::String& name, bool connected);
    // Message thread.
    void deliver (const juce::String& name, bool connected);

    // Expires when this object goes; posted reports look at it first.
    std::shared_ptr<bool> aliveToken = std::make_shared<bool> (true);

    std::vector<Listener*> listeners; // used on the message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UsbScanThread)
};
