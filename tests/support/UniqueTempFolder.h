#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

// A new folder below `parent` (the temporary files location unless given), named
// `prefix` and six random characters. mkdtemp picks the name and creates the
// folder in one step, so test processes that ctest runs side by side never
// share one. An empty File when it cannot be created.
inline juce::File createUniqueTempFolder (const juce::String& prefix,
                                          const juce::File& parent = juce::File::getSpecialLocation (juce::File::tempDirectory))
{
    auto pattern = parent.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    // As createDirectory makes it: tests that run a program as another user let it in.
    ::chmod (pattern.c_str(), 0755);
    return juce::File (pattern);
}
