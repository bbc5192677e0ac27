#include "TestFolder.h"

TestFolder::TestFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("trellis-test", {}, false))
{
    folder.createDirectory();
}

TestFolder::~TestFolder()
{
    folder.deleteRecursively();
}
