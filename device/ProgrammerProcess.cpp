#include "device/ProgrammerProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace
{
constexpr int stopGraceMs = 2000;
constexpr int stopPollMs = 20;

// The spawn's attributes and file actions, released on every way out.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    explicit SpawnSetup (int outputFd)
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, outputFd, STDERR_FILENO);
        // Serial ports and other descriptors of this process stay here.
        posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup (&attributes, 0);

        sigset_t none;
        sigemptyset (&none);
        posix_spawnattr_setsigmask (&attributes, &none);

        // Signals this process ignores or handles start out as usual in the programmer.
        sigset_t defaults;
        sigemptyset (&defaults);
        for (auto signal : { SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD })
            sigaddset (&defaults, signal);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
    }

    ~SpawnSetup()
    {
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    SpawnSetup (const SpawnSetup&) = delete;
    SpawnSetup& operator= (const SpawnSetup&) = delete;
};
} // namespace

ProgrammerProcess::ProgrammerProcess (const juce::StringArray& arguments)
{
    int fds[2] = { -1, -1 };

    if (arguments.isEmpty() || ::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        ended = true;
        return;
    }

    std::vector<std::string> texts;
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    {
        const SpawnSetup setup (fds[1]);
        if (::posix_spawnp (&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ) != 0)
            pid = -1;
    }

    ::close (fds[1]);
    outputFd = fds[0];

    if (pid <= 0)
    {
        ::close (std::exchange (outputFd, -1));
        ended = true;
    }
}

ProgrammerProcess::~ProgrammerProcess()
{
    if (! ended)
        stop();
}

juce::MemoryBlock ProgrammerProcess::read (int timeoutMs)
{
    if (ended)
        return {};

    // Once the pipe has closed only the programmer's end is waited for.
    pollfd output{ outputFd, POLLIN, 0 };
    ::poll (&output, outputFd >= 0 ? 1 : 0, timeoutMs);

    auto data = drain();

    if (leaderHasExited())
    {
        // What it wrote before it ended is in the pipe by now.
        const auto rest = drain();
        data.append (rest.getData(), rest.getSize());
        endGroup();
    }

    return data;
}

juce::MemoryBlock ProgrammerProcess::stop()
{
    if (ended)
        return {};

    ::kill (-pid, SIGTERM);

    for (int waited = 0; waited < stopGraceMs && ! leaderHasExited(); waited += stopPollMs)
        ::poll (nullptr, 0, stopPollMs);

    auto rest = drain();
    endGroup();
    return rest;
}

bool ProgrammerProcess::leaderHasExited() const
{
    // WNOWAIT leaves it a zombie, which keeps its process group from being reused until endGroup.
    siginfo_t info{};
    return ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

juce::MemoryBlock ProgrammerProcess::drain()
{
    juce::MemoryBlock data;
    char buffer[4096];

    while (outputFd >= 0)
    {
        const auto count = ::read (outputFd, buffer, sizeof (buffer));

        if (count > 0)
            data.append (buffer, (size_t) count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && errno == EAGAIN)
            break;
        else
            ::close (std::exchange (outputFd, -1)); // every writer has closed it
    }

    return data;
}

void ProgrammerProcess::endGroup()
{
    // Whatever the programmer started and left behind goes with it.
    ::kill (-pid, SIGKILL);

    while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }

    if (outputFd >= 0)
        ::close (std::exchange (outputFd, -1));

    ended = true;
}
