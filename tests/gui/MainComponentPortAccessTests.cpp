#include "tests/gui/MainComponentTestSupport.h"

#include "serial/TimeoutSerial.h"
#include "tests/support/gui/RowControls.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Takes this user's access to a loudspeaker's port away, as a missing group
// membership does, and gives it back as a udev rule or a chmod would. Root's
// permission checks are skipped, so for root the files are checked as user
// nobody on this thread, which is the message thread that opens the ports.
class PortAccessDenied
{
public:
    explicit PortAccessDenied (const juce::String& portLink)
        : port (portLink)
    {
        ::chmod (port.toRawUTF8(), 0);
        checkFilesAs (nobody);
    }

    ~PortAccessDenied()
    {
        checkFilesAs (0);
        ::chmod (port.toRawUTF8(), 0620);
    }

    void allow() { admitEveryone (port); }

    // Another port stays open to the user checked as, as a group membership does.
    void admitEveryone (const juce::String& portLink)
    {
        checkFilesAs (0);
        ::chmod (portLink.toRawUTF8(), 0666);
        checkFilesAs (nobody);
    }

private:
    static void checkFilesAs (uid_t user)
    {
        if (::geteuid() == 0)
            ::setfsuid (user);
    }

    static constexpr uid_t nobody = 65534;
    juce::String port;
};

int countOpeningBoxes (const ScriptedDialogs& dialogs)
{
    const auto messages = dialogs.getMessages();
    return (int) std::count_if (messages.begin(), messages.end(), [] (const auto& m)
                                { return m.title == "Opening device"; });
}

bool showsAccessProblem (const DeviceComponent& row)
{
    return row.hasAccessProblem() && findControl<juce::Label> (row, "labelAccessProblem") != nullptr && accessProblemLabelOf (row).isVisible()
        && findControl<juce::TextButton> (row, "textButtonRetry") != nullptr && retryButtonOf (row).isVisible()
        && ! nameEditorOf (row).isVisible() && ! profileBoxOf (row).isVisible() && ! muteButtonOf (row).isVisible();
}

bool isConnected (const DeviceComponent& row)
{
    return ! row.hasAccessProblem() && findControl<juce::TextButton> (row, "textButtonRetry") == nullptr && nameEditorOf (row).isVisible()
        && profileBoxOf (row).getNumItems() == 5;
}

using MainComponentPortAccess = MainComponentWithLoudspeakers;
} // namespace

TEST_F (MainComponentPortAccess, APortThisUserMayNotOpenKeepsARowThatSaysWhyAndRetryConnectsOnceAllowed)
{
    auto& denied = serial.plug (1);
    auto& fine = serial.plug (2);
    PortAccessDenied access (serial.path (1));
    access.admitEveryone (serial.path (2));

    auto main = makeMain();

    ASSERT_EQ (main->getRows().size(), 2);
    auto& row = *main->getRows()[0];
    EXPECT_EQ (row.getPortName(), serial.path (1));
    EXPECT_TRUE (showsAccessProblem (row));
    EXPECT_EQ (row.getAccessProblem(), DeviceComponent::AccessProblem::permissionDenied);
    EXPECT_TRUE (accessProblemLabelOf (row).getText().contains ("Permission denied")) << accessProblemLabelOf (row).getText();
    EXPECT_TRUE (accessProblemLabelOf (row).getText().contains (serial.path (1)));
    EXPECT_TRUE (isConnected (*main->getRows()[1])) << capture.getMessages().joinIntoString ("");
    EXPECT_TRUE (denied.getReceivedLines().empty());
    EXPECT_FALSE (fine.getReceivedLines().empty());

    // The box keeps its text and adds what to do about it.
    const auto messages = dialogs.getMessages();
    ASSERT_EQ (countOpeningBoxes (dialogs), 1);
    const auto& box = *std::find_if (messages.begin(), messages.end(), [] (const auto& m)
                                     { return m.title == "Opening device"; });
    EXPECT_TRUE (box.text.startsWith ("Opening device failed with error: open: Permission denied\n\n")) << box.text;
    EXPECT_TRUE (box.text.contains ("loudspeaker port " + serial.path (1))) << box.text;
    // A port without read and write for its group: the udev rule is the way in, not a group.
    EXPECT_TRUE (box.text.contains ("--write-udev-rule")) << box.text;
    EXPECT_FALSE (box.text.contains ("usermod")) << box.text;

    // Retry while access is still denied: the same reason again, the row stays.
    click (retryButtonOf (row));
    EXPECT_TRUE (pumpUntil ([&]
                            { return countOpeningBoxes (dialogs) == 2; }));
    ASSERT_EQ (main->getRows().size(), 2);
    EXPECT_TRUE (showsAccessProblem (*main->getRows()[0]));
    EXPECT_TRUE (denied.getReceivedLines().empty());

    access.allow();
    click (retryButtonOf (*main->getRows()[0]));

    ASSERT_TRUE (pumpUntil ([&]
                            { return isConnected (*main->getRows()[0]); }));
    EXPECT_EQ (main->getRows()[0]->getDisplayName(), juce::String (denied.getState().name));
    EXPECT_EQ (countLines (denied, "GVRSN"), 1);
    EXPECT_EQ (lastListing (capture), juce::StringArray (serial.path (1), serial.path (2)));
    EXPECT_EQ (countOpeningBoxes (dialogs), 2);

    // The row works like any other now.
    click (muteButtonOf (*main->getRows()[0]));
    EXPECT_TRUE (pumpUntil ([&]
                            { return countLines (denied, "MT") == 1; }));
}

TEST_F (MainComponentPortAccess, AWaitingRowConnectsByItselfOnceAllowedWithoutAnotherBox)
{
    auto& denied = serial.plug (1);
    PortAccessDenied access (serial.path (1));

    auto main = makeMain();
    ASSERT_EQ (main->getRows().size(), 1);
    ASSERT_TRUE (showsAccessProblem (*main->getRows()[0]));

    // Longer than a scan period: looking again while nothing changed says nothing.
    ScriptedDialogs::pumpMessages (3500);
    EXPECT_EQ (countOpeningBoxes (dialogs), 1);
    EXPECT_TRUE (showsAccessProblem (*main->getRows()[0]));

    access.allow();

    ASSERT_TRUE (pumpUntil ([&]
                            { return isConnected (*main->getRows()[0]); }));
    EXPECT_EQ (countOpeningBoxes (dialogs), 1);
    EXPECT_EQ (countLines (denied, "GVRSN"), 1);
    EXPECT_TRUE (capture.contains ("Keeping the row of " + serial.path (1) + " until its port can be opened\n"));
}

TEST_F (MainComponentPortAccess, AMissingPortStillGetsNoRow)
{
    // A listed entry whose loudspeaker is gone is not an access problem: no row, as before.
    serial.plug (1);
    const auto dangling = serial.getFolder().getChildFile ("tty.usbmodemSIM9");
    ASSERT_TRUE (juce::File ("/nonexistent/pts/99").createSymbolicLink (dangling, true));

    auto main = makeMain();

    ASSERT_EQ (main->getRows().size(), 1);
    EXPECT_EQ (main->getRows()[0]->getPortName(), serial.path (1));
    EXPECT_EQ (countOpeningBoxes (dialogs), 1);
}

TEST_F (MainComponentPortAccess, APortHeldByAnotherProgramKeepsARowUntilItIsFree)
{
    auto& held = serial.plug (1);
    auto other = std::make_unique<TimeoutSerial> (serial.path (1).toStdString(), 115200);

    auto main = makeMain();

    ASSERT_EQ (main->getRows().size(), 1);
    const auto& row = *main->getRows()[0];
    EXPECT_TRUE (showsAccessProblem (row));
    EXPECT_EQ (row.getAccessProblem(), DeviceComponent::AccessProblem::busy);
    EXPECT_TRUE (accessProblemLabelOf (row).getText().contains ("in use")) << accessProblemLabelOf (row).getText();
    const auto messages = dialogs.getMessages();
    ASSERT_EQ (countOpeningBoxes (dialogs), 1);
    EXPECT_TRUE (messages[0].text.contains ("is in use by another program")) << messages[0].text;
    EXPECT_TRUE (messages[0].text.contains ("ModemManager")) << messages[0].text;
    EXPECT_TRUE (held.getReceivedLines().empty());

    // The other program lets go; the next look connects, without another box.
    other.reset();
    ASSERT_TRUE (pumpUntil ([&]
                            { return isConnected (*main->getRows()[0]); }));
    EXPECT_EQ (countOpeningBoxes (dialogs), 1);
    EXPECT_EQ (countLines (held, "GVRSN"), 1);
}
