/*
 * Tests firmware updates of a device row. One simulated loudspeaker with an AVR109 bootloader is
 * shared by the whole suite, and a package is chosen through scripted file and prompt answers.
 * avrdude then writes the image into the simulated flash. The tests check the dialogs shown, the
 * update flag, the log, the flash contents and that no extracted image folder is left behind. Each
 * test starts from an open link because prepare reconnects after an update has dropped it.
 */
#include "tests/gui/DeviceComponentTestSupport.h"

#include "base/ProgrammerLocator.h"
#include "device/FirmwareImageFolder.h"
#include "device/FirmwarePackage.h"
#include "device/FirmwareProgrammer.h"
#include "gui/TextInputComponent.h"
#include "sim/Avr109Bootloader.h"
#include "tests/support/FirmwareTestFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/gui/ScriptedDialogs.h"

#include <optional>
#include <set>

namespace
{
// The box text a finished update must show.
const juce::String successText = "Firmware update successful. Please power off and on your loudspeaker and restart Trellis.";
const juce::String invalidSerialText = "Your device is not supported by this update file (invalid serial number). Please check the serial number first and contact Vireo Audio if the problem persists.";

juce::File examplePackage()
{
    return juce::File (TRELLIS_SOURCE_DIR).getChildFile ("resources/examples/firmware/calix2-example.fw");
}

// The image folders of firmware updates that exist now.
std::set<juce::String> imageFolders()
{
    // Finds folders directly in the temp directory whose names start with the image-folder prefix,
    // keyed by full path.
    std::set<juce::String> names;
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (const auto& folder : temporary.findChildFiles (juce::File::findDirectories, false, juce::String (FirmwareImageFolder::namePrefix) + "*"))
        names.insert (folder.getFullPathName());
    return names;
}

// What the serial-number prompt showed, and whether the update was marked
// as in progress while it was up.
struct PromptSeen
{
    juce::String prompt;
    juce::String suggested;
    bool inProgress = false;
};
} // namespace

// One simulated loudspeaker with the controller's bootloader and one row
// connected to it for all tests; each test starts with the row's link open.
class DeviceComponentFirmware : public SharedRowSuite<DeviceComponentFirmware>
{
protected:
    // Runs once for the suite: the loudspeaker gets the shared bootloader before the row connects.
    static void SetUpTestSuite()
    {
        speaker = std::make_unique<Speaker>();
        speaker->device().setBootloader (bootloader);

        connectRow();
    }

    void SetUp() override
    {
        // Stops each test when the suite has no row.
        ASSERT_NE (row, nullptr);
        prepare();
    }

    void TearDown() override { ScriptedDialogs::pumpMessages (50); }

    // An open link, a clean log, and the folders there now.
    void prepare()
    {
        // A finished update leaves the link closed. Wait up to 1000 × 10 ms, which is 10 s, for
        // the loudspeaker to leave its bootloader, then reconnect.
        if (! row->getSession()->getState().connected)
        {
            for (int i = 0; i < 1000 && speaker->device().isInBootloader(); ++i)
                juce::Thread::sleep (10);
            ASSERT_FALSE (speaker->device().isInBootloader());
            ASSERT_TRUE (connectAndWait (*row));
        }

        // A snapshot of the existing image folders, so foldersLeft counts only this test's.
        foldersBefore = imageFolders();
        log.clear();
    }

    // Answers the serial-number prompt with `typed`, or cancels it without one.
    void answerPrompt (std::optional<juce::String> typed)
    {
        // The script returns 0 for content that is not the text prompt and for a cancel, and 1
        // once the typed text is set. Along the way it records what the prompt showed and the
        // update flag of the row being updated.
        dialogs.dialogScripts.push_back ([this, typed] (juce::Component& content)
                                         {
            auto* input = dynamic_cast<TextInputComponent*> (&content);
            if (input == nullptr)
                return 0;
            seen.prompt = input->getLabelInput().getText();
            seen.suggested = input->getTextEditorInput().getText();
            seen.inProgress = (updating != nullptr ? updating : row.get())->isUpdatingFirmware();
            if (! typed.has_value())
                return 0;
            input->getTextEditorInput().setText (*typed, false);
            return 1; });
    }

    // Folders made by this test's update and still there.
    std::vector<juce::String> foldersLeft() const
    {
        std::vector<juce::String> left;
        for (const auto& folder : imageFolders())
            if (foldersBefore.count (folder) == 0)
                left.push_back (folder);
        return left;
    }

    // The extracted image, as the update logged it.
    juce::File loggedImage() const
    {
        // A bare path line contains the prefix, ends with a newline and has no space. An empty
        // File is returned when no such line is logged.
        for (const auto& message : log.getMessages())
            if (message.contains (FirmwareImageFolder::namePrefix) && message.endsWith ("\n") && ! message.contains (" "))
                return juce::File (message.trimEnd());
        return {};
    }

    // One bootloader for the whole suite, so its flash can be read after an update.
    static inline std::shared_ptr<Avr109Bootloader> bootloader = std::make_shared<Avr109Bootloader>();

    ScriptedDialogs dialogs;
    LogCapture log;
    PromptSeen seen;
    DeviceComponent* updating = nullptr; // the row being updated, when it is not the suite's
    std::set<juce::String> foldersBefore;
};

TEST_F (DeviceComponentFirmware, UpdatesTheLoudspeakerFromTheExamplePackageWithTheRealAvrdude)
{
    // The image the package holds for this unit, read on its own.
    std::map<uint32_t, uint8_t> expected;
    {
        // A scratch directory of its own for this read, separate from the update's folders.
        const juce::TemporaryFile scratch;
        ASSERT_TRUE (scratch.getFile().createDirectory());
        FirmwarePackage package (examplePackage(), scratch.getFile());
        ASSERT_EQ (package.readDeviceList(), FirmwarePackage::Status::ok);
        ASSERT_EQ (package.selectImage ("CALIX2-SIM1"), FirmwarePackage::Status::ok);
        ASSERT_EQ (package.extractImage(), FirmwarePackage::Status::ok);
        // A map from flash address to byte, holding the image as the test's own parser reads it.
        expected = FirmwareTestFiles::parseIntelHex (package.getImageFile().loadFileAsString());
        ASSERT_FALSE (expected.empty());
    }
    // Clears what the reference read logged, so the update's first line is lines[0].
    log.clear();

    dialogs.fileAnswers.push_back (examplePackage());
    // Typed with spaces and in lower case; the update must still succeed, and the log keeps the
    // text as typed.
    answerPrompt (" calix2-sim1 ");

    bool finished = false;
    row->update_firmware ({}, [&finished]
                          { finished = true; });
    // The window is free while avrdude runs; the row waits for its loudspeaker.
    EXPECT_TRUE (row->isUpdatingFirmware());
    EXPECT_FALSE (row->isEnabled());
    ASSERT_TRUE (settle (*row, 120000));
    ScriptedDialogs::pumpMessages (50);
    EXPECT_TRUE (finished);

    EXPECT_EQ (dialogs.fileChooserTitles, juce::StringArray ({ "Select firmware..." }));
    EXPECT_EQ (dialogs.fileChooserPatterns, juce::StringArray ({ "*.fw" }));
    EXPECT_EQ (dialogs.dialogTitles, juce::StringArray ({ "Updating Firmware" }));
    EXPECT_EQ (seen.prompt, "Please enter the serial number of your device:");
    EXPECT_EQ (seen.suggested, "CALIX2...");
    EXPECT_TRUE (seen.inProgress);
    EXPECT_FALSE (row->isUpdatingFirmware());

    const auto messages = dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u) << log.getText();
    EXPECT_EQ (messages[0].icon, Dialogs::Icon::info);
    EXPECT_EQ (messages[0].title, "Updating firmware");
    EXPECT_EQ (messages[0].text, successText);

    // Every address of the image must hold its byte in the simulated flash.
    const auto flash = bootloader->getFlash();
    for (const auto& [address, byte] : expected)
        ASSERT_EQ (flash[address], byte) << "at " << address;

    const auto image = loggedImage();
    EXPECT_EQ (image.getFileName(), "calix2-blink.hex");
    // The folder of the extracted image is deleted after programming.
    EXPECT_FALSE (image.getParentDirectory().exists());
    EXPECT_TRUE (foldersLeft().empty());
    // The update drops the link; prepare reconnects before the next test.
    EXPECT_FALSE (row->getSession()->getState().connected);

    const auto lines = log.getMessages();
    EXPECT_EQ (lines[0], "DeviceComponent::update_firmware()\n");
    EXPECT_TRUE (lines.contains ("Serial number: "));
    EXPECT_TRUE (lines.contains (" calix2-sim1 \n"));
    EXPECT_TRUE (log.getText().contains ("Programming device: " + speaker->path() + "\n"));

    const auto locator = ProgrammerLocator::forThisProcess();
    // The line before avrdude's output must be the command line, built the same way from the
    // located programmer and configuration.
    const auto commandLine = FirmwareProgrammer::buildArguments (locator.getProgrammerPath(), locator.getConfigurationPath(), speaker->path(), image.getFullPathName()).joinIntoString (" ");
    const auto at = lines.indexOf ("avrdude:\n");
    ASSERT_GE (at, 1);
    EXPECT_EQ (lines[at - 1], commandLine + "\n");
    EXPECT_TRUE (lines[at + 1].contains ("verified")) << lines[at + 1];
    EXPECT_EQ (lines[at + 2], "finished");
}

TEST_F (DeviceComponentFirmware, CancelInTheFileChooserEndsAtOnce)
{
    bool finished = false;
    row->update_firmware ({}, [&finished]
                          { finished = true; });

    // No file answer is queued, so the chooser cancels and the callback runs before
    // update_firmware returns.
    EXPECT_TRUE (finished);
    EXPECT_EQ (dialogs.fileChooserTitles, juce::StringArray ({ "Select firmware..." }));
    EXPECT_TRUE (dialogs.dialogTitles.isEmpty());
    EXPECT_TRUE (dialogs.getMessages().empty());
    EXPECT_EQ (log.getMessages(), juce::StringArray ({ "DeviceComponent::update_firmware()\n" }));
    EXPECT_FALSE (row->isUpdatingFirmware());
    EXPECT_TRUE (row->getSession()->getState().connected);
}

TEST_F (DeviceComponentFirmware, CancelInTheSerialPromptEndsSilentlyWithTheFlagClear)
{
    // An unchanged count shows that no bootloader request reached the loudspeaker.
    const auto requestsBefore = speaker->device().getBootloaderRequestCount();
    dialogs.fileAnswers.push_back (examplePackage());
    answerPrompt (std::nullopt);

    row->update_firmware();

    // The flag was set while the prompt was up and is clear afterwards.
    EXPECT_TRUE (seen.inProgress);
    EXPECT_FALSE (row->isUpdatingFirmware());
    EXPECT_TRUE (dialogs.getMessages().empty());
    EXPECT_FALSE (log.contains ("Serial number: "));
    EXPECT_TRUE (foldersLeft().empty());
    EXPECT_TRUE (row->getSession()->getState().connected);
    EXPECT_EQ (speaker->device().getBootloaderRequestCount(), requestsBefore);
}

TEST_F (DeviceComponentFirmware, FailuresShowTheirWarningClearTheFlagAndLeaveNoFolder)
{
    // A .fw file holding plain text, not a ZIP archive.
    const juce::TemporaryFile notAZip (".fw");
    ASSERT_TRUE (notAZip.getFile().replaceWithText ("just text"));

    struct Case
    {
        const char* what;
        juce::File package;
        std::optional<juce::String> typed; // nothing: no prompt expected
        juce::String portName;             // empty: the loudspeaker's
        juce::String title;
        juce::String textStart;
    };

    // Text that is not a package fails before the prompt. Accepting the suggested text unedited
    // fails as an invalid serial number. A port that is gone fails when it is opened, after the
    // image was extracted.
    const std::vector<Case> cases{
        { "not a package", notAZip.getFile(), std::nullopt, {}, "Opening Update File", "File is invalid, no device list found." },
        { "suggested text accepted", examplePackage(), juce::String ("CALIX2..."), {}, "Updating firmware", invalidSerialText },
        { "port gone before the bootloader touch", examplePackage(), juce::String ("CALIX2-SIM2"), speaker->path() + "-gone", "Updating firmware", "Firmware update failed with error: open: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from an open link, a fresh folder snapshot and a clear log, with the
        // dialog titles and the prompt record reset.
        prepare();
        dialogs.dialogTitles.clear();
        seen = {};
        const auto requestsBefore = speaker->device().getBootloaderRequestCount();

        // A row of its own for a port that is gone: a session belongs to one port.
        DeviceComponent gone (c.portName);
        // The row with an empty name is built in every case but used only when a port name is
        // given.
        updating = c.portName.isNotEmpty() ? &gone : row.get();

        dialogs.fileAnswers.push_back (c.package);
        if (c.typed.has_value())
            answerPrompt (c.typed);

        // Only the one new box is checked, whatever earlier cases left.
        const auto messagesBefore = dialogs.getMessages().size();
        updating->update_firmware();
        ASSERT_TRUE (settle (*updating, 60000));
        const auto messages = dialogs.getMessages();

        ASSERT_EQ (messages.size(), messagesBefore + 1) << log.getText();
        EXPECT_EQ (messages.back().icon, Dialogs::Icon::warning);
        EXPECT_EQ (messages.back().title, c.title);
        EXPECT_TRUE (messages.back().text.startsWith (c.textStart)) << messages.back().text;
        // A dialog and a set flag appear only in the cases that reach the prompt.
        EXPECT_EQ (dialogs.dialogTitles.size(), c.typed.has_value() ? 1 : 0);
        EXPECT_EQ (seen.inProgress, c.typed.has_value());
        EXPECT_FALSE (updating->isUpdatingFirmware());
        EXPECT_TRUE (foldersLeft().empty());
        EXPECT_FALSE (log.contains ("avrdude:\n"));
        updating = nullptr;
        // No case reaches the bootloader.
        EXPECT_EQ (speaker->device().getBootloaderRequestCount(), requestsBefore);
    }

    // The unreachable port came after the extraction: the image was there and is gone.
    const auto image = loggedImage();
    // prepare clears the log in each case, so this reads the log of the port-gone case.
    EXPECT_EQ (image.getFileName(), "calix2-blink.hex");
    EXPECT_FALSE (image.getParentDirectory().exists());
}
