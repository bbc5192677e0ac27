#include "tests/fuzz/FuzzTargets.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// Every input a fuzz run found trouble with, and the seeds, run through their
// target again. A fault shows as a crash here, or under the sanitizers.
TEST (FuzzRegressions, KeptInputsRunThroughTheirTargets)
{
    const auto regressions = juce::File (TRELLIS_SOURCE_DIR).getChildFile ("tests/fuzz/regressions");
    int replayed = 0;

    for (const auto& [name, target] : FuzzTargets::all())
    {
        for (const auto& file : regressions.getChildFile (name).findChildFiles (juce::File::findFiles, false))
        {
            SCOPED_TRACE (file.getFullPathName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            const std::vector<uint8_t> input (static_cast<const uint8_t*> (bytes.getData()),
                                              static_cast<const uint8_t*> (bytes.getData()) + bytes.getSize());
            EXPECT_EQ (target (input.data(), input.size()), 0);
            ++replayed;
        }
    }

    EXPECT_GT (replayed, 0);
}
