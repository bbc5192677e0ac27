#include "base/Log.h"
#include "base/ProgrammerLocator.h"
#include "device/FirmwarePackage.h"
#include "gui/DeviceComponent.h"
#include "gui/Dialogs.h"
#include "gui/TextInputComponent.h"

namespace
{
// True (after showing the box) when the package step failed.
bool failed (FirmwarePackage::Status status)
{
    const auto message = FirmwarePackage::messageFor (status);

    if (! message.has_value())
        return false;

    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, message->title, message->text);
    return true;
}

// Calls `finished` once, on the message thread, when the last copy of it goes:
// at the end of the choices, or when the programmer has run (or the session
// that ran it has gone).
struct FinishOnce
{
    std::function<void()> finished;
    ~FinishOnce()
    {
        if (finished == nullptr)
            return;
        if (juce::MessageManager::existsAndIsCurrentThread())
            finished();
        else
            juce::MessageManager::callAsync (std::move (finished));
    }
};
} // namespace

void DeviceComponent::update_firmware (LoudspeakerSession::Progress progress, std::function<void()> finished)
{
    const auto finishing = std::make_shared<FinishOnce>();
    finishing->finished = std::move (finished);

    printToLog ("DeviceComponent::update_firmware()\n");

    // The row may be removed while the chooser runs its modal loop (the
    // loudspeaker unplugged before the update is marked as in progress).
    const juce::Component::SafePointer<DeviceComponent> self (this);
    const auto chosen = Dialogs::get().chooseFileToOpen ("Select firmware...", "*.fw");

    if (self == nullptr || ! chosen.has_value())
        return;

    // From here device reports are set aside until the programmer has run.
    firmwareUpdateInProgress = true;
    const auto endWithoutProgramming = [self]
    {
        if (self != nullptr)
            self->firmwareUpdateInProgress = false;
    };

    // The package (and with it the folder of the extracted image) lives until the programmer has run.
    auto package = std::make_shared<FirmwarePackage> (*chosen);

    if (failed (package->readDeviceList()))
        return endWithoutProgramming();

    const auto serialNumber = TextInputComponent::askForText ("Updating Firmware",
                                                              "Please enter the serial number of your device:",
                                                              "CALIX2...",
                                                              this);

    if (self == nullptr || ! serialNumber.has_value())
        return endWithoutProgramming();

    if (failed (package->selectImage (*serialNumber)) || failed (package->extractImage()))
        return endWithoutProgramming();

    const auto& locator = ProgrammerLocator::forThisProcess();
    LoudspeakerSession::FirmwareRequest request;
    request.image = package->getImageFile();
    request.programmerPath = locator.getProgrammerPath();
    request.configurationPath = locator.getConfigurationPath();

    runOnSession ([request, progress = std::move (progress)] (LoudspeakerSession& s, LoudspeakerSession::Completion done)
                  { s.firmware (request, progress, std::move (done)); },
                  [this, package, finishing] (const Result&)
                  { firmwareUpdateInProgress = false; });
}
