#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Entries that are not regular files, for the readers of files a user names,
// and a guard that keeps a reader blocked on a FIFO from hanging the test.
namespace SpecialFiles
{
enum class Kind
{
    linkToDevZero,
    fifo,
    folder
};

inline const char* describe (Kind kind)
{
    switch (kind)
    {
        case Kind::linkToDevZero:
            return "link to /dev/zero";
        case Kind::fifo:
            return "FIFO without a writer";
        case Kind::folder:
            break;
    }
    return "folder";
}

inline const std::vector<Kind> allKinds{ Kind::linkToDevZero, Kind::fifo, Kind::folder };

// Creates the entry at `file`; false when that failed.
inline bool create (Kind kind, const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    switch (kind)
    {
        case Kind::linkToDevZero:
            return ::symlink ("/dev/zero", path) == 0;
        case Kind::fifo:
            return ::mkfifo (path, 0600) == 0;
        case Kind::folder:
            break;
    }
    return file.createDirectory().wasOk();
}

// While it lives: if a FIFO is still without a writer after a generous
// deadline, opens and closes its writing end, so that a reader blocked on it
// sees the end of the file and the test fails instead of hanging.
class FifoRescue
{
public:
    explicit FifoRescue (const juce::File& fifo)
        : path (fifo.getFullPathName().toStdString())
        , watcher ([this]
                   {
                       if (finished.wait (30000))
                           return;
                       rescued = true;
                       const auto fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                       if (fd >= 0)
                           ::close (fd); })
    {
    }

    ~FifoRescue()
    {
        finished.signal();
        watcher.join();
    }

    // Whether the reader had to be freed.
    bool wasNeeded() const { return rescued; }

private:
    std::string path;
    juce::WaitableEvent finished;
    std::atomic<bool> rescued{ false };
    std::thread watcher;
};
} // namespace SpecialFiles
