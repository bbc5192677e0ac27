#include "device/FirmwarePackage.h"
#include "device/ZipArchive.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tests/support/UniqueTempFolder.h"

namespace
{
// A private folder on a memory file system when there is one: the package is
// read from a file and its image extracted below the folder, as in an update.
// Fuzzing jobs and test processes running side by side each get their own.
const juce::File& workFolder()
{
    struct Folder
    {
        Folder()
        {
            const juce::File shm ("/dev/shm");
            file = createUniqueTempFolder ("trellis-fuzz-package", shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory));
        }
        ~Folder() { file.deleteRecursively(); }
        juce::File file;
    };
    static const Folder folder;
    return folder.file;
}

// The first serial number of the list, so that the extraction is reached.
juce::String firstSerialNumber (const juce::var& list)
{
    if (const auto* configurations = list["configurations"].getArray(); configurations != nullptr && ! configurations->isEmpty())
        if (const auto* numbers = configurations->getReference (0)["sn"].getArray(); numbers != nullptr && ! numbers->isEmpty())
            return numbers->getReference (0).toString();

    return "X1";
}
} // namespace

int FuzzTargets::firmwarePackage (const uint8_t* data, size_t size)
{
    const ZipArchive archive (data, size);
    for (int i = 0; i < archive.getNumEntries(); ++i)
        archive.readEntry (i, (size_t) FirmwarePackage::maxImageBytes);

    const auto file = workFolder().getChildFile ("update.fw");
    file.replaceWithData (data, size);

    {
        FirmwarePackage package (file, workFolder());
        if (package.readDeviceList() == FirmwarePackage::Status::ok
            && package.selectImage (firstSerialNumber (package.getDeviceList())) == FirmwarePackage::Status::ok)
            package.extractImage();
    }

    file.deleteFile();
    return 0;
}
