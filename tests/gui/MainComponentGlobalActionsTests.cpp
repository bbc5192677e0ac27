/*
 * Tests the main window's actions that span every loudspeaker row: Mute All, the footswitch
 * button, measurement mode, and the firmware update's progress dialog. The fixture plugs two
 * simulated loudspeakers on ports 1 and 2 before building MainComponent, so row i talks to
 * serial[i + 1]. Each test then reads the command lines each simulated device received.
 * LaunchingDialogs opens the dialog for real and records its launch options, so a test can see the
 * window while the update runs and check afterwards that it is gone.
 */
#include "tests/gui/MainComponentTestSupport.h"

#include "gui/FirmwareProgressComponent.h"
#include "tests/support/gui/RowControls.h"

namespace
{
struct MainComponentGlobalActions : MainComponentWithLoudspeakers
{
    std::unique_ptr<MainComponent> main;

    void SetUp() override
    {
        serial.plug (1, 0);
        serial.plug (2, 1);
        main = makeMain();
        // Both devices must show up as rows before any test runs, since the tests index rows 0 and
        // 1.
        ASSERT_EQ (main->getRows().size(), 2);
    }

    // Resetting main here ends the rows while the fixture's simulated ports still exist.
    void TearDown() override { main.reset(); }

    DeviceComponent& row (int i) { return *main->getRows()[i]; }

    void clearTranscripts()
    {
        // Clears what each device has received, so later checks count only the lines sent by the
        // next action.
        serial[1].clearTranscript();
        serial[2].clearTranscript();
    }
};

// Opens dialogs for real, so a test sees the window while it is up.
struct LaunchingDialogs : ScriptedDialogs
{
    juce::Component::SafePointer<juce::DialogWindow> launched;
    juce::DialogWindow::LaunchOptions seen;
    juce::String labelText;
    juce::Rectangle<int> contentBounds;

    // Copies the options a test checks before launchAsync. launched is a SafePointer, so it turns
    // null once the window is deleted.
    juce::DialogWindow* launchDialogAsync (juce::DialogWindow::LaunchOptions& options) override
    {
        asyncDialogTitles.add (options.dialogTitle);
        // The label is recorded only when the content is a FirmwareProgressComponent.
        if (auto* progress = dynamic_cast<FirmwareProgressComponent*> (options.content.get()))
            labelText = progress->getTitle();
        contentBounds = options.content->getBounds();
        seen.dialogBackgroundColour = options.dialogBackgroundColour;
        seen.componentToCentreAround = options.componentToCentreAround;
        seen.escapeKeyTriggersCloseButton = options.escapeKeyTriggersCloseButton;
        seen.useNativeTitleBar = options.useNativeTitleBar;
        seen.resizable = options.resizable;
        launched = options.launchAsync();
        return launched.getComponent();
    }

    // The update asks for the package first: is the dialog up by then? Then cancel.
    bool dialogShownDuringUpdate = false;
    std::optional<juce::File> chooseFileToOpen (const juce::String& title, const juce::String& patterns) override
    {
        dialogShownDuringUpdate = launched != nullptr && launched->isShowing();
        return ScriptedDialogs::chooseFileToOpen (title, patterns);
    }
};
} // namespace

TEST_F (MainComponentGlobalActions, MuteAllMutesThenUnmutesEveryRow)
{
    // One row muted by hand first: Mute All mutes it again all the same.
    press (muteButtonOf (row (1)), *main);
    // Row 1 talks to serial[2], so the hand mute must have reached that device before Mute All is
    // pressed.
    ASSERT_TRUE (serial[2].isMuted());
    clearTranscripts();

    press (main->getTextButtonMuteAll(), *main);
    EXPECT_TRUE (main->getTextButtonMuteAll().getToggleState());
    for (int n : { 1, 2 })
    {
        EXPECT_TRUE (muteButtonOf (row (n - 1)).getToggleState()) << n;
        EXPECT_TRUE (serial[n].isMuted()) << n;
        // Exactly one MT line per device, so Mute All sends mute even to a device that is already
        // muted.
        EXPECT_EQ (serial[n].getReceivedLines(), std::vector<std::string> ({ "MT" })) << n;
    }

    clearTranscripts();
    press (main->getTextButtonMuteAll(), *main);
    EXPECT_FALSE (main->getTextButtonMuteAll().getToggleState());
    for (int n : { 1, 2 })
    {
        EXPECT_FALSE (muteButtonOf (row (n - 1)).getToggleState()) << n;
        EXPECT_FALSE (serial[n].isMuted()) << n;
        EXPECT_EQ (serial[n].getReceivedLines(), std::vector<std::string> ({ "UMT" })) << n;
    }
}

TEST_F (MainComponentGlobalActions, VivorudModeSwitchesOnlyLinkedRows)
{
    clearTranscripts();

    // Nothing linked: only the button changes.
    press (main->getTextButtonFootswitch(), *main);
    EXPECT_TRUE (main->getTextButtonFootswitch().getToggleState());
    press (main->getTextButtonFootswitch(), *main);
    EXPECT_FALSE (main->getTextButtonFootswitch().getToggleState());
    EXPECT_TRUE (serial[1].getReceivedLines().empty());
    EXPECT_TRUE (serial[2].getReceivedLines().empty());

    // Linking row 0 marks it Master, and that is what lets the footswitch button reach it; row 1
    // stays unlinked.
    linkButtonOf (row (0)).setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (frameOf (row (0)).getText(), "Master");

    press (main->getTextButtonFootswitch(), *main);
    EXPECT_TRUE (main->getTextButtonFootswitch().getToggleState());
    EXPECT_TRUE (serial[1].isZizozor());
    // Exactly one FOOT1 line reaches the linked device, and nothing at all reaches serial[2].
    EXPECT_EQ (countLines (serial[1], "FOOT1"), 1);
    EXPECT_TRUE (footswitchButtonOf (row (0)).getToggleState());
    EXPECT_FALSE (serial[2].isZizozor());
    EXPECT_TRUE (serial[2].getReceivedLines().empty());
    EXPECT_FALSE (footswitchButtonOf (row (1)).getToggleState());

    press (main->getTextButtonFootswitch(), *main);
    EXPECT_FALSE (main->getTextButtonFootswitch().getToggleState());
    EXPECT_FALSE (serial[1].isZizozor());
    EXPECT_EQ (countLines (serial[1], "FOOT0"), 1);
    EXPECT_TRUE (serial[2].getReceivedLines().empty());
}

TEST_F (MainComponentGlobalActions, MeasurementModeSwitchesEachRowInTurnAndBack)
{
    clearTranscripts();
    // Cancel the first row's switch once a section has gone out; the second row runs to its end.
    dialogs.taskScripts.push_back (ScriptedDialogs::cancelWhen ([this]
                                                                { return countLines (serial[1], "BQD") > 0; }));

    // Runs one task per row in turn, so tasksRun reaches 2: the first is canceled after its first
    // BQD line and the second runs to completion.
    press (main->getTextButtonMeasure(), *main);

    EXPECT_TRUE (main->getTextButtonMeasure().getToggleState());
    EXPECT_EQ (dialogs.tasksRun, 2);
    // The canceled row is named in the message by display name and port, and it stays muted: no
    // UMT reaches serial[1].
    EXPECT_TRUE (dialogs.hasMessage ("Measurement Mode", juce::String ("You canceled switching to measurement mode. Please power off and on your loudspeaker before you continue.") + "\n\n" + row (0).getDisplayName() + " (" + row (0).getPortName() + ") is left muted."));
    EXPECT_TRUE (dialogs.hasMessage ("Measurement Mode", "Switching to measurement mode completed successfully. You can now start with calibration measurement."));
    EXPECT_EQ (countLines (serial[1], "UMT"), 0);
    // 20 BQD lines reach serial[2] before its final UMT, leaving that device with pass-through
    // filters.
    EXPECT_EQ (countLines (serial[2], "BQD"), 20);
    EXPECT_EQ (serial[2].getReceivedLines().back(), "UMT");
    EXPECT_EQ (serial[2].getWorkingFilters(), SimulatedLoudspeakerState::passThroughFilters());

    // Off: every row back to its own current profile.
    clearTranscripts();
    press (main->getTextButtonMeasure(), *main);
    EXPECT_FALSE (main->getTextButtonMeasure().getToggleState());
    // Switching back restores each row's own slot: RD0 and slot 0 for serial[1], RD1 and slot 1
    // for serial[2].
    EXPECT_EQ (countLines (serial[1], "RD0"), 1);
    EXPECT_EQ (countLines (serial[2], "RD1"), 1);
    EXPECT_EQ (serial[1].getActiveSlot(), 0);
    EXPECT_EQ (serial[2].getActiveSlot(), 1);
}

TEST_F (MainComponentGlobalActions, ProgrammingFirmwareDialogIsOpenOnlyAroundTheUpdate)
{
    LaunchingDialogs launching;

    // The progress dialog is launched and only then is the package asked for, which is why
    // dialogShownDuringUpdate can be checked after this call.
    main->deviceFirmwareUpdate (&row (0));

    EXPECT_EQ (launching.asyncDialogTitles, juce::StringArray ("Programming Firmware..."));
    EXPECT_EQ (launching.labelText, "Programming Firmware...");
    // The content is 400 x 200, in the look and feel's grey, centred on main, not closable with
    // Escape, with a native title bar and a fixed size.
    EXPECT_EQ (launching.contentBounds.getWidth(), 400);
    EXPECT_EQ (launching.contentBounds.getHeight(), 200);
    EXPECT_EQ (launching.seen.dialogBackgroundColour, juce::Colour (0xff2f2f2f));
    EXPECT_EQ (launching.seen.componentToCentreAround, main.get());
    EXPECT_FALSE (launching.seen.escapeKeyTriggersCloseButton);
    EXPECT_TRUE (launching.seen.useNativeTitleBar);
    EXPECT_FALSE (launching.seen.resizable);
    EXPECT_EQ (launching.fileChooserTitles, juce::StringArray ("Select firmware..."));
    EXPECT_TRUE (launching.dialogShownDuringUpdate);

    // The update over, the dialog is closed and gone.
    EXPECT_TRUE (settleAll (*main));
    // A null SafePointer means the window was deleted, not merely hidden; the loop then confirms
    // no top-level window by that name remains.
    EXPECT_EQ (launching.launched.getComponent(), nullptr);
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        EXPECT_NE (juce::TopLevelWindow::getTopLevelWindow (i)->getName(), "Programming Firmware...");
}
