#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// One biquad section as the simulated loudspeaker keeps it: the raw 32-bit
// fields of a "BQD" line. The simulator reads and writes these lines with its
// own code, so that a fault in the application's encoder shows up in tests
// instead of being mirrored by a shared decoder.
struct SimulatedSection
{
    static constexpr int maxSections = 20;

    uint32_t index = 0;
    uint32_t zero = 0;
    std::array<uint32_t, 5> fields{};

    // "BQD" and seven fields of four little-endian bytes in hex; a trailing
    // line feed (and carriage return) is allowed. Nothing for any other line.
    static std::optional<SimulatedSection> fromLine (const std::string& line);
    std::string toLine() const; // without the line feed

    // b0 = 1, everything else 0.
    static SimulatedSection passThrough (uint32_t index);

    // A field as the loudspeaker's signed 8.24 fixed-point value.
    static double valueOf (uint32_t field);

    bool operator== (const SimulatedSection& other) const
    {
        return index == other.index && zero == other.zero && fields == other.fields;
    }
};
