/*
 * Turns a firmware package file into one checked image file on disk through three calls in order.
 * readDeviceList opens the archive and parses its JSON list, selectImage looks the serial number
 * up in that list, and extractImage writes the matching entry into a fresh private folder. The
 * archive, the parsed list and the chosen name are members that carry state from one call to the
 * next, and extractImage returns missingBinary when earlier steps left no archive or no name.
 * Every failure returns a Status that messageFor turns into a dialog title and text.
 */
#include "device/FirmwarePackage.h"

#include "base/Log.h"
#include "device/IntelHexImage.h"
#include "device/ZipArchive.h"
#include "profiles/JsonParserLimits.h"
#include "base/Utf8Text.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Strings, and numbers by their text; anything else is no serial number or file name.
juce::String textOf (const juce::var& value)
{
    // Booleans, arrays, objects and void give empty text, which findImageName treats as no match
    // or as no file.
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble())
        return value.toString();

    return {};
}

// A relative path of plain names: no empty, "." or ".." part, nothing absolute.
bool isPlainRelativePath (const juce::String& path)
{
    // A leading slash makes the path absolute, so it would not stay below the image folder.
    if (path.isEmpty() || path.startsWithChar ('/'))
        return false;

    // extractImage has already turned backslashes into slashes, so both separator forms are split
    // here.
    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        if (part.isEmpty() || part == "." || part == "..")
            return false;

    return true;
}

} // namespace

std::optional<FirmwarePackage::Message> FirmwarePackage::messageFor (Status status)
{
    // Each status has a fixed title and text, and ok has none.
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

    // Reached only for a value outside the enumerators, such as one cast from an integer.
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
    archive = std::make_unique<ZipArchive> (packageFile);

    const auto index = archive->indexOf (deviceListName);

    if (index < 0)
        return Status::noDeviceList;

    // The lookup finds the first of two equal names while another path could
    // take the second: what is checked must be what is flashed.
    if (hasRepeatedEntryNames())
    {
        printToLog ("[ERROR] Update file holds two entries of the same name.\n");
        return Status::invalidDeviceList;
    }

    // The size cap keeps a huge entry out of memory. An entry that does not read, is not strict
    // UTF-8 or exceeds the parser limits leaves parsed void, which ends as invalidDeviceList.
    const auto bytes = archive->readEntry (index, (size_t) maxDeviceListBytes);
    const auto json = bytes.has_value() ? Utf8Text::decodeStrict (static_cast<const char*> (bytes->getData()), bytes->getSize())
                                        : std::nullopt;
    juce::var parsed;

    if (json.has_value() && JsonParserLimits::admits (*json))
        parsed = juce::JSON::parse (*json);

    if (parsed.isVoid())
    {
        printToLog ("[ERROR] Failed parsing json.\n");
        return Status::invalidDeviceList;
    }

    // The list is stored only after a successful parse, so a failed read leaves any earlier list
    // in place.
    deviceList = parsed;
    return Status::ok;
}

FirmwarePackage::Status FirmwarePackage::selectImage (const juce::String& typedSerialNumber)
{
    printToLog ("Serial number: ");
    printToLog (typedSerialNumber + "\n");

    // The name is stored even when empty, which clears an earlier selection so extractImage cannot
    // use a stale one.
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

    const auto index = archive->indexOf (selectedImageName);

    if (index < 0)
        return Status::missingBinary;

    const auto* entry = archive->getEntry (index);
    // The archive lookup above used the stored name, while the path check and the file on disk use
    // this slash form, so a name such as "fw\x.hex" is split into parts like "fw/x.hex".
    const auto relativePath = selectedImageName.replaceCharacter ('\\', '/');

    // A link entry would point the programmer at any file on the system.
    if (entry == nullptr || entry->isSymbolicLink || ! isPlainRelativePath (relativePath))
        return Status::extractionFailed;

    // Each extraction gets a new folder, and replacing the pointer destroys any previous folder
    // together with its contents.
    imageFolder = std::make_unique<FirmwareImageFolder> (temporaryFolder);

    if (! imageFolder->exists())
        return Status::extractionFailed;

    const auto target = imageFolder->getFolder().getChildFile (relativePath);

    // isAChildOf is a second guard after the path check, and createDirectory makes any subfolders
    // the path names. Because || stops early, the image is read only when both succeed.
    if (! target.isAChildOf (imageFolder->getFolder()) || ! target.getParentDirectory().createDirectory()
        || ! writeFile (readCheckedImage (index), target))
    {
        // Dropping the folder deletes whatever was created in it, and imageFile keeps its earlier
        // value.
        imageFolder.reset();
        return Status::extractionFailed;
    }

    imageFile = target;
    printToLog (imageFile.getFullPathName() + "\n");
    return Status::ok;
}

juce::File FirmwarePackage::getImageFolder() const
{
    // Empty before any extraction and after a failed one.
    return imageFolder != nullptr ? imageFolder->getFolder() : juce::File();
}

juce::String FirmwarePackage::normaliseSerialNumber (const juce::String& text)
{
    // For example, " ab12 " becomes "AB12".
    return text.trim().toUpperCase();
}

juce::String FirmwarePackage::findImageName (const juce::var& list, const juce::String& serialNumber)
{
    const auto wanted = normaliseSerialNumber (serialNumber);
    juce::String selected;

    // A list without a "configurations" array, including the void list left by a failed
    // readDeviceList, selects nothing.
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

            // Both sides are normalised, so a listed " sn-01" matches a typed "SN-01 ".
            if (text.isNotEmpty() && normaliseSerialNumber (text) == wanted)
            {
                // The last configuration listing the number wins, even with a missing "file".
                selected = textOf (configuration["file"]);
                // This ends only the inner loop over this configuration's numbers; the outer loop
                // goes on, so a later match overwrites selected.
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
        names.add (archive->getEntry (i)->name);

    // A case-sensitive sort puts equal names next to each other, so one pass over neighbours finds
    // any repeat. For example, a, b, a sorts to a, a, b and matches at i = 1.
    names.sort (false);

    for (int i = 1; i < names.size(); ++i)
        if (names[i] == names[i - 1])
            return true;

    return false;
}

juce::MemoryBlock FirmwarePackage::readCheckedImage (int index) const
{
    // An empty optional here is logged as a size or CRC-32 mismatch, and the cap keeps larger
    // entries out of memory.
    const auto image = archive->readEntry (index, (size_t) maxImageBytes);

    if (! image.has_value())
    {
        printToLog ("[ERROR] Firmware image is damaged: its size or CRC-32 does not match.\n");
        return {};
    }

    // findFault gives a text naming the problem, or nothing when the bytes are valid Intel HEX.
    if (const auto fault = IntelHexImage::findFault (static_cast<const char*> (image->getData()), image->getSize()))
    {
        printToLog ("[ERROR] Firmware image is not valid Intel HEX: " + *fault + "\n");
        return {};
    }

    return *image;
}

bool FirmwarePackage::writeFile (const juce::MemoryBlock& data, const juce::File& target)
{
    // An empty block is what a failed check leaves: no valid image is empty.
    if (data.isEmpty())
        return false;

    // O_EXCL fails when the name already exists and O_NOFOLLOW refuses a symbolic link at the
    // target, so only a newly created file is written. Mode 0600 leaves it readable by the owner
    // only.
    const auto fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    const auto* next = static_cast<const char*> (data.getData());
    auto left = data.getSize();
    bool written = true;

    // write may accept fewer bytes than asked, so the loop advances by n until nothing is left. A
    // zero or negative return ends the loop as a failure.
    while (left > 0 && written)
    {
        const auto n = ::write (fd, next, left);
        written = n > 0;
        if (written)
        {
            next += n;
            left -= (size_t) n;
        }
    }

    // A failed close counts as a failed write.
    const auto closed = ::close (fd) == 0;

    if (written && closed)
        return true;

    // A partial file is removed so no truncated image is left behind.
    target.deleteFile();
    return false;
}
