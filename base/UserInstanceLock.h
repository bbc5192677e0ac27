#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// One running copy per user. The first start takes an advisory lock on a file
// in a folder only this user can use ($XDG_RUNTIME_DIR/VireoAudioTrellis, or a
// private folder below the temporary files location) and listens on a Unix
// socket beside it; a later start by the same user finds the lock taken,
// passes its command line through the socket and ends. Other users have
// their own folders and so run independently.
class UserInstanceLock
{
public:
    enum class Outcome
    {
        acquired,      // this is the user's first copy; the lock is held until destruction
        heldElsewhere, // another copy of this user holds it
        unavailable    // no private folder or no lock; see getProblem()
    };

    // Called on the "instance listener" thread with the command line of a later start.
    using StartHandler = std::function<void (const juce::String& commandLine)>;

    // Uses findLockFolder().
    UserInstanceLock();
    // Uses the given folder as it is (it must already be private).
    explicit UserInstanceLock (juce::File folder);
    ~UserInstanceLock();

    // Takes the lock without waiting; when acquired, also opens the socket, so
    // that a later start can hand over its command line at once.
    Outcome acquire();

    // For a later start: gives the running copy this command line. False when no
    // copy answered within the time-out.
    bool notifyRunningInstance (const juce::String& commandLine, int timeoutMs = 3000) const;

    // Starts the listener thread (after acquire() returned acquired).
    void startListening (StartHandler handler);
    // Stops the listener thread; nothing is handed on after this returns.
    void stopListening();

    const juce::String& getProblem() const { return problem; }
    const juce::File& getFolder() const { return folder; }

    // $XDG_RUNTIME_DIR/VireoAudioTrellis when $XDG_RUNTIME_DIR is an absolute
    // folder owned by this user and closed to others; else
    // <temp>/vireo-trellis-<uid>. Creates it with mode 0700. Refuses a folder that
    // is a link, belongs to someone else or is open to others: the result's
    // error says why and `folder` is left empty.
    static juce::Result findLockFolder (juce::File& folder);

    // Whether `path` is a real folder (not a link) owned by this user with no
    // access for group or others.
    static bool isPrivateFolder (const juce::File& path);

private:
    class Listener;

    juce::File getLockFile() const { return folder.getChildFile ("instance.lock"); }
    juce::File getSocketFile() const { return folder.getChildFile ("instance.socket"); }
    bool openSocket();

    juce::File folder;
    juce::String problem;
    int lockFd = -1;
    int socketFd = -1;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (UserInstanceLock)
};
