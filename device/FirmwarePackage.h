#pragma once

#include "device/FirmwareImageFolder.h"
#include "device/ZipArchive.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// A firmware package (".fw"): a ZIP archive whose "serialnumbers.json" maps the
// serial numbers of units to the firmware image each takes. Reads the device
// list, selects the image for a serial number and extracts that one entry into
// a private folder, which is removed again when the package object goes away.
//
// Each step logs its own lines and returns a status; a failed step has the
// message box the user sees (messageFor). Free of GUI code.
class FirmwarePackage
{
public:
    enum class Status
    {
        ok,
        noDeviceList,        // not a ZIP archive, or no top-level "serialnumbers.json"
        invalidDeviceList,   // the list does not parse, or the archive repeats an entry name
        invalidSerialNumber, // no configuration lists the number with a usable "file"
        missingBinary,       // the selected image is not in the archive
        extractionFailed     // refused or failed extraction
    };

    struct Message
    {
        juce::String title;
        juce::String text;
    };

    // The warning box of a failed step (nothing for ok).
    static std::optional<Message> messageFor (Status status);

    // Images are extracted below `temporaryFolder` (JUCE's temporary-files location by default).
    explicit FirmwarePackage (const juce::File& packageFile);
    FirmwarePackage (const juce::File& packageFile, const juce::File& temporaryFolder);
    ~FirmwarePackage();

    // Opens the archive and reads its device list.
    Status readDeviceList();

    // Logs the typed serial number and selects the image name for it.
    Status selectImage (const juce::String& typedSerialNumber);

    // Extracts the selected image into a fresh private folder and logs its path.
    // The entry's sizes and CRC-32 must match and the image must be Intel HEX
    // for the controller's application flash; nothing else is written.
    Status extractImage();

    const juce::var& getDeviceList() const { return deviceList; }
    const juce::String& getSelectedImageName() const { return selectedImageName; }
    // The extracted image (valid after extractImage returned ok).
    const juce::File& getImageFile() const { return imageFile; }
    // The private folder, while it exists.
    juce::File getImageFolder() const;

    // Leading and trailing white space removed, upper case.
    static juce::String normaliseSerialNumber (const juce::String& text);

    // The "file" of the last configuration whose "sn" lists the number; empty when none does.
    static juce::String findImageName (const juce::var& deviceList, const juce::String& serialNumber);

    // An ATmega32U4 image is far smaller; nothing larger is written to disk.
    static constexpr juce::int64 maxImageBytes = 1024 * 1024;
    // The device list is read into memory whole; a real one is a few kilobytes.
    static constexpr juce::int64 maxDeviceListBytes = 1024 * 1024;

    static constexpr const char* deviceListName = "serialnumbers.json";

private:
    bool hasRepeatedEntryNames() const;
    // The entry's bytes once they pass every check; empty (and logged) otherwise.
    juce::MemoryBlock readCheckedImage (int index) const;
    static bool writeFile (const juce::MemoryBlock& data, const juce::File& target);

    juce::File packageFile;
    juce::File temporaryFolder;
    std::unique_ptr<ZipArchive> archive;
    juce::var deviceList;
    juce::String selectedImageName;
    std::unique_ptr<FirmwareImageFolder> imageFolder;
    juce::File imageFile;

    JUCE_DECLARE_NON_COPYABLE (FirmwarePackage)
};
