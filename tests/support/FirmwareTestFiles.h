#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Files for firmware tests: Intel HEX images and hand-made ZIP archives whose
// entries can be what a careless or hostile package holds (links, lying sizes,
// repeated names), which JUCE's own ZIP builder cannot produce.
namespace FirmwareTestFiles
{
// Intel HEX text of `bytes` placed at `address`, 16 data bytes per record.
juce::String makeIntelHex (const std::vector<uint8_t>& bytes, uint32_t address = 0);

// The bytes of an Intel HEX text by address; empty on a malformed record.
std::map<uint32_t, uint8_t> parseIntelHex (const juce::String& text);

// Reproducible pseudo-random bytes.
std::vector<uint8_t> randomBytes (size_t size, uint32_t seed);

struct ZipEntry
{
    juce::String name;
    juce::MemoryBlock data;
    bool deflate = false;
    bool symbolicLink = false;           // data is the link's target
    juce::int64 declaredSize = -1;       // uncompressed size written into the archive; -1 for the true size
    std::optional<uint32_t> declaredCrc; // CRC-32 written into the archive instead of the true one
    bool localSizeDiffers = false;       // the local header declares one byte more than the directory
};

ZipEntry entry (const juce::String& name, const juce::String& text);

// Writes the entries, in order, as a ZIP archive.
void writeZip (const juce::File& file, const std::vector<ZipEntry>& entries);
} // namespace FirmwareTestFiles
