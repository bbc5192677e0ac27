/*
 * Builds firmware test inputs: Intel HEX text from bytes and back, seeded random bytes, and ZIP
 * archives written byte by byte. writeZip appends each entry's local header and data to one stream
 * while collecting its central directory record in another. It then appends the directory and the
 * end record that locates it.
 */
#include "tests/support/FirmwareTestFiles.h"

namespace FirmwareTestFiles
{
namespace
{
    // A record is count, 16-bit address, type, data, and a checksum that makes all bytes sum to 0
    // modulo 256. The end record 00 00 00 01 sums to 1, so its checksum is FF and the line is
    // :00000001FF.
    juce::String hexRecord (uint8_t type, uint16_t address, const uint8_t* data, size_t size)
    {
        std::vector<uint8_t> record{ (uint8_t) size, (uint8_t) (address >> 8), (uint8_t) address, type };
        record.insert (record.end(), data, data + size);

        uint8_t sum = 0;
        for (auto b : record)
            sum = (uint8_t) (sum + b);
        record.push_back ((uint8_t) (0x100 - sum));

        juce::String line (":");
        for (auto b : record)
            line << juce::String::toHexString (b).paddedLeft ('0', 2).toUpperCase();
        return line + "\n";
    }

    // Bitwise CRC-32 with the reflected polynomial; the mask is all ones when the low bit is set.
    // For empty data the loop does not run and the result is 0.
    uint32_t crc32 (const void* data, size_t size)
    {
        uint32_t crc = 0xffffffffu;
        const auto* bytes = static_cast<const uint8_t*> (data);

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }

        return ~crc;
    }

    void put16 (juce::MemoryOutputStream& out, uint32_t v) { out.writeShort ((short) (uint16_t) v); }
    void put32 (juce::MemoryOutputStream& out, uint32_t v) { out.writeInt ((int) v); }
} // namespace

juce::String makeIntelHex (const std::vector<uint8_t>& bytes, uint32_t address)
{
    juce::String text;

    // Only the low 16 bits of address + i are written, and no extended-address records are made.
    // The last record holds the remaining 1 to 16 bytes.
    for (size_t i = 0; i < bytes.size(); i += 16)
        text << hexRecord (0, (uint16_t) (address + i), bytes.data() + i, std::min ((size_t) 16, bytes.size() - i));

    return text + hexRecord (1, 0, nullptr, 0);
}

std::map<uint32_t, uint8_t> parseIntelHex (const juce::String& text)
{
    std::map<uint32_t, uint8_t> result;

    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        if (line.isEmpty())
            continue;
        // A line shorter than 11 characters cannot hold count, address, type and checksum; any bad
        // line empties the whole result.
        if (! line.startsWithChar (':') || line.length() < 11)
            return {};

        const auto byteAt = [&line] (int i)
        { return (uint8_t) line.substring (1 + 2 * i, 3 + 2 * i).getHexValue32(); };
        const auto count = byteAt (0);
        const auto address = (uint32_t) ((byteAt (1) << 8) | byteAt (2));

        // Type 1 ends the file, and other non-data types are skipped. A repeated address keeps the
        // last byte.
        if (byteAt (3) == 1)
            break;
        if (byteAt (3) != 0)
            continue;

        for (int i = 0; i < count; ++i)
            result[address + (uint32_t) i] = byteAt (4 + i);
    }

    return result;
}

std::vector<uint8_t> randomBytes (size_t size, uint32_t seed)
{
    juce::Random random ((juce::int64) seed);
    std::vector<uint8_t> bytes (size);
    for (auto& b : bytes)
        b = (uint8_t) random.nextInt (256);
    return bytes;
}

ZipEntry entry (const juce::String& name, const juce::String& text)
{
    ZipEntry e;
    e.name = name;
    e.data.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return e;
}

void writeZip (const juce::File& file, const std::vector<ZipEntry>& entries)
{
    juce::MemoryOutputStream out;
    juce::MemoryOutputStream directory;

    for (const auto& e : entries)
    {
        juce::MemoryBlock stored;

        // An empty MemoryBlock has no data pointer, and JUCE copies even zero bytes
        // from it with memcpy: leave empty entries alone.
        if (e.data.isEmpty())
        {
        }
        else if (e.deflate)
        {
            juce::MemoryOutputStream compressed (stored, false);
            {
                // Raw deflate without a header, as ZIP method 8 stores it. The inner scope
                // destroys the deflater so it flushes into stored before use.
                juce::GZIPCompressorOutputStream deflater (compressed, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
                deflater.write (e.data.getData(), e.data.getSize());
            }
        }
        else
            stored = e.data;

        const auto name = e.name.toStdString();
        const auto offset = (uint32_t) out.getPosition();
        // The CRC and size describe the uncompressed data unless the entry overrides them; the
        // compressed size is always what was stored.
        const auto crc = e.declaredCrc.value_or (crc32 (e.data.getData(), e.data.getSize()));
        const auto size = (uint32_t) (e.declaredSize >= 0 ? e.declaredSize : (juce::int64) e.data.getSize());
        const auto method = (uint32_t) (e.deflate ? 8 : 0);

        put32 (out, 0x04034b50);
        put16 (out, 20);
        put16 (out, 0);
        put16 (out, method);
        put16 (out, 0);
        put16 (out, 0x21);
        put32 (out, crc);
        put32 (out, (uint32_t) stored.getSize());
        put32 (out, size + (e.localSizeDiffers ? 1u : 0u));
        put16 (out, (uint32_t) name.size());
        put16 (out, 0);
        out.write (name.data(), name.size());
        if (! stored.isEmpty())
            out.write (stored.getData(), stored.getSize());

        // Unix file type and permission bits go in the high half of the external attributes, for a
        // symbolic link or a regular file.
        const uint32_t mode = e.symbolicLink ? 0120777u : 0100644u;
        put32 (directory, 0x02014b50);
        put16 (directory, 0x0314); // made by Unix, so the mode bits count
        put16 (directory, 20);
        put16 (directory, 0);
        put16 (directory, method);
        put16 (directory, 0);
        put16 (directory, 0x21);
        put32 (directory, crc);
        put32 (directory, (uint32_t) stored.getSize());
        put32 (directory, size);
        put16 (directory, (uint32_t) name.size());
        put16 (directory, 0);
        put16 (directory, 0);
        put16 (directory, 0);
        put16 (directory, 0);
        put32 (directory, mode << 16);
        put32 (directory, offset);
        directory.write (name.data(), name.size());
    }

    // The end record gives the entry count on this disk and in total, the directory's size and its
    // offset.
    const auto directoryOffset = (uint32_t) out.getPosition();
    out << directory.getMemoryBlock();

    put32 (out, 0x06054b50);
    put16 (out, 0);
    put16 (out, 0);
    put16 (out, (uint32_t) entries.size());
    put16 (out, (uint32_t) entries.size());
    put32 (out, (uint32_t) directory.getDataSize());
    put32 (out, directoryOffset);
    put16 (out, 0);

    file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace FirmwareTestFiles
