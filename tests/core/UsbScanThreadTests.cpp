/*
 * Tests the USB scan thread against a temporary folder named by TRELLIS_SERIAL_DIR, where the
 * tests create and delete files named like serial ports. FolderListingWatch counts the thread's
 * listings of that folder through inotify, so a test can wait for a given scan cycle instead of
 * sleeping. Recorder, registered as a listener, notes each report with the count of "connected"
 * log lines at that moment, whether it ran on the message thread, and when. Reports reach
 * listeners only while the test runs the message loop, which waitUntil does in short slices. The
 * tests cover devices present at start, arrivals and removals, a new device under an old name,
 * report order, paths cut at a space, and reports dropped when the thread is destroyed.
 */
#include "tests/support/LogCapture.h"
#include "serial/UsbScanThread.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Counts the completed listings of a folder (each snapshot the scan thread
// takes opens and closes it), so a test knows which scan cycle it is in.
class FolderListingWatch
{
public:
    // Non-blocking, so getCount can drain events without waiting. IN_CLOSE_NOWRITE fires each time
    // a read-only open of the folder, such as a listing, is closed. If inotify_init1 fails, fd
    // stays negative and isValid reports it.
    explicit FolderListingWatch (const juce::File& folder)
        : fd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_CLOSE_NOWRITE);
    }

    ~FolderListingWatch()
    {
        if (fd >= 0)
            close (fd);
    }

    bool isValid() const { return fd >= 0; }

    // Drains every pending event; count adds up across calls. One read can return several events
    // of different lengths, so the loop steps by header size plus name length.
    int getCount()
    {
        // Aligned so that the cast of buffer offsets to inotify_event is valid.
        alignas (inotify_event) char buffer[4096];

        for (;;)
        {
            const auto bytes = read (fd, buffer, sizeof (buffer));
            // With nothing pending, the non-blocking read returns -1, which ends the drain.
            if (bytes <= 0)
                break;

            for (ssize_t offset = 0; offset < bytes;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                // No name: the event is about the watched folder itself.
                if (event->len == 0 && (event->mask & IN_CLOSE_NOWRITE) != 0)
                    ++count;
                offset += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }

        return count;
    }

private:
    int fd;
    int count = 0;
};

struct ScanEvent
{
    bool connected;
    juce::String path;
    int connectedLinesLogged; // "UsbScanThread::connected\n" lines in the log when the listener ran
    bool onMessageThread;
    Clock::time_point time;

    // Compares only direction and path, so events built by connected and removed match whatever
    // their log count, thread or time.
    bool operator== (const ScanEvent& other) const { return connected == other.connected && path == other.path; }
};

// Lets gtest print a ScanEvent in failure messages.
void PrintTo (const ScanEvent& e, std::ostream* os)
{
    *os << (e.connected ? "connected " : "removed ") << e.path.toStdString();
}

class Recorder : public UsbScanThread::Listener
{
public:
    explicit Recorder (const LogCapture& logToWatch)
        : log (logToWatch)
    {
    }

    void deviceConnected (juce::String devicePath) override { record (true, devicePath); }
    void deviceRemoved (juce::String devicePath) override { record (false, devicePath); }

    std::vector<ScanEvent> getEvents() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return events;
    }

private:
    // Counts the log lines before taking the lock. The lock guards events because getEvents is
    // called from the test thread.
    void record (bool connected, const juce::String& path)
    {
        const auto lines = log.getMessages();
        const auto connectedLines = (int) std::count (lines.begin(), lines.end(), juce::String ("UsbScanThread::connected\n"));
        const auto onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();

        const std::lock_guard<std::mutex> guard (lock);
        events.push_back ({ connected, path, connectedLines, onMessageThread, Clock::now() });
    }

    const LogCapture& log;
    mutable std::mutex lock;
    std::vector<ScanEvent> events;
};

class UsbScanThreadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile gives an unused name, which then becomes the folder. The path must hold
        // no space because listeners get paths only up to the first space.
        ports = juce::File::createTempFile ("usb-scan");
        ASSERT_TRUE (ports.createDirectory());
        ASSERT_FALSE (ports.getFullPathName().containsChar (' '));

        serialDir = std::make_unique<ScopedEnvironment> ("TRELLIS_SERIAL_DIR", ports.getFullPathName());
        // Created before any thread starts, so the first listing is counted.
        watch = std::make_unique<FolderListingWatch> (ports);
        ASSERT_TRUE (watch->isValid());

        scan.addListener (&recorder);
        // The test's event counts show the recorder is called once per report.
        scan.addListener (&recorder); // a second registration is ignored
    }

    void TearDown() override
    {
        // Waits up to 30 s for the thread to end, running the message loop meanwhile, before the
        // folder is removed.
        scan.signalThreadShouldExit();
        waitUntil ([this]
                   { return ! scan.isThreadRunning(); });
        ports.deleteRecursively();
    }

    juce::String path (const juce::String& name) const { return ports.getChildFile (name).getFullPathName(); }

    void plug (const juce::String& name) { ASSERT_TRUE (ports.getChildFile (name).create()); }
    void unplug (const juce::String& name) { ASSERT_TRUE (ports.getChildFile (name).deleteFile()); }

    // Runs the message loop (the scan thread reports only while it runs) until the condition holds.
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        // Returns false once the time is up. The 20 ms dispatch slices let queued reports reach
        // the listeners.
        const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (Clock::now() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
        return true;
    }

    // After the first listing, the devices present form the baseline and are never reported as
    // arrivals.
    void startAndWaitForFirstSnapshot()
    {
        scan.startThread();
        ASSERT_TRUE (waitUntil ([this]
                                { return watch->getCount() >= 1; }))
            << "the thread never listed the folder";
    }

    bool waitForEvents (size_t count)
    {
        return waitUntil ([this, count]
                          { return recorder.getEvents().size() >= count; });
    }

    // Lets the current cycle finish its reports: they all come before the next listing.
    void waitForSnapshot (int number)
    {
        ASSERT_TRUE (waitUntil ([this, number]
                                { return watch->getCount() >= number; }));
        // The extra 200 ms of message loop delivers reports posted just before that listing.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    int connectedLines() const
    {
        const auto lines = log.getMessages();
        return (int) std::count (lines.begin(), lines.end(), juce::String ("UsbScanThread::connected\n"));
    }

    juce::File ports;
    std::unique_ptr<ScopedEnvironment> serialDir;
    std::unique_ptr<FolderListingWatch> watch;
    LogCapture log;
    Recorder recorder{ log };
    UsbScanThread scan{ "usb scan thread" };
};

// Only the compared fields matter; the rest are zero.
ScanEvent connected (const juce::String& path) { return { true, path, 0, false, {} }; }
ScanEvent removed (const juce::String& path) { return { false, path, 0, false, {} }; }
} // namespace

// The device present at start is not reported. Listing 2 sees B, and listing 3 shows its cycle
// ended with one event, on the message thread, after one log line.
TEST_F (UsbScanThreadTest, ReportsArrivalAndRemovalButNotDevicesPresentAtStart)
{
    plug ("tty.usbmodemA");
    startAndWaitForFirstSnapshot();

    plug ("tty.usbmodemB");

    ASSERT_TRUE (waitForEvents (1));
    waitForSnapshot (3);
    const auto arrival = recorder.getEvents();
    ASSERT_EQ (arrival, std::vector<ScanEvent>{ connected (path ("tty.usbmodemB")) });
    EXPECT_TRUE (arrival[0].onMessageThread);
    EXPECT_EQ (log.getMessages(), juce::StringArray ("UsbScanThread::connected\n"));

    // Cleared so that only the removal's log line remains.
    log.clear();
    unplug ("tty.usbmodemB");
    ASSERT_TRUE (waitForEvents (2));
    const auto events = recorder.getEvents();
    EXPECT_EQ (events[1], removed (path ("tty.usbmodemB")));
    EXPECT_TRUE (events[1].onMessageThread);
    EXPECT_EQ (log.getMessages(), juce::StringArray ("UsbScanThread::removed\n"));
}

TEST_F (UsbScanThreadTest, AnotherDeviceUnderTheSameNameWithinOnePeriodIsARemovalAndAnArrival)
{
    // The name links to one device node, then to another: what a loudspeaker
    // unplugged and plugged in again looks like while its old port is held.
    const auto link = ports.getChildFile ("tty.usbmodemA");
    // The same name links first to /dev/null and then to /dev/zero. The scan must tell the two
    // targets apart and report a removal, then an arrival.
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (link, true));
    startAndWaitForFirstSnapshot();

    ASSERT_TRUE (link.deleteFile());
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (link, true));

    ASSERT_TRUE (waitForEvents (2));
    EXPECT_EQ (recorder.getEvents(), (std::vector<ScanEvent>{ removed (path ("tty.usbmodemA")), connected (path ("tty.usbmodemA")) }));

    // Nothing more while the device stays.
    waitForSnapshot (watch->getCount() + 2);
    EXPECT_EQ (recorder.getEvents().size(), 2u);
}

TEST_F (UsbScanThreadTest, ASwapWithinOnePeriodReportsTheNewDeviceFirst)
{
    plug ("tty.usbmodemOld");
    startAndWaitForFirstSnapshot();

    unplug ("tty.usbmodemOld");
    plug ("tty.usbmodemNew");

    ASSERT_TRUE (waitForEvents (2));
    // The new device is reported before the old one's removal, and the log lines come in the same
    // order.
    EXPECT_EQ (recorder.getEvents(), (std::vector<ScanEvent>{ connected (path ("tty.usbmodemNew")), removed (path ("tty.usbmodemOld")) }));
    EXPECT_EQ (log.getMessages(), juce::StringArray ("UsbScanThread::connected\n", "UsbScanThread::removed\n"));
}

// SIM2 is created first, yet SIM1 is expected first: reports follow snapshot order, not creation
// order. Log counts of 1 and 2 show each log line is written before its own listener runs, and the
// gap of at least 1500 ms shows the second report waits its own pause.
TEST_F (UsbScanThreadTest, TwoArrivalsComeInSnapshotOrderEachAfterItsOwnPauseAndLogLine)
{
    startAndWaitForFirstSnapshot();

    plug ("tty.usbmodemSIM2");
    plug ("tty.usbmodemSIM1");

    ASSERT_TRUE (waitForEvents (2));
    const auto events = recorder.getEvents();
    EXPECT_EQ (events, (std::vector<ScanEvent>{ connected (path ("tty.usbmodemSIM1")), connected (path ("tty.usbmodemSIM2")) }));
    EXPECT_EQ (events[0].connectedLinesLogged, 1);
    EXPECT_EQ (events[1].connectedLinesLogged, 2);
    // Each arrival waits its own 2 s pause on the scan thread; the reports are
    // delivered through the message loop, which may take either a moment late.
    EXPECT_GE (std::chrono::duration_cast<std::chrono::milliseconds> (events[1].time - events[0].time).count(), 1500);
    EXPECT_EQ (connectedLines(), 2);
}

TEST_F (UsbScanThreadTest, ListenersGetThePathUpToItsFirstSpaceWhileWholePathsAreCompared)
{
    plug ("tty.usbmodemX");
    startAndWaitForFirstSnapshot();

    // Differs from the present device only after the space: still a new device.
    plug ("tty.usbmodemX 2 (copy)");
    // The copy is reported as an arrival, but with a path cut at the space, so it matches the
    // present device's path.
    ASSERT_TRUE (waitForEvents (1));

    unplug ("tty.usbmodemX 2 (copy)");
    ASSERT_TRUE (waitForEvents (2));

    EXPECT_EQ (recorder.getEvents(), (std::vector<ScanEvent>{ connected (path ("tty.usbmodemX")), removed (path ("tty.usbmodemX")) }));
    EXPECT_EQ (log.getMessages(), juce::StringArray ("UsbScanThread::connected\n", "UsbScanThread::removed\n"));
}

// The fixture's own thread is never started here, so watch counts the late thread's listings. The
// message loop is not run until the late thread has been destroyed.
TEST_F (UsbScanThreadTest, AReportStillQueuedWhenTheThreadGoesReachesNoListener)
{
    auto late = std::make_unique<UsbScanThread> ("late scan thread");
    Recorder lateRecorder{ log };
    late->addListener (&lateRecorder);
    late->startThread();
    ASSERT_TRUE (waitUntil ([this]
                            { return watch->getCount() >= 1; }));
    plug ("tty.usbmodemLate");

    // The message loop does not run from here on, so the report stays queued:
    // wait for the listing that sees the device, then beyond its 2 s pause.
    const auto end = Clock::now() + std::chrono::seconds (30);
    while (watch->getCount() < 2 && Clock::now() < end)
        juce::Thread::sleep (20);
    ASSERT_EQ (watch->getCount(), 2);
    // 3500 ms is more than the 2 s pause, so the report has been queued by now.
    juce::Thread::sleep (3500);

    late.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // Nothing is delivered after destruction, and no connected log line is written either: that
    // line comes with the delivered report, not at detection.
    EXPECT_TRUE (lateRecorder.getEvents().empty());
    EXPECT_EQ (connectedLines(), 0);
}
