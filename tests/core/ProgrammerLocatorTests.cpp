/*
 * Pins down where ProgrammerLocator looks for the avrdude program and its configuration, in a
 * folder tree that is built fresh for every test. A locator is made from the bin folder and a
 * colon-separated search path. The file beside the executable wins if it is a regular file. After
 * that, search-path entries are tried left to right, and only absolute folders holding an
 * executable file count. getProgrammerPath falls back to bin/avrdude and getConfigurationPath to
 * an empty string when nothing is found.
 */
#include "base/ProgrammerLocator.h"

#include <gtest/gtest.h>

namespace
{
// bin/ holds the executable, Resources/ sits beside it, path1/ and path2/ are search folders.
struct ProgrammerLocatorTest : testing::Test
{
    void SetUp() override
    {
        // createDirectory also makes the missing root. A fatal failure here keeps the test body
        // from running.
        for (auto* f : { &bin, &path1, &path2 })
            ASSERT_TRUE (f->createDirectory());
    }

    // Deletes the whole tree, including anything a test wrote into it.
    void TearDown() override { root.deleteRecursively(); }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
    // returning void.
    static juce::File makeProgram (const juce::File& file, bool executable = true)
    {
        EXPECT_TRUE (file.replaceWithText ("#!/bin/sh\n"));
        EXPECT_TRUE (file.setExecutePermission (executable));
        return file;
    }

    ProgrammerLocator locator (juce::String searchPath) const { return { bin, searchPath }; }

    juce::String both() const { return path1.getFullPathName() + ":" + path2.getFullPathName(); }

    // Declared first because members are built in declaration order, and root, bin, path1 and
    // path2 each derive from the member above them.
    juce::TemporaryFile temp;
    juce::File root{ temp.getFile() };
    juce::File bin{ root.getChildFile ("bin") };
    juce::File path1{ root.getChildFile ("path1") };
    juce::File path2{ root.getChildFile ("path2") };
};
} // namespace

TEST_F (ProgrammerLocatorTest, NothingFoundAnywhere)
{
    EXPECT_FALSE (locator (both()).findProgrammer().has_value());
    EXPECT_FALSE (locator ({}).findProgrammer().has_value());
    EXPECT_FALSE (locator (both()).findConfiguration().has_value());
    EXPECT_EQ (locator (both()).getConfigurationPath(), "");

    // What is run then is the path beside the executable, which fails to start.
    EXPECT_EQ (locator (both()).getProgrammerPath(), bin.getFullPathName() + "/avrdude");
}

TEST_F (ProgrammerLocatorTest, BesideExecutableComesFirst)
{
    makeProgram (path1.getChildFile ("avrdude"));
    const auto beside = makeProgram (bin.getChildFile ("avrdude"));
    EXPECT_EQ (locator (both()).findProgrammer(), beside);
    EXPECT_EQ (locator (both()).getProgrammerPath(), beside.getFullPathName());

    // Beside the executable the file only has to exist.
    ASSERT_TRUE (beside.setExecutePermission (false));
    EXPECT_EQ (locator (both()).findProgrammer(), beside);
}

TEST_F (ProgrammerLocatorTest, SearchPathInOrder)
{
    const auto second = makeProgram (path2.getChildFile ("avrdude"));
    EXPECT_EQ (locator (both()).findProgrammer(), second);
    EXPECT_EQ (locator (both()).getProgrammerPath(), second.getFullPathName());

    const auto first = makeProgram (path1.getChildFile ("avrdude"));
    // With both folders holding a program, path1 wins because it comes first in the search path.
    EXPECT_EQ (locator (both()).findProgrammer(), first);
}

TEST_F (ProgrammerLocatorTest, FoldersNamedAvrdudeDoNotCount)
{
    // A folder with the program's name is not a program, beside the executable or on the search
    // path.
    ASSERT_TRUE (bin.getChildFile ("avrdude").createDirectory());
    ASSERT_TRUE (path1.getChildFile ("avrdude").createDirectory());
    EXPECT_FALSE (locator (both()).findProgrammer().has_value());

    const auto onPath = makeProgram (path2.getChildFile ("avrdude"));
    EXPECT_EQ (locator (both()).findProgrammer(), onPath);
}

TEST_F (ProgrammerLocatorTest, SearchPathSkipsUnrunnableAndRelativeEntries)
{
    makeProgram (path1.getChildFile ("avrdude"), false);
    EXPECT_FALSE (locator (both()).findProgrammer().has_value());

    // Relative entries would depend on the working directory.
    const juce::File cwd = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (root.setAsCurrentWorkingDirectory());
    const auto found = locator ("path1:path2::.").findProgrammer();
    // The working directory is restored before the check, so a failure cannot leave later tests
    // running inside root.
    cwd.setAsCurrentWorkingDirectory();
    EXPECT_FALSE (found.has_value());

    const auto runnable = makeProgram (path2.getChildFile ("avrdude"));
    // Empty entries at either end are skipped rather than read as the current folder.
    EXPECT_EQ (locator (":" + both() + ":").findProgrammer(), runnable);
}

TEST_F (ProgrammerLocatorTest, ConfigurationFromSiblingResources)
{
    const auto conf = root.getChildFile ("Resources/avrdude.conf");
    // A folder is made at the configuration path first, to show that only a regular file is
    // accepted.
    ASSERT_TRUE (conf.createDirectory());

    EXPECT_FALSE (locator ({}).findConfiguration().has_value()); // a folder of that name

    ASSERT_TRUE (conf.deleteRecursively());
    ASSERT_TRUE (conf.replaceWithText ("# conf\n"));
    EXPECT_EQ (locator ({}).findConfiguration(), conf);
    // avrdude is given the path as built from the executable's folder.
    EXPECT_EQ (locator ({}).getConfigurationPath(), bin.getFullPathName() + "/../Resources/avrdude.conf");
}
