#include "tests/MainComponentTestSupport.h"

namespace
{
using Bounds = juce::Rectangle<int>;
using MainComponentList = MainComponentWithLoudspeakers;

juce::StringArray pathsOf (const MainComponent& main)
{
    juce::StringArray paths;
    for (auto* row : main.getRows())
        paths.add (row->device_path);
    return paths;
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
        EXPECT_EQ (row->port_name, row->device_path);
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
// reports are dropped; a report that waited at the message-thread lock while
// the message thread was busy is handled once it is free (and the flag clear).
TEST_F (MainComponentList, ScanThreadReportsRespectTheFirmwareUpdateFlag)
{
    serial.plug (1);
    const auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 1);
    auto* row = main->getRows()[0];
    // Let the scan thread take its first snapshot, which it never reports.
    ScriptedDialogs::pumpMessages (1000);

    row->firmware_update_in_progress = true;
    capture.clear();
    main->deviceConnected (serial.path (5));
    main->deviceRemoved (serial.path (1));
    EXPECT_EQ (capture.getMessages(),
               juce::StringArray ("deviceConnected() " + serial.path (5) + "\n", "deviceRemoved() " + serial.path (1) + "\n"));
    EXPECT_EQ (main->getRows().size(), 1);

    // The scan thread sees the arrival within 3 s and asks for the lock 2 s later;
    // the message thread is busy (as while the programmer runs) until well after that.
    serial.plug (2);
    juce::Thread::sleep (8000);
    EXPECT_FALSE (capture.contains ("UsbScanThread::connected\n"));
    row->firmware_update_in_progress = false;

    const auto released = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([&]
                            { return main->getRows().size() == 2; },
                            40000))
        << capture.getText();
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

// A row whose operation waits in a dialog must outlive the dialog, even when its
// loudspeaker is unplugged meanwhile: it goes once the operation has returned.
TEST_F (MainComponentList, UnpluggingARowBusyInADialogRemovesItAfterTheDialog)
{
    serial.plug (1);
    serial.plug (2);
    const auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 2);
    const juce::Component::SafePointer<DeviceComponent> busyRow (main->getRows()[0]);

    dialogs.fileAnswers.push_back (juce::File (TRELLIS_SOURCE_DIR "/resources/examples/example-profiles.json"));
    bool rowKeptDuringDialog = false;
    dialogs.dialogScripts.push_back ([&] (juce::Component&)
                                     {
        serial[1].unplug();
        main->deviceRemoved (serial.path (1));
        rowKeptDuringDialog = busyRow != nullptr && main->getRows().contains (busyRow.getComponent());
        // The user cancels the chooser.
        return 0; });

    busyRow->upload_profile();

    EXPECT_TRUE (rowKeptDuringDialog);
    EXPECT_TRUE (pumpUntil ([&]
                            { return busyRow == nullptr; },
                            10000))
        << "the unplugged row was never removed";
    EXPECT_EQ (pathsOf (*main), juce::StringArray (serial.path (2)));
    EXPECT_EQ (main->getRows()[0]->getY(), 0);
    EXPECT_EQ (lastListing (capture), juce::StringArray (serial.path (2)));
}
