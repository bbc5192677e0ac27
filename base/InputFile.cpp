#include "base/InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class Descriptor
{
public:
    explicit Descriptor (int fdToOwn)
        : fd (fdToOwn)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    const int fd;
};

// Opening a FIFO for reading blocks until a writer comes, and opening some
// devices has effects of its own: the kind is checked by name first (without
// opening), then again on the opened descriptor in case the name was swapped.
std::optional<InputFile::Refusal> openRegular (const char* path, int& fd)
{
    struct stat byName
    {
    };
    if (::stat (path, &byName) != 0)
        return errno == ENOENT || errno == ENOTDIR ? InputFile::Refusal::missing : InputFile::Refusal::unreadable;
    if (! S_ISREG (byName.st_mode))
        return InputFile::Refusal::notRegular;

    fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? InputFile::Refusal::missing : InputFile::Refusal::unreadable;

    struct stat opened
    {
    };
    if (::fstat (fd, &opened) != 0)
        return InputFile::Refusal::unreadable;
    if (! S_ISREG (opened.st_mode))
        return InputFile::Refusal::notRegular;

    const auto flags = ::fcntl (fd, F_GETFL);
    if (flags < 0 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return InputFile::Refusal::unreadable;

    return std::nullopt;
}
} // namespace

InputFile::Result InputFile::read (const juce::File& file, size_t maxBytes)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return Refusal::missing;

    int fd = -1;
    const auto refusal = openRegular (path.toRawUTF8(), fd);
    const Descriptor descriptor (fd);
    if (refusal.has_value())
        return *refusal;

    // One byte beyond the limit tells a file of exactly the limit from a larger one.
    juce::MemoryBlock bytes;
    size_t total = 0;
    constexpr size_t chunk = 64 * 1024;

    while (total <= maxBytes)
    {
        const auto wanted = juce::jmin (chunk, maxBytes + 1 - total);
        if (bytes.getSize() < total + wanted)
            bytes.setSize (juce::jmin (maxBytes + 1, juce::jmax (total + wanted, bytes.getSize() * 2)));
        const auto got = ::read (descriptor.fd, static_cast<char*> (bytes.getData()) + total, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refusal::unreadable;
        if (got == 0)
            break;
        total += (size_t) got;
    }

    if (total > maxBytes)
        return Refusal::tooLarge;

    bytes.setSize (total);
    return bytes;
}

const char* InputFile::describe (Refusal refusal)
{
    switch (refusal)
    {
        case Refusal::missing:
            return "no such file";
        case Refusal::notRegular:
            return "not a regular file";
        case Refusal::tooLarge:
            return "too large";
        case Refusal::unreadable:
            break;
    }
    return "cannot be read";
}
