#pragma once

#include <juce_core/juce_core.h>

#include <string>

// A fresh, empty folder of its own below the temporary files location (see
// createUniqueTempFolder), removed with the object.
class TestFolder
{
public:
    TestFolder();
    ~TestFolder();

    const juce::File& getFile() const { return folder; }
    std::string getPath() const { return folder.getFullPathName().toStdString(); }
    std::string pathOf (const std::string& name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TestFolder)
};
