/*
 * Makes a unique temporary folder on construction, throwing when none could be made, and removes
 * it with its contents on destruction.
 */
#include "TestFolder.h"

#include "UniqueTempFolder.h"

#include <stdexcept>

TestFolder::TestFolder()
    : folder (createUniqueTempFolder ("trellis-test"))
{
    if (folder == juce::File())
        throw std::runtime_error ("cannot create a test folder below " + juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString());
}

TestFolder::~TestFolder()
{
    folder.deleteRecursively();
}
