#include "base/UserInstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr size_t maxCommandLineBytes = 64 * 1024;

juce::String describeErrno (const juce::String& what, const juce::File& path)
{
    return what + " " + path.getFullPathName() + ": " + juce::String (std::strerror (errno));
}

bool fillSocketAddress (const juce::File& socketFile, sockaddr_un& address)
{
    const auto path = socketFile.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

// Creates the folder with mode 0700 when missing; true when it then is private.
juce::Result makePrivateFolder (const juce::File& folder)
{
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return juce::Result::fail (describeErrno ("Cannot create", folder));

    if (! UserInstanceLock::isPrivateFolder (folder))
        return juce::Result::fail ("Not using " + folder.getFullPathName()
                                   + ": it is a link, belongs to another user or is open to others");
    return juce::Result::ok();
}
} // namespace

// Accepts connections from later starts of the same user and hands their command lines on.
// Sleeps until a connection comes or it is asked to end (an eventfd), without a timeout.
class UserInstanceLock::Listener : public juce::Thread, private juce::Thread::Listener
{
public:
    Listener (int fd, StartHandler h)
        : juce::Thread ("instance listener")
        , socketFd (fd)
        , wakeFd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
        , handler (std::move (h))
    {
        addListener (this);
    }

    ~Listener() override
    {
        stopThread (5000);
        removeListener (this);
        if (wakeFd >= 0)
            ::close (wakeFd);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd entries[] = { { socketFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
            // Without an eventfd it looks for the request to end five times a second.
            if (::poll (entries, wakeFd >= 0 ? 2 : 1, wakeFd >= 0 ? -1 : 200) <= 0
                || (entries[0].revents & POLLIN) == 0)
                continue;

            const int connection = ::accept4 (socketFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;

            if (isSameUser (connection))
                handler (readCommandLine (connection));
            ::close (connection);
        }
    }

private:
    // Called on the thread that asks this one to end.
    void exitSignalSent() override
    {
        if (wakeFd >= 0)
            (void) ::eventfd_write (wakeFd, 1);
    }

    // The folder is already closed to others; the peer's credentials are checked all the same.
    static bool isSameUser (int connection)
    {
        ucred credentials{};
        socklen_t length = sizeof (credentials);
        return ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
            && credentials.uid == ::geteuid();
    }

    juce::String readCommandLine (int connection)
    {
        juce::MemoryBlock received;
        char buffer[4096];
        for (;;)
        {
            pollfd entry{ connection, POLLIN, 0 };
            if (threadShouldExit() || ::poll (&entry, 1, 2000) <= 0)
                break;
            const auto count = ::read (connection, buffer, sizeof (buffer));
            if (count <= 0)
                break;
            received.append (buffer, (size_t) count);
            if (received.getSize() >= maxCommandLineBytes)
                break;
        }
        return received.toString();
    }

    int socketFd;
    int wakeFd;
    StartHandler handler;
};

UserInstanceLock::UserInstanceLock()
{
    const auto result = findLockFolder (folder);
    if (result.failed())
        problem = result.getErrorMessage();
}

UserInstanceLock::UserInstanceLock (juce::File lockFolder)
    : folder (std::move (lockFolder))
{
}

UserInstanceLock::~UserInstanceLock()
{
    listener = nullptr;

    if (socketFd >= 0)
    {
        ::close (socketFd);
        // juce::File sees no file in a socket and would leave it.
        ::unlink (getSocketFile().getFullPathName().toRawUTF8());
    }

    // Closing the file releases the lock; the file stays, since removing it
    // could race with a start that has it open already.
    if (lockFd >= 0)
        ::close (lockFd);
}

bool UserInstanceLock::isPrivateFolder (const juce::File& path)
{
    struct stat info
    {
    };
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0
        && S_ISDIR (info.st_mode)
        && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

juce::Result UserInstanceLock::findLockFolder (juce::File& result)
{
    result = juce::File();
    const auto runtimeDir = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (juce::File::isAbsolutePath (runtimeDir) && isPrivateFolder (juce::File (runtimeDir)))
    {
        const auto candidate = juce::File (runtimeDir).getChildFile ("VireoAudioTrellis");
        const auto made = makePrivateFolder (candidate);
        if (made.failed())
            return made;
        result = candidate;
        return juce::Result::ok();
    }

    const auto candidate = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("vireo-trellis-" + juce::String ((int) ::geteuid()));
    const auto made = makePrivateFolder (candidate);
    if (made.failed())
        return made;
    result = candidate;
    return juce::Result::ok();
}

UserInstanceLock::Outcome UserInstanceLock::acquire()
{
    if (folder == juce::File())
        return Outcome::unavailable;

    lockFd = ::open (getLockFile().getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
    {
        problem = describeErrno ("Cannot open", getLockFile());
        return Outcome::unavailable;
    }

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        const bool held = errno == EWOULDBLOCK;
        if (! held)
            problem = describeErrno ("Cannot lock", getLockFile());
        ::close (lockFd);
        lockFd = -1;
        return held ? Outcome::heldElsewhere : Outcome::unavailable;
    }

    // Without the socket this is still the only copy; later starts just cannot reach it.
    openSocket();
    return Outcome::acquired;
}

bool UserInstanceLock::openSocket()
{
    sockaddr_un address;
    if (! fillSocketAddress (getSocketFile(), address))
    {
        problem = "The socket path " + getSocketFile().getFullPathName() + " is too long";
        return false;
    }

    // Holding the lock makes any socket file left there a stale one.
    ::unlink (address.sun_path);

    socketFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0
        || ::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (socketFd, 8) != 0)
    {
        problem = describeErrno ("Cannot listen on", getSocketFile());
        if (socketFd >= 0)
            ::close (socketFd);
        socketFd = -1;
        return false;
    }
    return true;
}

bool UserInstanceLock::notifyRunningInstance (const juce::String& commandLine, int timeoutMs) const
{
    sockaddr_un address;
    if (folder == juce::File() || ! fillSocketAddress (getSocketFile(), address))
        return false;

    // The first copy opens its socket right after it took the lock; allow for that moment.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;

        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        {
            const auto text = commandLine.toStdString();
            const bool sent = ::send (fd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t) text.size();
            ::close (fd);
            return sent;
        }

        ::close (fd);
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (50);
    }
}

void UserInstanceLock::startListening (StartHandler handler)
{
    if (socketFd < 0 || listener != nullptr)
        return;

    listener = std::make_unique<Listener> (socketFd, std::move (handler));
    listener->startThread();
}

void UserInstanceLock::stopListening()
{
    listener = nullptr;
}
