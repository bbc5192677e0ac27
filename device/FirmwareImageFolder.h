#pragma once

#include <juce_core/juce_core.h>

// A fresh folder only this user can enter (mode 0700, unique name), made below
// a parent folder and removed with everything in it when the object goes away.
// Firmware images are extracted into one, so no other user can swap the file
// between extraction and programming, and nothing stays behind on any way out.
class FirmwareImageFolder
{
public:
    // Below JUCE's temporary-files location.
    FirmwareImageFolder();
    explicit FirmwareImageFolder (const juce::File& parent);
    ~FirmwareImageFolder();

    // False when the folder could not be made.
    bool exists() const;
    const juce::File& getFolder() const { return folder; }

    // Removes the folder now; also done by the destructor.
    void remove();

    static constexpr const char* namePrefix = "trellis-firmware-";

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (FirmwareImageFolder)
};
