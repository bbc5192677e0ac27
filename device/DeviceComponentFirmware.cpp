#include "app/Dialogs.h"
#include "app/Log.h"
#include "app/TextInputComponent.h"
#include "device/DeviceComponent.h"
#include "device/FirmwarePackage.h"
#include "device/FirmwareProgrammer.h"

namespace
{
// Marks the row's firmware update as in progress for as long as it lives, so
// the main window drops device reports meanwhile; clears the mark on every way
// out. Knows when the row went away during one of the modal dialogs.
class FirmwareUpdateInProgress
{
public:
    explicit FirmwareUpdateInProgress (DeviceComponent& updatedRow)
        : row (&updatedRow)
    {
        updatedRow.firmware_update_in_progress = true;
    }

    ~FirmwareUpdateInProgress()
    {
        if (row != nullptr)
            row->firmware_update_in_progress = false;
    }

    bool rowExists() const { return row != nullptr; }

private:
    juce::Component::SafePointer<DeviceComponent> row;

    JUCE_DECLARE_NON_COPYABLE (FirmwareUpdateInProgress)
};

// True (after showing the box) when the package step failed.
bool failed (FirmwarePackage::Status status)
{
    const auto message = FirmwarePackage::messageFor (status);

    if (! message.has_value())
        return false;

    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, message->title, message->text);
    return true;
}
} // namespace

void DeviceComponent::update_firmware()
{
    const BusyScope busy (*this);
    printToLog ("DeviceComponent::update_firmware()\n");

    // The row may be removed while the chooser runs its modal loop (the
    // loudspeaker unplugged before the update is marked as in progress).
    const juce::Component::SafePointer<DeviceComponent> self (this);
    const auto chosen = Dialogs::get().chooseFileToOpen ("Select firmware...", "*.fw");

    if (self == nullptr || ! chosen.has_value())
        return;

    const FirmwareUpdateInProgress inProgress (*this);

    // Declared after the mark, so the image folder is removed before the mark
    // is cleared, whichever way the update ends.
    FirmwarePackage package (*chosen);

    if (failed (package.readDeviceList()))
        return;

    const auto serialNumber = TextInputComponent::askForText ("Updating Firmware",
                                                              "Please enter the serial number of your device:",
                                                              "CALIX2...",
                                                              this);

    if (! inProgress.rowExists() || ! serialNumber.has_value())
        return;

    if (failed (package.selectImage (*serialNumber)) || failed (package.extractImage()))
        return;

    FirmwareProgrammer programmer;
    const auto result = programmer.program (serial.get(), port_name, package.getImageFile());

    if (result.hasMessage())
        Dialogs::get().showMessageAsync (result.succeeded() ? Dialogs::Icon::info : Dialogs::Icon::warning,
                                         result.title,
                                         result.text);
}
