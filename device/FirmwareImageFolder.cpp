/*
 * Creates a uniquely named private folder under a parent and deletes it with its contents on
 * remove or destruction. An empty juce::File marks a folder that was never made or is already
 * gone.
 */
#include "device/FirmwareImageFolder.h"

#include <cstdlib>
#include <string>

FirmwareImageFolder::FirmwareImageFolder()
    : FirmwareImageFolder (juce::File::getSpecialLocation (juce::File::tempDirectory))
{
}

FirmwareImageFolder::FirmwareImageFolder (const juce::File& parent)
{
    // mkdtemp picks a name nobody holds yet and creates the folder with mode 0700.
    std::string pattern = parent.getChildFile (juce::String (namePrefix) + "XXXXXX").getFullPathName().toStdString();

    // When mkdtemp fails, folder stays an empty File, so exists() reports false and remove()
    // deletes nothing.
    if (::mkdtemp (pattern.data()) != nullptr)
        folder = juce::File (juce::String (pattern));
}

FirmwareImageFolder::~FirmwareImageFolder()
{
    remove();
}

bool FirmwareImageFolder::exists() const
{
    return folder != juce::File() && folder.isDirectory();
}

void FirmwareImageFolder::remove()
{
    if (folder != juce::File())
        folder.deleteRecursively (false);

    // Clearing the member makes a later remove, such as the destructor's after an explicit call,
    // do nothing.
    folder = juce::File();
}
