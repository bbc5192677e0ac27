/*
 * Tests UserInstanceLock, a per-user single-instance lock kept in a folder. The first acquire wins
 * and listens for command lines. Later copies get heldElsewhere and send their command line with
 * notifyRunningInstance. The tests measure through /proc that the listener thread sleeps while
 * idle and ends when stopped. They also check message delivery, the lock file's permissions,
 * socket cleanup, a stale socket file, notifying with no holder, and how the lock folder is chosen
 * or refused.
 */
#include "base/UserInstanceLock.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// chmod after creating the folder gives exactly the requested mode, whatever the process umask.
juce::File makeFolder (const juce::File& folder, int mode)
{
    folder.createDirectory();
    ::chmod (folder.getFullPathName().toRawUTF8(), (mode_t) mode);
    return folder;
}
} // namespace

namespace
{
// Collects the command lines a listening lock receives.
struct Received
{
    void add (const juce::String& commandLine)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        lines.add (commandLine);
        // Signalled after the line is added, so a waiter woken by arrived finds it through get.
        arrived.signal();
    }
    juce::StringArray get()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return lines;
    }

    std::mutex mutex;
    juce::StringArray lines;
    juce::WaitableEvent arrived;
};
} // namespace

namespace
{
// Each entry in /proc/self/task is one thread of this process. Comparing the sets from before and
// after startListening finds the listener's id.
std::set<juce::String> threadIds()
{
    std::set<juce::String> ids;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        ids.insert (task.getFileName());
    return ids;
}

// Voluntary and involuntary context switches of one thread of this process.
long long contextSwitches (const juce::String& threadId)
{
    long long total = 0;
    juce::StringArray lines;
    // Adds the numbers after the colon on the voluntary and nonvoluntary switch lines of the
    // thread's status file.
    lines.addLines (juce::File ("/proc/self/task/" + threadId + "/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
            total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return total;
}
} // namespace

// An idle window must not be woken by its own listener: it sleeps until a later start
// connects or it is asked to end.
TEST (UserInstanceLock, ListenerSleepsUntilALaterStartConnects)
{
    TestFolder root;
    const auto folder = makeFolder (root.getFile().getChildFile ("lock"), 0700);
    UserInstanceLock lock (folder);
    ASSERT_EQ (lock.acquire(), UserInstanceLock::Outcome::acquired) << lock.getProblem();

    // Taken before startListening, so the only new id is the listener. The loop polls up to 500
    // times, 10 ms apart.
    const auto before = threadIds();
    lock.startListening ([] (const juce::String&) {});
    juce::String listenerId;
    for (int attempt = 0; attempt < 500 && listenerId.isEmpty(); ++attempt)
    {
        for (const auto& id : threadIds())
            if (before.count (id) == 0)
                listenerId = id;
        juce::Thread::sleep (10);
    }
    ASSERT_TRUE (listenerId.isNotEmpty());

    juce::Thread::sleep (200); // it reaches its wait
    const auto switchesBefore = contextSwitches (listenerId);
    juce::Thread::sleep (1500);
    // At most one switch is allowed in 1.5 s; a listener that polled would switch many times.
    EXPECT_LE (contextSwitches (listenerId) - switchesBefore, 1);

    // Asked to end, it wakes and ends.
    lock.stopListening();
    const auto task = juce::File ("/proc/self/task/" + listenerId);
    // The thread's /proc entry vanishes once it ends; the loop waits up to 10 s for that.
    for (int attempt = 0; attempt < 1000 && task.exists(); ++attempt)
        juce::Thread::sleep (10);
    EXPECT_FALSE (task.exists());
}

TEST (UserInstanceLock, LaterStartFindsTheLockTakenAndReachesTheFirst)
{
    TestFolder root;
    const auto folder = makeFolder (root.getFile().getChildFile ("lock"), 0700);

    UserInstanceLock first (folder);
    ASSERT_EQ (first.acquire(), UserInstanceLock::Outcome::acquired) << first.getProblem();
    Received received;
    first.startListening ([&] (const juce::String& commandLine)
                          { received.add (commandLine); });

    UserInstanceLock second (folder);
    EXPECT_EQ (second.acquire(), UserInstanceLock::Outcome::heldElsewhere);
    // The command line is delivered exactly as sent, quotes included.
    EXPECT_TRUE (second.notifyRunningInstance ("\"-f\" \"--factory\""));
    ASSERT_TRUE (received.arrived.wait (10000));
    EXPECT_EQ (received.get(), juce::StringArray ("\"-f\" \"--factory\""));

    // The lock file is private to the user.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (folder.getChildFile ("instance.lock").getFullPathName().toRawUTF8(), &info), 0);
    // No group or other permission bits may be set on instance.lock.
    EXPECT_EQ (info.st_mode & 077, 0u);
}

TEST (UserInstanceLock, LockIsFreeAgainWhenItsHolderEnds)
{
    TestFolder root;
    const auto folder = makeFolder (root.getFile().getChildFile ("lock"), 0700);

    // lstat is used so that a link at the socket path would not be followed.
    const auto socketPath = folder.getChildFile ("instance.socket").getFullPathName().toStdString();
    struct stat info;
    {
        UserInstanceLock first (folder);
        ASSERT_EQ (first.acquire(), UserInstanceLock::Outcome::acquired);
        ASSERT_EQ (::lstat (socketPath.c_str(), &info), 0);
        ASSERT_TRUE (S_ISSOCK (info.st_mode));
    }
    // A copy that ends takes its socket with it.
    EXPECT_NE (::lstat (socketPath.c_str(), &info), 0);

    // A socket file a crashed copy left behind must not stop the next one.
    ASSERT_TRUE (folder.getChildFile ("instance.socket").replaceWithText ("stale"));

    UserInstanceLock next (folder);
    ASSERT_EQ (next.acquire(), UserInstanceLock::Outcome::acquired) << next.getProblem();
    Received received;
    next.startListening ([&] (const juce::String& commandLine)
                         { received.add (commandLine); });

    UserInstanceLock later (folder);
    EXPECT_EQ (later.acquire(), UserInstanceLock::Outcome::heldElsewhere);
    // An empty command line still reaches the listener.
    EXPECT_TRUE (later.notifyRunningInstance ({}));
    EXPECT_TRUE (received.arrived.wait (10000));
}

TEST (UserInstanceLock, NotifyingWithoutARunningCopyFails)
{
    TestFolder root;
    const auto folder = makeFolder (root.getFile().getChildFile ("lock"), 0700);
    UserInstanceLock lonely (folder);
    // No copy is listening, so notifying fails after the given short wait.
    EXPECT_FALSE (lonely.notifyRunningInstance ("x", 300));
}

// The folder is XDG_RUNTIME_DIR/VireoAudioTrellis when that directory is private. Otherwise it is
// TMPDIR/vireo-trellis-<effective uid>, which must itself be private.
TEST (UserInstanceLock, FindsAPrivateFolderAndRefusesOneThatIsNot)
{
    TestFolder root;
    const auto runtime = makeFolder (root.getFile().getChildFile ("runtime"), 0700);
    const auto temp = makeFolder (root.getFile().getChildFile ("temp"), 0777);

    {
        // $XDG_RUNTIME_DIR when it is private.
        const ScopedEnvironment runtimeDir ("XDG_RUNTIME_DIR", runtime.getFullPathName());
        juce::File folder;
        ASSERT_TRUE (UserInstanceLock::findLockFolder (folder).wasOk());
        EXPECT_EQ (folder, runtime.getChildFile ("VireoAudioTrellis"));
        EXPECT_TRUE (UserInstanceLock::isPrivateFolder (folder));
    }

    const ScopedEnvironment tmpDir ("TMPDIR", temp.getFullPathName());
    const auto fallback = temp.getChildFile ("vireo-trellis-" + juce::String ((int) ::geteuid()));

    // XDG_RUNTIME_DIR is empty, relative, or mode 0755: each falls back to the folder below
    // TMPDIR.
    for (const auto* runtimeValue : { "", "relative/dir", "open" })
    {
        SCOPED_TRACE (runtimeValue);
        // Unset, relative, or open to others: the private fallback below the temporary folder.
        const auto open = makeFolder (root.getFile().getChildFile ("open"), 0755);
        const ScopedEnvironment runtimeDir ("XDG_RUNTIME_DIR",
                                            juce::String (runtimeValue) == "open" ? open.getFullPathName() : juce::String (runtimeValue));
        juce::File folder;
        ASSERT_TRUE (UserInstanceLock::findLockFolder (folder).wasOk());
        EXPECT_EQ (folder, fallback);
        EXPECT_TRUE (UserInstanceLock::isPrivateFolder (folder));
    }

    // A fallback someone else prepared, or one open to others, or a link, is refused.
    const ScopedEnvironment runtimeDir ("XDG_RUNTIME_DIR", std::nullopt);
    const auto elsewhere = makeFolder (root.getFile().getChildFile ("elsewhere"), 0700);
    // Each spoiler leaves the fallback either open (0755), as a link to another private folder, or
    // not owned by this user. As root the folder is handed to another uid; otherwise it becomes
    // 0750. Each case must fail with a message naming the fallback and leave folder empty.
    const std::function<void()> spoilers[] = {
        [&]
        { ::chmod (fallback.getFullPathName().toRawUTF8(), 0755); },
        [&]
        {
            fallback.deleteRecursively();
            elsewhere.createSymbolicLink (fallback, true);
        },
        [&]
        {
            if (::geteuid() == 0)
                EXPECT_EQ (::chown (fallback.getFullPathName().toRawUTF8(), 65534, 65534), 0);
            else
                ::chmod (fallback.getFullPathName().toRawUTF8(), 0750);
        },
    };
    for (const auto& spoil : spoilers)
    {
        // Both calls, so whatever the last spoiler left, a folder or a link, is gone before the
        // folder is rebuilt.
        fallback.deleteRecursively();
        fallback.deleteFile();
        makeFolder (fallback, 0700);
        spoil();

        juce::File folder;
        const auto result = UserInstanceLock::findLockFolder (folder);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (fallback.getFullPathName())) << result.getErrorMessage();
        EXPECT_EQ (folder, juce::File());

        // A lock made with no folder looks one up itself, so it meets the same spoiled fallback
        // and reports unavailable with a problem text.
        UserInstanceLock lock;
        EXPECT_EQ (lock.acquire(), UserInstanceLock::Outcome::unavailable);
        EXPECT_TRUE (lock.getProblem().isNotEmpty());
    }
    // Removes the fallback the last spoiler left.
    fallback.deleteFile();
}
