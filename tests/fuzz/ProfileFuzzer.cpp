#include "profiles/ProfileContainer.h"
#include "profiles/SonaworksProfileReader.h"
#include "tests/fuzz/FuzzTargets.h"

#include <vector>

int FuzzTargets::profile (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // A copy in its own allocation, as a loaded file is, so reads past its end show.
    const std::vector<uint8_t> file (data + 1, data + size);

    if ((data[0] & 1) == 0)
        SonaworksProfileReader::readBytes (file.data(), file.size());
    else if (const auto text = ProfileContainer::decrypt (file.data(), file.size()))
        SonaworksProfileReader::readText (*text);

    return 0;
}
