/*
 * Parses a ZIP archive held wholly in memory. A constructor loads the bytes, and readDirectory
 * finds the end-of-directory record and turns the central directory into Entry values. readEntry
 * later locates one entry's data through its local header, copies or inflates it, and checks its
 * CRC-32. Every field is read through Fields, whose has() bounds an offset and length against the
 * buffer. Bytes and entries are set only during construction, so Entry pointers from getEntry stay
 * valid for the archive's lifetime.
 */
#include "device/ZipArchive.h"

#include "base/InputFile.h"
#include "base/Utf8Text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// Record signatures and fixed-part sizes of the ZIP format; each record's variable-length name,
// extra field and comment follow its fixed part.
constexpr uint32_t localHeaderSignature = 0x04034b50;
constexpr uint32_t centralHeaderSignature = 0x02014b50;
constexpr uint32_t endOfDirectorySignature = 0x06054b50;
constexpr uint32_t dataDescriptorSignature = 0x08074b50;
constexpr size_t localHeaderSize = 30;
constexpr size_t centralHeaderSize = 46;
constexpr size_t endOfDirectorySize = 22;
// Bits of the general-purpose flag word and the two compression methods handled; readEntry fails
// for any other method.
constexpr uint16_t hasDataDescriptor = 0x0008;
constexpr uint16_t encrypted = 0x0001;
constexpr uint16_t stored = 0;
constexpr uint16_t deflated = 8;

// Readers of little-endian fields that know the end of the data.
class Fields
{
public:
    Fields (const juce::MemoryBlock& block)
        : data (static_cast<const uint8_t*> (block.getData()))
        , size (block.getSize())
    {
    }

    // Written as a subtraction so that offset plus length cannot overflow: with size 100, offset
    // 98 and length 4, the test 4 <= 2 fails, and an offset past the end fails before the
    // subtraction.
    bool has (size_t offset, size_t length) const { return offset <= size && length <= size - offset; }

    // These readers do no bounds checks of their own; callers check has() first.
    uint16_t u16 (size_t offset) const { return (uint16_t) (data[offset] | (data[offset + 1] << 8)); }

    uint32_t u32 (size_t offset) const
    {
        return (uint32_t) data[offset] | ((uint32_t) data[offset + 1] << 8) | ((uint32_t) data[offset + 2] << 16)
            | ((uint32_t) data[offset + 3] << 24);
    }

    const char* at (size_t offset) const { return reinterpret_cast<const char*> (data + offset); }

    const uint8_t* data;
    size_t size;
};

// Builds, on the first call only, the 256-entry table of the reflected CRC-32 that ZIP uses; each
// entry is its byte run through eight shift-and-xor steps.
const std::array<uint32_t, 256>& crcTable()
{
    static const auto table = []
    {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i)
        {
            auto c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Inflates raw deflate data into exactly `expected` bytes and returns nothing when the stream
// yields fewer or more. The memory input points at the archive's bytes without copying them, and
// the decompressor deletes that input when done.
std::optional<juce::MemoryBlock> inflate (const char* data, size_t size, size_t expected)
{
    juce::GZIPDecompressorInputStream in (new juce::MemoryInputStream (data, size, false),
                                          true,
                                          juce::GZIPDecompressorInputStream::deflateFormat);
    juce::MemoryBlock out (expected + 1);
    size_t total = 0;

    // One byte more than declared is room enough to notice data that is longer.
    while (total <= expected)
    {
        // Reads at most 64 KiB per call and never past expected + 1 bytes. With expected 10, a
        // stream of 11 or more bytes stops at total 11 and then fails the check below.
        const auto got = in.read (static_cast<char*> (out.getData()) + total, (int) juce::jmin ((size_t) 65536, expected + 1 - total));
        if (got <= 0)
            break;
        total += (size_t) got;
    }

    if (total != expected)
        return std::nullopt;

    // Drops the spare byte so the block's size is the entry's size.
    out.setSize (expected);
    return out;
}
} // namespace

ZipArchive::ZipArchive (const juce::File& file)
{
    // When read returns anything other than a memory block, bytes stays empty and the archive has
    // no entries.
    auto read = InputFile::read (file, (size_t) maxArchiveBytes);
    if (auto* data = std::get_if<juce::MemoryBlock> (&read))
    {
        bytes.swapWith (*data);
        readDirectory();
    }
}

ZipArchive::ZipArchive (const void* data, size_t size)
{
    // Null, empty or oversized data gives an archive without entries; otherwise the bytes are
    // copied into the archive.
    if (data != nullptr && size > 0 && (juce::int64) size <= maxArchiveBytes)
    {
        bytes.append (data, size);
        readDirectory();
    }
}

const ZipArchive::Entry* ZipArchive::getEntry (int index) const
{
    // The pointer is into entries, which only construction fills.
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? &entries[(size_t) index] : nullptr;
}

int ZipArchive::indexOf (const juce::String& name) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return (int) i;

    return -1;
}

std::optional<size_t> ZipArchive::findEndOfDirectory() const
{
    const Fields f (bytes);
    if (f.size < endOfDirectorySize)
        return std::nullopt;

    // The record ends the file, followed by a comment of at most 65535 bytes.
    const auto last = f.size - endOfDirectorySize;
    const auto first = last > 65535 ? last - 65535 : 0;

    // Counts down from last to first inclusive; decrementing in the condition lets i reach 0
    // without wrapping the unsigned index. A match also needs the comment length at offset 20 to
    // end exactly at the file's end, so signature bytes inside a comment are passed over. In a
    // 1000-byte file without a comment, i = 978 matches when its comment length is 0, since 978 +
    // 22 + 0 = 1000.
    for (auto i = last + 1; i-- > first;)
        if (f.u32 (i) == endOfDirectorySignature && i + endOfDirectorySize + f.u16 (i + 20) == f.size)
            return i;

    return std::nullopt;
}

void ZipArchive::readDirectory()
{
    const auto end = findEndOfDirectory();
    if (! end.has_value())
        return;

    const Fields f (bytes);
    // Entry count, directory size and directory offset come from the end record; the directory
    // must lie inside the file and end before that record.
    const auto count = f.u16 (*end + 10);
    const size_t directorySize = f.u32 (*end + 12);
    size_t position = f.u32 (*end + 16);

    if (! f.has (position, directorySize) || position + directorySize > *end)
        return;

    const auto directoryEnd = position + directorySize;
    std::vector<Entry> found;

    // Any bad record returns before entries is assigned, so one malformed record leaves the
    // archive with no entries at all.
    for (int i = 0; i < count; ++i)
    {
        if (! f.has (position, centralHeaderSize) || position + centralHeaderSize > directoryEnd
            || f.u32 (position) != centralHeaderSignature)
            return;

        const size_t nameLength = f.u16 (position + 28);
        // Name length at 28, extra length at 30 and comment length at 32 make up the variable
        // part, and the whole record must fit inside the declared directory.
        const auto recordSize = centralHeaderSize + nameLength + f.u16 (position + 30) + f.u16 (position + 32);
        if (position + recordSize > directoryEnd)
            return;

        Entry entry;
        entry.flags = f.u16 (position + 8);
        entry.method = f.u16 (position + 10);
        entry.crc = f.u32 (position + 16);
        entry.compressedSize = f.u32 (position + 20);
        entry.uncompressedSize = f.u32 (position + 24);
        // The upper half of the external attributes holds a Unix mode, in which file type 0xa
        // marks a symbolic link.
        entry.isSymbolicLink = ((f.u32 (position + 38) >> 28) & 0xf) == 0xa;
        entry.localHeaderOffset = f.u32 (position + 42);
        entry.rawName.assign (f.at (position + centralHeaderSize), f.at (position + centralHeaderSize) + nameLength);

        const auto name = Utf8Text::decodeStrict (entry.rawName.data(), entry.rawName.size());
        // A name that is not strict UTF-8 or contains a NUL byte rejects the whole directory.
        // rawName is kept for the byte-exact comparison with the local header.
        if (! name.has_value() || std::find (entry.rawName.begin(), entry.rawName.end(), '\0') != entry.rawName.end())
            return;
        entry.name = *name;

        found.push_back (std::move (entry));
        position += recordSize;
    }

    entries = std::move (found);
}

std::optional<size_t> ZipArchive::dataStart (const Entry& entry) const
{
    const Fields f (bytes);
    const size_t offset = entry.localHeaderOffset;

    if (! f.has (offset, localHeaderSize) || f.u32 (offset) != localHeaderSignature)
        return std::nullopt;

    const size_t nameLength = f.u16 (offset + 26);
    // Data starts after the local header's own name and extra field, whose lengths may differ from
    // the central directory's.
    const auto start = offset + localHeaderSize + nameLength + f.u16 (offset + 28);

    // Flags at 6 and method at 8 must match. The name bytes must equal rawName exactly, and
    // compressedSize bytes from start must lie inside the file.
    if (f.u16 (offset + 6) != entry.flags || f.u16 (offset + 8) != entry.method
        || nameLength != entry.rawName.size() || ! f.has (offset + localHeaderSize, nameLength)
        || ! std::equal (entry.rawName.begin(), entry.rawName.end(), f.at (offset + localHeaderSize))
        || ! f.has (start, entry.compressedSize))
        return std::nullopt;

    // Local CRC and sizes at 14, 18 and 22; without a data descriptor they must equal the central
    // directory's values.
    const auto crc = f.u32 (offset + 14), compressed = f.u32 (offset + 18), uncompressed = f.u32 (offset + 22);
    const auto agrees = crc == entry.crc && compressed == entry.compressedSize && uncompressed == entry.uncompressedSize;

    if ((entry.flags & hasDataDescriptor) == 0)
        return agrees ? std::optional<size_t> (start) : std::nullopt;

    // With a data descriptor the local fields may be zero; the descriptor after
    // the data must then agree, with or without its signature.
    if (! agrees && (crc != 0 || compressed != 0 || uncompressed != 0))
        return std::nullopt;

    // The descriptor follows the data and its signature is optional, so it is skipped when
    // present. The next 12 bytes must then repeat the CRC, compressed size and uncompressed size.
    auto descriptor = start + entry.compressedSize;
    if (f.has (descriptor, 4) && f.u32 (descriptor) == dataDescriptorSignature)
        descriptor += 4;

    if (! f.has (descriptor, 12) || f.u32 (descriptor) != entry.crc || f.u32 (descriptor + 4) != entry.compressedSize
        || f.u32 (descriptor + 8) != entry.uncompressedSize)
        return std::nullopt;

    return start;
}

std::optional<juce::MemoryBlock> ZipArchive::readEntry (int index, size_t limit) const
{
    const auto* entry = getEntry (index);

    // The declared size is checked against limit before anything is read or inflated, and
    // encrypted entries are never read.
    if (entry == nullptr || (entry->flags & encrypted) != 0 || entry->uncompressedSize > limit)
        return std::nullopt;

    const auto start = dataStart (*entry);
    if (! start.has_value())
        return std::nullopt;

    const auto* data = static_cast<const char*> (bytes.getData()) + *start;
    std::optional<juce::MemoryBlock> content;

    // Stored data is copied as it is and must declare equal sizes, and deflated data is inflated.
    // Any other method leaves content empty, which makes the entry unreadable.
    if (entry->method == stored && entry->compressedSize == entry->uncompressedSize)
        content = juce::MemoryBlock (data, entry->compressedSize);
    else if (entry->method == deflated)
        content = inflate (data, entry->compressedSize, entry->uncompressedSize);

    // The CRC is checked on the final bytes, after copying or inflating.
    if (! content.has_value() || crc32 (content->getData(), content->getSize()) != entry->crc)
        return std::nullopt;

    return content;
}

uint32_t ZipArchive::crc32 (const void* data, size_t size)
{
    const auto& table = crcTable();
    const auto* p = static_cast<const uint8_t*> (data);
    // Starts from all ones and inverts at the end, so empty input gives ~0xffffffff = 0.
    uint32_t crc = 0xffffffffu;

    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);

    return ~crc;
}
