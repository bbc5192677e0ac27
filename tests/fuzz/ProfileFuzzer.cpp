// libFuzzer target over the sound profile reader's text path and the
// encrypted container. The first byte picks the path; the rest is the file.
#include "profiles/ProfileContainer.h"
#include "profiles/SonaworksProfileReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // A copy in its own allocation, aligned as a loaded file is.
    const std::vector<uint8_t> bytes (data + 1, data + size);
    const auto* file = bytes.data();
    const auto fileSize = bytes.size();

    if ((data[0] & 1) == 0)
    {
        // As juce::File::loadFileAsString makes text of a file's bytes.
        const auto text = juce::String::createStringFromData (file, (int) fileSize);
        SonaworksProfileReader::readText (text);
    }
    else if (const auto text = ProfileContainer::decrypt (file, fileSize))
    {
        SonaworksProfileReader::readText (*text);
    }

    return 0;
}
