#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Opens a port as another program would (a plain open, no advisory lock), in a
// child process running as `uid`: 0 when it opens, else the errno of the
// failure. Root passes the exclusive mode (TIOCEXCL), so this is the way to
// see it: run the child as a user who is not root.
inline int plainOpenError (const std::string& path, uid_t uid)
{
    const auto pid = ::fork();
    if (pid < 0)
        return -1;

    if (pid == 0)
    {
        if (::setgid (uid) != 0 || ::setuid (uid) != 0)
            ::_exit (255);
        const int fd = ::open (path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::_exit (fd >= 0 ? 0 : errno);
    }

    int status = 0;
    if (::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}
