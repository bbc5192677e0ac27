/*
 * Replaces a file's content by writing the bytes to a temporary file beside it, flushing that to
 * disk, renaming it over the target and then flushing the folder entry. Each failing step removes
 * the temporary file, restores the errno of the failing call and reports it through failWith. The
 * text overload forwards the string's UTF-8 bytes.
 */
#include "base/AtomicFile.h"

#include "base/WriteAll.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reads errno when called, so callers restore it first when other calls came in between.
bool failWith (juce::String* error, const juce::String& step)
{
    if (error != nullptr)
        *error = step + ": " + juce::String::fromUTF8 (std::strerror (errno));
    return false;
}

// The rename is only lasting once the folder's entry is on the disk too.
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

bool AtomicFile::write (const juce::File& file, const void* data, size_t size, juce::String* error)
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return failWith (error, "cannot create " + folder.getFullPathName());

    // mkstemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable
    // std::string.
    auto pattern = folder.getChildFile ("." + file.getFileName() + ".XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkstemp (pattern.data());
    if (fd < 0)
        return failWith (error, "cannot create a temporary file in " + folder.getFullPathName());

    // A temporary file is made readable by its owner only; the file keeps the mode it had, or gets the usual one.
    struct stat existing
    {
    };
    ::fchmod (fd, ::stat (file.getFullPathName().toRawUTF8(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);

    const bool written = writeAll (fd, static_cast<const char*> (data), size) && ::fsync (fd) == 0;
    // close may overwrite errno, so the write or fsync error is kept for the report.
    const int savedErrno = errno;
    ::close (fd);
    if (! written)
    {
        ::unlink (pattern.c_str());
        errno = savedErrno;
        return failWith (error, "cannot write " + file.getFullPathName());
    }

    if (::rename (pattern.c_str(), file.getFullPathName().toRawUTF8()) != 0)
    {
        const int renameErrno = errno;
        ::unlink (pattern.c_str());
        errno = renameErrno;
        return failWith (error, "cannot replace " + file.getFullPathName());
    }

    syncFolder (folder);
    return true;
}

bool AtomicFile::write (const juce::File& file, const juce::String& text, juce::String* error)
{
    // The byte count excludes the terminating null, so the file gets no trailing zero.
    return write (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), error);
}
