#pragma once

#include "device/UploadLine.h"
#include "profiles/SonaworksProfile.h"

#include <cstdint>
#include <string>
#include <vector>

// The filter lines an upload sends for `sections`, without their line feeds,
// as the upload record and setup files keep them.
inline std::vector<std::string> filterLinesOf (const std::vector<SonaworksProfile::Biquad>& sections)
{
    std::vector<std::string> lines;
    for (size_t k = 0; k < sections.size(); ++k)
    {
        auto line = UploadLine::encode ((uint32_t) k, sections[k], 0.0f);
        line.pop_back();
        lines.push_back (line);
    }
    return lines;
}

// `count` sections that only scale by `gain`.
inline std::vector<SonaworksProfile::Biquad> gainSections (float gain, int count)
{
    std::vector<SonaworksProfile::Biquad> sections ((size_t) count);
    for (auto& biquad : sections)
        biquad.b0 = gain;
    return sections;
}

// Their filter lines.
inline std::vector<std::string> filterLines (float gain, int count)
{
    return filterLinesOf (gainSections (gain, count));
}
