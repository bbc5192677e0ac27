/*
 * Checks InputFile::read against a table of files and byte limits, turning each result into one
 * string so that a read and a refusal compare alike. Regular files, a link to one and an empty
 * file are read; files over the limit, missing paths, a device, a folder and a fifo are refused.
 * The fifo test sets up a FifoRescue before the read and afterwards checks that it was not needed.
 */
#include "base/InputFile.h"

#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

namespace
{
using Refusal = InputFile::Refusal;

// A refusal prints as InputFile::describe gives it, and a read as "read: " followed by the bytes
// as text, so the empty file gives just "read: ".
juce::String describe (const InputFile::Result& result)
{
    if (const auto* refusal = std::get_if<Refusal> (&result))
        return InputFile::describe (*refusal);
    return "read: " + std::get<juce::MemoryBlock> (result).toString();
}
} // namespace

TEST (InputFile, ReadsOnlyRegularFilesAndCountsTheBytesItReads)
{
    TestFolder folder;
    const auto ten = folder.getFile().getChildFile ("ten");
    ASSERT_TRUE (ten.replaceWithText ("0123456789"));
    const auto empty = folder.getFile().getChildFile ("empty");
    ASSERT_TRUE (empty.create());
    const auto linkToTen = folder.getFile().getChildFile ("link");
    ASSERT_TRUE (ten.createSymbolicLink (linkToTen, false));

    struct Case
    {
        const char* name;
        juce::File file;
        size_t limit;
        juce::String expected;
    };
    // The limit is inclusive: the ten-byte file is read with a limit of 10 and refused with 9.
    const Case cases[] = {
        { "exactly the limit", ten, 10, "read: 0123456789" },
        { "one byte over", ten, 9, "too large" },
        { "a link to a regular file", linkToTen, 10, "read: 0123456789" },
        { "empty", empty, 0, "read: " },
        // The size that stat gives is 0; only counting what is read finds the rest.
        { "a file of the proc file system", juce::File ("/proc/self/status"), 16, "too large" },
        { "no such file", folder.getFile().getChildFile ("none"), 10, "no such file" },
        { "below a file", ten.getChildFile ("below"), 10, "no such file" },
        { "/dev/zero", juce::File ("/dev/zero"), 10, "not a regular file" },
        { "a folder", folder.getFile(), 10, "not a regular file" },
        { "no path", juce::File(), 10, "no such file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (describe (InputFile::read (c.file, c.limit)), c.expected);
    }
}

TEST (InputFile, AFifoWithoutAWriterIsRefusedWithoutWaitingForOne)
{
    TestFolder folder;
    const auto fifo = folder.getFile().getChildFile ("fifo");
    ASSERT_TRUE (SpecialFiles::create (SpecialFiles::Kind::fifo, fifo));

    SpecialFiles::FifoRescue rescue (fifo);
    EXPECT_EQ (describe (InputFile::read (fifo, 1024)), "not a regular file");
    EXPECT_FALSE (rescue.wasNeeded());
}
