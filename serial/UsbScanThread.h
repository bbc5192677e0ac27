#pragma once

#include <juce_events/juce_events.h>

// Watches the system's serial devices and reports the ones that appear and
// vanish. Every 3 s it takes a snapshot with enumDevices and compares it with
// the previous one; each report runs on this thread with the message thread
// locked, so listeners may create and delete components directly.
//
// Asking the thread to exit wakes its pauses and abandons a pending wait for
// the message-thread lock (that report is then dropped), so the owner can stop
// it from the message thread without waiting a whole cycle or deadlocking.
class UsbScanThread : public juce::Thread, private juce::Thread::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The device path up to its first space.
        virtual void deviceConnected (juce::String devicePath) = 0;
        virtual void deviceRemoved (juce::String devicePath) = 0;
    };

    explicit UsbScanThread (const juce::String& name);
    ~UsbScanThread() override;

    // Listeners are added before the thread starts and stay while it runs.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void run() override;

private:
    void exitSignalSent() override;

    // Waits the given time; returns early when the thread is asked to exit.
    void pause (int milliseconds);

    void reportConnected (const juce::String& devicePath);
    void reportRemoved (const juce::String& devicePath);

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UsbScanThread)
};
