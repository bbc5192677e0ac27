/*
 * Buffers received bytes in one string and cuts lines off its front. A line past the limit is
 * never returned, so the caller checks holdsOverlongLine and clears.
 */
#include "serial/LineAssembler.h"

void LineAssembler::append (const char* data, size_t size)
{
    if (size > 0)
        pending.append (data, size);
}

std::optional<std::string> LineAssembler::takeLine (const std::string& delimiter)
{
    const auto end = pending.find (delimiter);
    // An empty delimiter is found at 0, which would yield endless empty lines.
    if (delimiter.empty() || end == std::string::npos || end > maxLineBytes)
        return std::nullopt;

    auto line = pending.substr (0, end);
    pending.erase (0, end + delimiter.size());
    return line;
}

bool LineAssembler::holdsOverlongLine (const std::string& delimiter) const
{
    if (pending.size() <= maxLineBytes)
        return false;

    const auto end = pending.find (delimiter);
    return end == std::string::npos || end > maxLineBytes;
}

void LineAssembler::clear()
{
    pending.clear();
}
