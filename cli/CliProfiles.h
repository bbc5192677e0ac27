#pragma once

#include "cli/CliArguments.h"
#include "profiles/SonaworksProfileReader.h"

#include <iosfwd>

// `trellis-cli profiles FILE`: what a sound profile file holds, as text, as
// JSON, or one profile's frequency response as CSV.
class CliProfiles
{
public:
    // Prints to `out`, reports to `err`; the exit status.
    static int run (const CliArguments& arguments, std::ostream& out, std::ostream& err);

    // The file named on the command line, relative to the working folder.
    static juce::File resolveFile (const juce::String& given);

    // The profile at a 1-based position (the chooser's ids are positions); null when there is none.
    static const SonaworksProfile* findProfile (const juce::OwnedArray<SonaworksProfile>& profiles, int id);

    static juce::var toJson (const juce::OwnedArray<SonaworksProfile>& profiles);
    static juce::String toText (const juce::OwnedArray<SonaworksProfile>& profiles);
};
