#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// A ZIP archive read into memory, with entry reading that checks what
// juce::ZipFile takes on trust: the local header must agree with the central
// directory (name, method, sizes, CRC-32), the data must lie inside the file,
// inflate to exactly the declared size and match the CRC-32. Entry names
// become text through the strict UTF-8 check. Anything malformed reads as an
// archive without entries.
class ZipArchive
{
public:
    struct Entry
    {
        juce::String name;
        bool isSymbolicLink = false;
        uint16_t method = 0;
        uint16_t flags = 0;
        uint32_t crc = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        uint32_t localHeaderOffset = 0;
        std::vector<char> rawName;
    };

    // Larger files are not firmware packages and are not read.
    static constexpr juce::int64 maxArchiveBytes = 32 * 1024 * 1024;

    explicit ZipArchive (const juce::File& file);
    ZipArchive (const void* data, size_t size);

    int getNumEntries() const { return (int) entries.size(); }
    const Entry* getEntry (int index) const;
    // The first entry of exactly this name; -1 when there is none.
    int indexOf (const juce::String& name) const;

    // The entry's bytes, when they pass every check and are at most `limit` bytes.
    std::optional<juce::MemoryBlock> readEntry (int index, size_t limit) const;

    static uint32_t crc32 (const void* data, size_t size);

private:
    void readDirectory();
    std::optional<size_t> findEndOfDirectory() const;
    std::optional<size_t> dataStart (const Entry& entry) const;

    juce::MemoryBlock bytes;
    std::vector<Entry> entries;
};
