#include "tests/gui/MainComponentTestSupport.h"

#include "gui/SoundProfileComponent.h"
#include "gui/TextInputComponent.h"
#include "serial/TimeoutSerial.h"
#include "tests/support/FirmwareTestFiles.h"
#include "tests/support/PacedBootloader.h"
#include "tests/support/RunningProcesses.h"
#include "tests/support/gui/RowControls.h"

#include <cstring>

namespace
{
using Bounds = juce::Rectangle<int>;
using MainComponentList = MainComponentWithLoudspeakers;

juce::StringArray pathsOf (const MainComponent& main)
{
    juce::StringArray paths;
    for (auto* row : main.getRows())
        paths.add (row->getPortName());
    return paths;
}

// Whether another program could open the port now: our sessions hold ports exclusively.
bool portIsFree (const juce::String& path)
{
    try
    {
        TimeoutSerial probe;
        probe.open (path.toStdString(), 115200);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}
// Answers the firmware update's serial-number prompt with the first simulated loudspeaker's.
void answerSerialNumberPrompt (ScriptedDialogs& dialogs)
{
    dialogs.dialogScripts.push_back ([] (juce::Component& content)
                                     {
        auto* input = dynamic_cast<TextInputComponent*> (&content);
        if (input == nullptr)
            return 0;
        input->getTextEditorInput().setText ("CALIX2-SIM1", false);
        return 1; });
}

// A package whose image for that loudspeaker fills most of the flash.
void writeLargePackage (const juce::File& file)
{
    const auto image = FirmwareTestFiles::randomBytes (Avr109Bootloader::applicationBytes - 1000, 3);
    FirmwareTestFiles::writeZip (file, { FirmwareTestFiles::entry ("serialnumbers.json", R"({"configurations":[{"sn":["CALIX2-SIM1"],"file":"fw/calix2.hex"}]})"), FirmwareTestFiles::entry ("fw/calix2.hex", FirmwareTestFiles::makeIntelHex (image)) });
}
} // namespace

TEST_F (MainComponentList, LoudspeakersPresentAtStartUpGetRowsAndAreListed)
{
    serial.plug (1);
    serial.plug (2);
    // A serial device that is no loudspeaker.
    ASSERT_TRUE (serial.getFolder().getChildFile ("ttyS9").create());

    const auto main = makeMain();

    ASSERT_EQ (main->getRows().size(), 2);
    EXPECT_EQ (pathsOf (*main), juce::StringArray (serial.path (1), serial.path (2)));
    for (int i = 0; i < 2; ++i)
    {
        auto* row = main->getRows()[i];
        EXPECT_EQ (row->getBounds(), Bounds (0, i * 140, 702, 140));
        EXPECT_EQ (row->getPortName(), row->getPortName());
        EXPECT_EQ (row->getParentComponent(), &main->getRowContainer());
        EXPECT_TRUE (row->isVisible());
    }
    EXPECT_EQ (main->getRowContainer().getHeight(), 280);

    EXPECT_TRUE (capture.contains ("MainComponent::list_usb_com_devices()\n"));
    EXPECT_EQ (lastListing (capture), juce::StringArray (serial.path (1), serial.path (2)));

    // A device that is no loudspeaker gets no row, only the log lines.
    capture.clear();
    const auto other = serial.getFolder().getChildFile ("ttyS9").getFullPathName();
    main->deviceConnected (other);
    EXPECT_EQ (main->getRows().size(), 2);
    EXPECT_EQ (capture.getMessages()[0], "deviceConnected() " + other + "\n");
    EXPECT_EQ (lastListing (capture), juce::StringArray (serial.path (1), serial.path (2)));

    // Removing a path without a row changes nothing.
    main->deviceRemoved (other);
    EXPECT_EQ (main->getRows().size(), 2);
    EXPECT_TRUE (capture.contains ("deviceRemoved() " + other + "\n"));
}

// Slow loudspeakers at start-up: the window is there at once with a row for
// each, in listing order; they all connect at the same time, and each
// handshake's log lines stay together.
TEST_F (MainComponentList, EightLoudspeakersConnectInParallelInListingOrder)
{
    juce::StringArray expected;
    for (int n = 1; n <= 8; ++n)
    {
        serial.plug (n).setReplyLatency (300);
        expected.add (serial.path (n));
    }

    auto main = std::make_unique<MainComponent>();
    EXPECT_EQ (pathsOf (*main), expected);
    for (auto* row : main->getRows())
        EXPECT_TRUE (row->isConnecting());

    // Every handshake has begun before the first has ended.
    const auto everyHandshakeBegun = [&]
    {
        for (int n = 1; n <= 8; ++n)
            if (serial[n].getReceivedLines().empty())
                return false;
        return true;
    };
    ASSERT_TRUE (pumpUntil (everyHandshakeBegun, 30000));
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ (countLines (serial[n], "PRFL"), 0) << n;

    ASSERT_TRUE (pumpUntil ([&]
                            { return isIdle (*main); },
                            60000));
    EXPECT_EQ (pathsOf (*main), expected);
    EXPECT_EQ (lastListing (capture), expected);

    const auto lines = capture.getMessages();
    for (const auto& path : expected)
    {
        SCOPED_TRACE (path);
        const auto start = lines.indexOf (path + "\n");
        const auto end = lines.indexOf ("request_current_profile()\n", false, start);
        ASSERT_GE (start, 0);
        ASSERT_GT (end, start);
        for (int i = start + 1; i < end; ++i)
            EXPECT_FALSE (lines[i].contains ("tty.usbmodemSIM")) << "another handshake inside this one's lines";
    }
}

TEST_F (MainComponentList, UnpluggingTheMiddleOfThreeMovesTheLastRowUp)
{
    for (int n = 1; n <= 3; ++n)
        serial.plug (n);
    const auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 3);
    const juce::Component::SafePointer<DeviceComponent> middle (main->getRows()[1]);

    serial[2].unplug();
    capture.clear();
    main->deviceRemoved (serial.path (2));

    EXPECT_EQ (middle.getComponent(), nullptr) << "the middle row was not destroyed";
    ASSERT_EQ (pathsOf (*main), juce::StringArray (serial.path (1), serial.path (3)));
    EXPECT_EQ (main->getRows()[1]->getBounds(), Bounds (0, 140, 702, 140));
    EXPECT_EQ (main->getRowContainer().getHeight(), 420);
    EXPECT_EQ (capture.getMessages()[0], "deviceRemoved() " + serial.path (2) + "\n");
    EXPECT_EQ (lastListing (capture), juce::StringArray (serial.path (1), serial.path (3)));
}

// Through the real scan thread: while a row's firmware update is flagged,
// reports are dropped; a report posted while the message thread was busy is
// handled once it is free (and the flag clear).
TEST_F (MainComponentList, ScanThreadReportsRespectTheFirmwareUpdateFlag)
{
    serial.plug (1);
    const auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 1);
    auto* row = main->getRows()[0];
    // Let the scan thread take its first snapshot, which it never reports.
    ScriptedDialogs::pumpMessages (1000);

    // The row's firmware update is flagged from the chosen package on; while its
    // serial number prompt is up the message thread is busy, and cancelling it
    // clears the flag.
    dialogs.fileAnswers.push_back (juce::File (TRELLIS_SOURCE_DIR "/resources/examples/firmware/calix2-example.fw"));
    dialogs.dialogScripts.push_back ([&] (juce::Component&)
                                     {
        EXPECT_TRUE (row->isUpdatingFirmware());
        capture.clear();
        main->deviceConnected (serial.path (5));
        main->deviceRemoved (serial.path (1));
        EXPECT_EQ (capture.getMessages(),
                   juce::StringArray ("deviceConnected() " + serial.path (5) + "\n", "deviceRemoved() " + serial.path (1) + "\n"));
        EXPECT_EQ (main->getRows().size(), 1);

        // The scan thread sees the arrival within 3 s and posts it 2 s later; the
        // message thread is busy until well after that.
        serial.plug (2);
        juce::Thread::sleep (8000);
        EXPECT_FALSE (capture.contains ("UsbScanThread::connected\n"));
        return 0; });
    row->update_firmware();
    ASSERT_FALSE (row->isUpdatingFirmware());

    const auto released = juce::Time::getMillisecondCounter();
    // The new row shows at once, connecting, and is ready after the settle delay and the handshake.
    ASSERT_TRUE (pumpUntil ([&]
                            { return main->getRows().size() == 2; },
                            10000))
        << capture.getText();
    EXPECT_TRUE (main->getRows()[1]->isConnecting());
    EXPECT_FALSE (lastListing (capture).contains (serial.path (2)));
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! main->getRows()[1]->isConnecting(); },
                            40000));
    EXPECT_EQ (lastListing (capture), juce::StringArray (serial.path (1), serial.path (2)));
    EXPECT_GE (juce::Time::getMillisecondCounter() - released, 10000u) << "no settle delay before the handshake";
    EXPECT_TRUE (capture.contains ("UsbScanThread::connected\n"));
    EXPECT_TRUE (capture.contains ("deviceConnected() " + serial.path (2) + "\n"));
    EXPECT_EQ (main->getRows()[1]->getBounds(), Bounds (0, 140, 702, 140));
    EXPECT_EQ (main->getRowContainer().getHeight(), 280);

    serial[2].unplug();
    ASSERT_TRUE (pumpUntil ([&]
                            { return main->getRows().size() == 1; },
                            20000));
    EXPECT_TRUE (capture.contains ("deviceRemoved() " + serial.path (2) + "\n"));
    EXPECT_EQ (pathsOf (*main), juce::StringArray (serial.path (1)));
}

// A loudspeaker unplugged while its row's dialog is open: the row goes at
// once, the flow ends when the dialog closes, and the port is free.
TEST_F (MainComponentList, UnpluggingARowWhileItsDialogIsOpenRemovesItAtOnce)
{
    serial.plug (1);
    serial.plug (2);
    const auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 2);
    const juce::Component::SafePointer<DeviceComponent> busyRow (main->getRows()[0]);

    dialogs.fileAnswers.push_back (juce::File (TRELLIS_SOURCE_DIR "/resources/examples/example-profiles.json"));
    bool rowGoneDuringDialog = false;
    dialogs.dialogScripts.push_back ([&] (juce::Component&)
                                     {
        main->deviceRemoved (serial.path (1));
        rowGoneDuringDialog = busyRow == nullptr;
        // The user presses OK in the chooser of a row that is no more.
        return 1; });

    busyRow->upload_profile();

    EXPECT_TRUE (rowGoneDuringDialog);
    EXPECT_EQ (dialogs.tasksRun, 0);
    EXPECT_EQ (pathsOf (*main), juce::StringArray (serial.path (2)));
    EXPECT_EQ (main->getRows()[0]->getY(), 0);
    EXPECT_EQ (lastListing (capture), juce::StringArray (serial.path (2)));
    EXPECT_TRUE (portIsFree (serial.path (1)));
}

// The same during the transfer: the upload ends with the port error, the row
// is gone, and nothing is stored.
TEST_F (MainComponentList, UnpluggingDuringAnUploadEndsItAndRemovesTheRow)
{
    serial.plug (1, 2);
    const auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 1);
    const juce::Component::SafePointer<DeviceComponent> row (main->getRows()[0]);
    profileBoxOf (*row).setSelectedId (4, juce::dontSendNotification);

    dialogs.fileAnswers.push_back (juce::File (TRELLIS_SOURCE_DIR "/resources/examples/example-profiles.json"));
    dialogs.dialogScripts.push_back ([] (juce::Component& content)
                                     {
        auto& chooser = dynamic_cast<SoundProfileComponent&> (content);
        chooser.getProfileBox().setSelectedId (2, juce::sendNotificationSync);
        chooser.getChannelBox().setSelectedId (1, juce::dontSendNotification);
        chooser.buttonClicked (&chooser.getOkButton());
        return 1; });
    dialogs.taskScripts.push_back ([&] (juce::ThreadWithProgressWindow& task)
                                   {
        task.startThread();
        pumpUntil ([&]
                   { return countLines (serial[1], "BQD") >= 2; });
        main->deviceRemoved (serial.path (1));
        while (task.isThreadRunning())
            ScriptedDialogs::pumpMessages (10);
        return true; });

    row->upload_profile();

    EXPECT_EQ (row.getComponent(), nullptr);
    EXPECT_TRUE (main->getRows().isEmpty());
    EXPECT_EQ (countLines (serial[1], "STR"), 0);
    EXPECT_TRUE (portIsFree (serial.path (1)));
}

// During a firmware update reports are set aside; a loudspeaker that is gone
// when the programmer has ended loses its row then.
TEST_F (MainComponentList, UnpluggingDuringAFirmwareUpdateRemovesTheRowAfterIt)
{
    serial.plug (1);
    const auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 1);
    const juce::Component::SafePointer<DeviceComponent> row (main->getRows()[0]);

    dialogs.fileAnswers.push_back (juce::File (TRELLIS_SOURCE_DIR "/resources/examples/firmware/calix2-example.fw"));
    answerSerialNumberPrompt (dialogs);

    main->deviceFirmwareUpdate (row);
    ASSERT_TRUE (row->isUpdatingFirmware());
    serial[1].unplug();
    main->deviceRemoved (serial.path (1));
    EXPECT_EQ (main->getRows().size(), 1) << "set aside while the programmer runs";

    EXPECT_TRUE (pumpUntil ([&]
                            { return row == nullptr; },
                            120000))
        << capture.getText();
    EXPECT_TRUE (main->getRows().isEmpty());
    EXPECT_EQ (dialogs.asyncDialogTitles, juce::StringArray ("Programming Firmware..."));
}

// With no row, the list area tells a new user what to do; the first row,
// even one still connecting, replaces the text, and it comes back with the last.
TEST_F (MainComponentList, NoLoudspeakerTextShowsWhileTheListIsEmpty)
{
    const auto main = makeMain();
    const auto& text = main->getNoLoudspeakerText();
    ASSERT_TRUE (main->getRows().isEmpty());
    EXPECT_TRUE (text.isVisible());
    for (const auto* part : { "No loudspeaker found.", "USB", "trellis-cli doctor", "trellis-speaker-sim" })
        EXPECT_TRUE (text.getText().contains (part)) << part;
    EXPECT_TRUE (main->getViewportMain().getBounds().contains (text.getBounds()));

    serial.plug (1);
    main->deviceConnected (serial.path (1));
    ASSERT_EQ (main->getRows().size(), 1);
    EXPECT_FALSE (text.isVisible());

    serial[1].unplug();
    main->deviceRemoved (serial.path (1));
    ASSERT_TRUE (main->getRows().isEmpty());
    EXPECT_TRUE (text.isVisible());
}
// Unplugged while avrdude writes its flash: avrdude is stopped, the update
// ends with the failure box, the row goes, and the loudspeaker plugged in
// again is found as usual.
TEST_F (MainComponentList, UnpluggingWhileAvrdudeWritesEndsTheUpdateAndThePlugBackIsSeen)
{
    const auto paced = std::make_shared<PacedBootloader> (std::chrono::milliseconds (3));
    serial.plug (1).setBootloader (paced);
    const auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 1);
    const juce::Component::SafePointer<DeviceComponent> row (main->getRows()[0]);

    const juce::TemporaryFile package (".fw");
    writeLargePackage (package.getFile());
    dialogs.fileAnswers.push_back (package.getFile());
    answerSerialNumberPrompt (dialogs);

    main->deviceFirmwareUpdate (row);
    ASSERT_TRUE (pumpUntil ([&]
                            { return paced->getBytesWritten() > 0; },
                            60000))
        << capture.getText();
    const bool avrdudeSeen = ! RunningProcesses::withArgumentContaining (serial.path (1)).empty();
    serial[1].unplug();

    ASSERT_TRUE (pumpUntil ([&]
                            { return row == nullptr; },
                            60000))
        << capture.getText();
    const auto messages = dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].icon, Dialogs::Icon::warning);
    EXPECT_EQ (messages[0].title, "Updating firmware");
    EXPECT_TRUE (messages[0].text.startsWith ("Firmware update failed. Please check the log.")) << messages[0].text;
    EXPECT_TRUE (capture.contains ("avrdude stopped: " + serial.path (1) + " is gone\n")) << capture.getText();
    EXPECT_TRUE (avrdudeSeen);
    EXPECT_TRUE (RunningProcesses::withArgumentContaining (serial.path (1)).empty());

    serial.plug (1);
    EXPECT_TRUE (pumpUntil ([&]
                            { return main->getRows().size() == 1 && ! main->getRows()[0]->isConnecting(); },
                            60000))
        << capture.getText();
    EXPECT_EQ (lastListing (capture), juce::StringArray (serial.path (1)));
}

// While one row's firmware is written, another loudspeaker is unplugged and
// plugged in again and a third arrives; the scan's reports are set aside.
// After the update the row on the dead link gives way to one on the new
// link, and the newcomer gets its row.
TEST_F (MainComponentList, LoudspeakersThatChangedDuringAFirmwareUpdateAreTakenUpAfterIt)
{
    const auto paced = std::make_shared<PacedBootloader> (std::chrono::milliseconds (10));
    serial.plug (1).setBootloader (paced);
    serial.plug (2);
    const auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 2);
    const juce::Component::SafePointer<DeviceComponent> updated (main->getRows()[0]);
    const juce::Component::SafePointer<DeviceComponent> replugged (main->getRows()[1]);

    const juce::TemporaryFile package (".fw");
    writeLargePackage (package.getFile());
    dialogs.fileAnswers.push_back (package.getFile());
    answerSerialNumberPrompt (dialogs);

    main->deviceFirmwareUpdate (updated);
    ASSERT_TRUE (pumpUntil ([&]
                            { return paced->getBytesWritten() > 0; },
                            60000));
    serial[2].unplug();
    serial.plug (2);
    serial.plug (3);
    ASSERT_TRUE (pumpUntil ([&]
                            { return capture.contains ("deviceConnected() " + serial.path (2) + "\n")
                                  && capture.contains ("deviceConnected() " + serial.path (3) + "\n"); },
                            60000));
    ASSERT_TRUE (updated->isUpdatingFirmware()) << "the update ended before the scan reported the changes";
    EXPECT_EQ (main->getRows().size(), 2) << "set aside while the programmer runs";

    ASSERT_TRUE (pumpUntil ([&]
                            { return ! updated->isUpdatingFirmware(); },
                            120000));
    EXPECT_EQ (replugged.getComponent(), nullptr) << "the row on the dead link stayed";
    ASSERT_TRUE (pumpUntil ([&]
                            { return main->getRows().size() == 3 && isIdle (*main); },
                            60000))
        << capture.getText();
    EXPECT_EQ (pathsOf (*main), juce::StringArray (serial.path (1), serial.path (2), serial.path (3)));
    EXPECT_EQ (lastListing (capture), juce::StringArray (serial.path (1), serial.path (2), serial.path (3)));

    // The new row talks to the loudspeaker plugged in now.
    capture.clear();
    press (muteButtonOf (*main->getRows()[1]), *main);
    EXPECT_EQ (countLines (serial[2], "MT"), 1);
    EXPECT_TRUE (dialogs.getMessages().size() == 1 && dialogs.getMessages()[0].text.startsWith ("Firmware update successful.")) << capture.getText();
}

TEST_F (MainComponentList, RepeatedOpeningFailuresOfOnePortShowOneBox)
{
    // A loudspeaker plugged in and out fast: each arrival is a new row whose port is gone again.
    auto main = makeMain();
    const auto gone = serial.getFolder().getChildFile ("tty.usbmodemGone").getFullPathName();

    for (int i = 0; i < 5; ++i)
    {
        main->deviceConnected (gone);
        EXPECT_TRUE (pumpUntil ([&main]
                                { return main->getRows().isEmpty(); }));
    }

    const auto error = "open: " + juce::String (std::strerror (ENOENT));
    std::vector<ScriptedDialogs::Message> boxes;
    for (const auto& message : dialogs.getMessages())
        if (message.title == "Opening device")
            boxes.push_back (message);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (boxes[0].text.startsWith ("Opening device failed with error: " + error)) << boxes[0].text;
    const auto logged = capture.getMessages();
    EXPECT_EQ (std::count (logged.begin(), logged.end(), error), 5); // the log has every failure
}
