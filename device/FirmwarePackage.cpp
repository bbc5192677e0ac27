#include "device/FirmwarePackage.h"

#include "app/Log.h"
#include "profiles/JsonParserLimits.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Strings, and numbers by their text; anything else is no serial number or file name.
juce::String textOf (const juce::var& value)
{
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble())
        return value.toString();

    return {};
}

// A relative path of plain names: no empty, "." or ".." part, nothing absolute.
bool isPlainRelativePath (const juce::String& path)
{
    if (path.isEmpty() || path.startsWithChar ('/'))
        return false;

    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        if (part.isEmpty() || part == "." || part == "..")
            return false;

    return true;
}

// Copies the entry's data, stopping as soon as it runs past `limit` bytes.
// True when the data ends exactly at the size the archive declares for it.
template <typename Write>
bool copyEntry (juce::ZipFile& archive, int index, juce::int64 limit, Write&& write)
{
    const auto* entry = archive.getEntry (index);

    if (entry == nullptr || entry->uncompressedSize > limit)
        return false;

    std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (index));

    if (in == nullptr)
        return false;

    juce::HeapBlock<char> buffer (65536);
    juce::int64 total = 0;

    for (;;)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) 65536, entry->uncompressedSize + 1 - total);
        const auto got = in->read (buffer, wanted);

        if (got <= 0)
            break;

        total += got;

        if (total > entry->uncompressedSize || ! write (buffer.get(), (size_t) got))
            return false;
    }

    return total == entry->uncompressedSize;
}
} // namespace

std::optional<FirmwarePackage::Message> FirmwarePackage::messageFor (Status status)
{
    switch (status)
    {
        case Status::ok:
            return std::nullopt;
        case Status::noDeviceList:
            return Message{ "Opening Update File", "File is invalid, no device list found." };
        case Status::invalidDeviceList:
            return Message{ "Opening Update File", "File is not valid!" };
        case Status::invalidSerialNumber:
            return Message{ "Updating firmware", "Your device is not supported by this update file (invalid serial number). Please check the serial number first and contact Vireo Audio if the problem persists." };
        case Status::missingBinary:
            return Message{ "Opening Update File", "File is invalid, missing binary." };
        case Status::extractionFailed:
            return Message{ "Opening Update File", "File is invalid, could not extract firmware binary." };
    }

    return std::nullopt;
}

FirmwarePackage::FirmwarePackage (const juce::File& file)
    : FirmwarePackage (file, juce::File::getSpecialLocation (juce::File::tempDirectory))
{
}

FirmwarePackage::FirmwarePackage (const juce::File& file, const juce::File& temporary)
    : packageFile (file)
    , temporaryFolder (temporary)
{
}

FirmwarePackage::~FirmwarePackage() = default;

FirmwarePackage::Status FirmwarePackage::readDeviceList()
{
    // A file that is not a ZIP archive opens as an archive without entries.
    archive = std::make_unique<juce::ZipFile> (packageFile);

    const auto index = archive->getIndexOfFileName (deviceListName);

    if (index < 0)
        return Status::noDeviceList;

    // The lookup finds the first of two equal names while another path could
    // take the second: what is checked must be what is flashed.
    if (hasRepeatedEntryNames())
    {
        printToLog ("[ERROR] Update file holds two entries of the same name.\n");
        return Status::invalidDeviceList;
    }

    juce::MemoryOutputStream text;
    const auto read = copyEntry (*archive, index, maxDeviceListBytes, [&text] (const char* data, size_t size)
                                 { return text.write (data, size); });

    juce::var parsed;

    if (read)
    {
        const auto json = text.toString();

        if (JsonParserLimits::admits (json))
            parsed = juce::JSON::parse (json);
    }

    if (parsed.isVoid())
    {
        printToLog ("[ERROR] Failed parsing json.\n");
        return Status::invalidDeviceList;
    }

    deviceList = parsed;
    return Status::ok;
}

FirmwarePackage::Status FirmwarePackage::selectImage (const juce::String& typedSerialNumber)
{
    printToLog ("Serial number: ");
    printToLog (typedSerialNumber + "\n");

    selectedImageName = findImageName (deviceList, typedSerialNumber);

    if (selectedImageName.isEmpty())
    {
        printToLog ("[ERROR] Invalid serial number.\n");
        return Status::invalidSerialNumber;
    }

    return Status::ok;
}

FirmwarePackage::Status FirmwarePackage::extractImage()
{
    if (archive == nullptr || selectedImageName.isEmpty())
        return Status::missingBinary;

    const auto index = archive->getIndexOfFileName (selectedImageName);

    if (index < 0)
        return Status::missingBinary;

    const auto* entry = archive->getEntry (index);
    const auto relativePath = selectedImageName.replaceCharacter ('\\', '/');

    // A link entry would point the programmer at any file on the system.
    if (entry == nullptr || entry->isSymbolicLink || ! isPlainRelativePath (relativePath))
        return Status::extractionFailed;

    imageFolder = std::make_unique<FirmwareImageFolder> (temporaryFolder);

    if (! imageFolder->exists())
        return Status::extractionFailed;

    const auto target = imageFolder->getFolder().getChildFile (relativePath);

    if (! target.isAChildOf (imageFolder->getFolder())
        || ! target.getParentDirectory().createDirectory()
        || ! writeEntry (index, target))
    {
        imageFolder.reset();
        return Status::extractionFailed;
    }

    imageFile = target;
    printToLog (imageFile.getFullPathName() + "\n");
    return Status::ok;
}

juce::File FirmwarePackage::getImageFolder() const
{
    return imageFolder != nullptr ? imageFolder->getFolder() : juce::File();
}

juce::String FirmwarePackage::normaliseSerialNumber (const juce::String& text)
{
    return text.trim().toUpperCase();
}

juce::String FirmwarePackage::findImageName (const juce::var& list, const juce::String& serialNumber)
{
    const auto wanted = normaliseSerialNumber (serialNumber);
    juce::String selected;

    const auto* configurations = list["configurations"].getArray();

    if (configurations == nullptr)
        return {};

    for (const auto& configuration : *configurations)
    {
        const auto* numbers = configuration["sn"].getArray();

        if (numbers == nullptr)
            continue;

        for (const auto& number : *numbers)
        {
            const auto text = textOf (number);

            if (text.isNotEmpty() && normaliseSerialNumber (text) == wanted)
            {
                // The last configuration listing the number wins, even with a missing "file".
                selected = textOf (configuration["file"]);
                break;
            }
        }
    }

    return selected;
}

bool FirmwarePackage::hasRepeatedEntryNames() const
{
    juce::StringArray names;

    for (int i = 0; i < archive->getNumEntries(); ++i)
        names.add (archive->getEntry (i)->filename);

    names.sort (false);

    for (int i = 1; i < names.size(); ++i)
        if (names[i] == names[i - 1])
            return true;

    return false;
}

bool FirmwarePackage::writeEntry (int index, const juce::File& target) const
{
    const auto fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    const auto copied = copyEntry (*archive, index, maxImageBytes, [fd] (const char* data, size_t size)
                                   {
                                       while (size > 0)
                                       {
                                           const auto written = ::write (fd, data, size);

                                           if (written <= 0)
                                               return false;

                                           data += written;
                                           size -= (size_t) written;
                                       }

                                       return true; });

    const auto closed = ::close (fd) == 0;

    if (copied && closed)
        return true;

    target.deleteFile();
    return false;
}
