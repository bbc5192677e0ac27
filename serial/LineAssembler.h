#pragma once

#include <optional>
#include <string>

// Gathers the bytes a link receives into lines. Bytes after a delimiter stay
// for the next line. A line may hold at most maxLineBytes bytes: a peer that
// streams bytes without a delimiter cannot make it grow without bound.
class LineAssembler
{
public:
    static constexpr size_t maxLineBytes = 4096;

    void append (const char* data, size_t size);

    // The first complete line without its delimiter, removed from the buffer.
    std::optional<std::string> takeLine (const std::string& delimiter);

    // True when more than maxLineBytes bytes wait without a delimiter among them.
    bool holdsOverlongLine (const std::string& delimiter) const;

    void clear();
    size_t size() const { return pending.size(); }

private:
    std::string pending;
};
