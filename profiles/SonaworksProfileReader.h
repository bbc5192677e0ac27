#pragma once

#include "profiles/SonaworksProfile.h"

#include <juce_core/juce_core.h>

#include <vector>

// Reads a sound profile file (JSON, or the encrypted ".bin" container) into
// SonaworksProfile records and works out what the chooser's profile box offers.
// Free of GUI code: SoundProfileLoader applies the result to a combo box.
//
// The records keep the file's order; a profile's 1-based position in the list
// is the id every later lookup uses, so a file whose ids are not 1, 2, 3... in
// order is refused.
class SonaworksProfileReader
{
public:
    static constexpr const char* messageTitle = "Opening Sound Profile";

    static constexpr const char* fileMissing = "File does not exist!";
    static constexpr const char* unreadableFile = "Could not read the file!";
    static constexpr const char* parsingFailed = "Parsing file failed.";
    static constexpr const char* idBelowOne = "Profile ID must be greater then 0";
    static constexpr const char* idNotPosition = "Profile IDs must be numbered 1, 2, 3... in the order of the profiles.";
    static constexpr const char* unknownProfileId = "Channel config defines non-existant profile id.";
    static constexpr const char* invalidCoefficients = "Channel config contains invalid coefficients.";

    // Text larger than this is not a profile file and never reaches the parser.
    static constexpr int maxTextBytes = 4 * 1024 * 1024;

    static constexpr int offeredSampleRate = 192000;

    struct Item
    {
        juce::String text;
        int itemId = 0;
    };

    struct Result
    {
        // False when reading stopped before the previous list was emptied
        // (missing or unreadable file): the caller keeps what it had.
        bool replacesList = false;
        juce::OwnedArray<SonaworksProfile> profiles;
        // Items for the profile box, in the order they are added.
        std::vector<Item> items;
        // The item to select in the end; 0 when the box stays empty.
        int selectedItemId = 0;
        // The warning to show; empty when the whole file was read.
        juce::String failure;
    };

    // The whole read of the file at `path`.
    static Result readFile (const juce::String& path);

    // From the file's bytes on: strict UTF-8 (text after a zero byte is not
    // part of it), then readText.
    static Result readBytes (const void* data, size_t size);

    // From the JSON text on: parse, then build profiles and configurations.
    static Result readText (const juce::String& text);

    // The variant conversions of the reader, made safe for any value.
    static int toInt (const juce::var& value);
    static float toFloat (const juce::var& value);
    // A balance gain beyond what a float holds stays out of range (infinite),
    // so the upload refuses it instead of sending 0 dB.
    static float toGain (const juce::var& value);

    // The text of the profile box item for a profile id, "2 (192kHz)".
    static juce::String itemText (int id);
};
