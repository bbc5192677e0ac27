#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

// Writes all bytes to the descriptor: one write, more only when the system
// takes fewer bytes than offered (or a signal interrupts it). False, with errno
// set, when the rest cannot be written.
inline bool writeAll (int descriptor, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}
