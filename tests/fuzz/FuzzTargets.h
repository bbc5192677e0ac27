#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The fuzz targets, one per parser of outside input. Each takes any bytes and
// must neither crash nor trip a sanitizer. libFuzzer drives one of them per
// executable (FuzzerMain.cpp); the normal suite replays the kept inputs.
namespace FuzzTargets
{
using Target = int (*) (const uint8_t* data, size_t size);

// The sound profile reader: the first byte picks the JSON bytes or a container.
int profile (const uint8_t* data, size_t size);
// The encrypted container: the input encrypted under the key and read back, or taken as a container.
int container (const uint8_t* data, size_t size);
// A firmware package: the ZIP archive, its device list and the extraction of the selected image.
int firmwarePackage (const uint8_t* data, size_t size);
// The Intel HEX check of firmware images.
int intelHex (const uint8_t* data, size_t size);
// The reply parsers and the line assembly: the bytes a loudspeaker sends, fed to the exchanges of a connection.
int replies (const uint8_t* data, size_t size);
// The simulator: its command parser and its state file.
int simulator (const uint8_t* data, size_t size);
// A studio setup file (and an upload record): the guarded reader, writing back, the planner.
int setup (const uint8_t* data, size_t size);

struct Named
{
    const char* name;
    Target target;
};

// Every target by the name of its folders (corpus, regressions).
const std::vector<Named>& all();
} // namespace FuzzTargets
