/*
 * Exercises MainComponent on its own: child order, texts and colours, layout, factory mode, the
 * log file's start-up lines and closing, the look-and-feel, painting, the missing-programmer
 * warning, and log-file failures. Each test builds its own component. The fixture's scripted
 * dialogs record every message box, and the log capture collects what is logged.
 */
#include "base/Log.h"
#include "gui/MainComponent.h"
#include "tests/support/LogCapture.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFolder.h"
#include "tests/support/gui/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace
{
// The members are constructed before, and destroyed after, each component a test builds, so they
// see all its boxes and log lines.
struct MainComponentTest : testing::Test
{
    ScriptedDialogs dialogs;
    LogCapture capture;
};

using Bounds = juce::Rectangle<int>;
} // namespace

TEST_F (MainComponentTest, ChildrenInZOrderWithTextsAndColours)
{
    MainComponent main;

    // The two arrays run in parallel, and an entry's index is also its z-order position among the
    // children.
    const juce::Component* children[] = { &main.getGroupFactoryOnly(), &main.getLabelTitle(), &main.getTextLog(), &main.getTextButtonMeasure(), &main.getTextButtonFootswitch(), &main.getViewportMain(), &main.getTextButtonMuteAll() };
    const char* names[] = { "groupFactoryOnly", "labelTitle", "textLog", "textButtonMeasure", "textButtonFootswitch", "viewportMain", "textButtonMuteAll" };

    // Above them the text that stands in the empty list, then the Setup menu's button.
    ASSERT_EQ (main.getNumChildComponents(), 9);
    // The first seven children are checked here; indices 7 and 8 are checked separately below.
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (main.getChildComponent (i), children[i]) << names[i];
        EXPECT_EQ (children[i]->getName(), names[i]);
        EXPECT_TRUE (children[i]->isVisible()) << names[i];
    }
    EXPECT_EQ (main.getChildComponent (7), &main.getNoLoudspeakerText());
    EXPECT_EQ (main.getChildComponent (8), &main.getTextButtonSetup());

    EXPECT_EQ (main.getGroupFactoryOnly().getText(), "Factory Only");
    EXPECT_EQ (main.getLabelTitle().getText(), "Trellis");
    EXPECT_EQ (main.getLabelTitle().getFont().getHeight(), 25.0f);
    EXPECT_EQ (main.getLabelTitle().getJustificationType(), juce::Justification::centred);
    EXPECT_TRUE (main.getTextLog().isReadOnly());
    EXPECT_TRUE (main.getTextLog().isMultiLine());
    EXPECT_EQ (main.getTextLog().findColour (juce::TextEditor::backgroundColourId), juce::Colours::white);
    EXPECT_EQ (main.getTextLog().findColour (juce::TextEditor::textColourId), juce::Colours::black);

    const std::pair<juce::TextButton*, const char*> buttons[] = { { &main.getTextButtonMeasure(), "Measurement Mode" },
                                                                  { &main.getTextButtonFootswitch(), "Vivorud Mode" },
                                                                  { &main.getTextButtonMuteAll(), "Mute All" },
                                                                  { &main.getTextButtonSetup(), "Setup" } };
    for (const auto& [button, text] : buttons)
    {
        EXPECT_EQ (button->getButtonText(), text);
        EXPECT_FALSE (button->getClickingTogglesState());
        EXPECT_FALSE (button->getToggleState());
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff2f2f2f));
        EXPECT_EQ (button->findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff0e85c5));
    }
    EXPECT_EQ (main.getTextButtonMuteAll().getTooltip(), "Mute all loudspeakers");

    // The row container is shown by the viewport without being owned by it.
    EXPECT_EQ (main.getViewportMain().getViewedComponent(), &main.getRowContainer());
    // A freshly built component is 600 by 800 before any setSize.
    EXPECT_EQ (main.getBounds(), Bounds (0, 0, 600, 800));
}

TEST_F (MainComponentTest, LayoutAtNormalAndFactorySize)
{
    MainComponent main;

    // Both heights give the same bounds, so the layout does not follow the height; at 700 the
    // factory group, 664 + 226 = 890, reaches past the bottom edge.
    for (const int height : { 700, 900 })
    {
        SCOPED_TRACE (height);
        main.setSize (750, height);

        EXPECT_EQ (main.getGroupFactoryOnly().getBounds(), Bounds (10, 664, 730, 226));
        EXPECT_EQ (main.getLabelTitle().getBounds(), Bounds (78, 110, 599, 40));
        EXPECT_EQ (main.getTextLog().getBounds(), Bounds (20, 684, 710, 196));
        EXPECT_EQ (main.getTextButtonFootswitch().getBounds(), Bounds (22, 602, 135, 50));
        EXPECT_EQ (main.getTextButtonMeasure().getBounds(), Bounds (169, 602, 135, 50));
        EXPECT_EQ (main.getViewportMain().getBounds(), Bounds (12, 160, 726, 430));
        EXPECT_EQ (main.getTextButtonMuteAll().getBounds(), Bounds (591, 602, 135, 50));
        EXPECT_EQ (main.getRowContainer().getWidth(), 702);
        // In the header's top right corner, clear of the logo and the title.
        EXPECT_EQ (main.getTextButtonSetup().getBounds(), Bounds (638, 12, 100, 30));
    }

    // The title keeps its centring formula at other widths: T = round (W * 0.7988).
    main.setSize (601, 700);
    // With integer halves, x = W/2 - T/2 + 2: at 601, T = 480 and x = 300 - 240 + 2 = 62; at 750,
    // T = 599 and x = 375 - 299 + 2 = 78.
    EXPECT_EQ (main.getLabelTitle().getBounds(), Bounds (300 - 240 + 2, 110, 480, 40));
}

TEST_F (MainComponentTest, FactoryModeShowsLogAndFrame)
{
    MainComponent main;

    main.setFactoryMode (false);
    EXPECT_FALSE (main.getTextLog().isVisible());
    EXPECT_FALSE (main.getGroupFactoryOnly().isVisible());

    main.setFactoryMode (true);
    EXPECT_TRUE (main.getTextLog().isVisible());
    EXPECT_TRUE (main.getGroupFactoryOnly().isVisible());
}

TEST_F (MainComponentTest, OpensLogWithStartupLinesAndClosesIt)
{
    // Read first so the test can show the file is only appended to.
    const auto before = getLogFile().loadFileAsString();
    {
        MainComponent main;

        const auto version = "Version 1.2.0 built on " + getBuildDate() + "\n";
        // The start-up lines come first; the device listing follows them.
        const auto startup = getLogFolder().getFullPathName() + "\n" + juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getFullPathName() + "\n" + version;
        EXPECT_TRUE (main.getTextLog().getText().startsWith (startup)) << main.getTextLog().getText();
        // In the file the version line ends with a carriage return and newline.
        EXPECT_TRUE (getLogFile().loadFileAsString().contains (version + "\r\n"));
    }
    // After the window is gone nothing reaches the file.
    const auto after = getLogFile().loadFileAsString();
    // Logged after the component is destroyed; the file must not change.
    printToLog ("late");
    EXPECT_EQ (getLogFile().loadFileAsString(), after);
    EXPECT_TRUE (after.startsWith (before));
}

TEST_F (MainComponentTest, InstallsLookAndFeelAndRemovesItAgain)
{
    {
        MainComponent main;
        EXPECT_NE (dynamic_cast<VireoAudio_LookAndFeel*> (&main.getLookAndFeel()), nullptr);
        // The component's look-and-feel is also installed as the desktop default, and the check
        // below shows it is removed again on destruction.
        EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), &main.getLookAndFeel());
    }
    EXPECT_EQ (dynamic_cast<VireoAudio_LookAndFeel*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);
}

TEST_F (MainComponentTest, PaintsBackgroundAndLogo)
{
    MainComponent main;
    main.setSize (750, 700);
    ASSERT_TRUE (main.getLogo().isValid());
    // Kept at the size it is drawn in, not as the 500 x 281 image of the file.
    EXPECT_EQ (main.getLogo().getBounds(), Bounds (0, 0, 256, 144));

    const auto image = main.createComponentSnapshot (main.getLocalBounds(), false);
    const juce::Colour background (0xff2f2f2f);

    // The three sample points lie outside the logo's rectangle and must show the plain background.
    EXPECT_EQ (image.getPixelAt (5, 5), background);
    EXPECT_EQ (image.getPixelAt (240, 60), background); // left of the logo's rectangle
    EXPECT_EQ (image.getPixelAt (510, 60), background); // right of it

    // The logo's white and blue marks land inside x 247..503, y 0..124.
    int white = 0, blue = 0;
    for (int y = 0; y < 124; ++y)
        for (int x = 247; x < 503; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Each pixel counts at most once towards white and once towards blue; the totals only
            // need to pass the thresholds below.
            white += p.getBrightness() > 0.9f && p.getSaturation() < 0.1f;
            blue += std::abs (p.getHue() - juce::Colour (0xff0e85c5).getHue()) < 0.02f && p.getSaturation() > 0.8f;
        }
    EXPECT_GT (white, 500);
    EXPECT_GT (blue, 200);
}

TEST_F (MainComponentTest, WarnsOnceWhenProgrammerIsMissing)
{
    const auto exeFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    // A programmer beside the test binary would be found, so the warning could not appear.
    if (exeFolder.getChildFile ("avrdude").existsAsFile())
        GTEST_SKIP() << "an avrdude lies beside the test binary";

    const auto savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    const juce::TemporaryFile emptyFolder;
    emptyFolder.getFile().createDirectory();
    // A folder of that name on PATH must not count as the programmer.
    emptyFolder.getFile().getChildFile ("avrdude").createDirectory(); // a folder does not count

    LogCapture log;
    // The third argument overwrites PATH; it is restored as soon as the component is gone.
    setenv ("PATH", emptyFolder.getFile().getFullPathName().toRawUTF8(), 1);
    {
        MainComponent main;
    }
    setenv ("PATH", savedPath.toRawUTF8(), 1);
    emptyFolder.getFile().deleteRecursively();

    const auto messages = dialogs.getMessages();
    // Exactly one box proves the warning comes only once.
    ASSERT_EQ (messages.size(), (size_t) 1);
    EXPECT_EQ (messages[0].icon, Dialogs::Icon::warning);
    EXPECT_EQ (messages[0].title, "avrdude");
    // The design's text first, then how to install it; the log says the same.
    EXPECT_EQ (messages[0].text, "Avrdude not present.\n\nFirmware updates need it. Install it with:\nsudo apt install avrdude");
    EXPECT_TRUE (log.contains ("Avrdude not present: firmware updates need it. Install it with: sudo apt install avrdude\n")) << log.getText();
}

TEST_F (MainComponentTest, LogLinesThatCannotBeWrittenAreReportedOnceAndTheWindowGoesOn)
{
    const juce::File full ("/dev/full");
    if (! full.exists())
        GTEST_SKIP() << "no /dev/full";
    const TestFolder state;
    const ScopedEnvironment stateHome ("XDG_STATE_HOME", state.getFile().getFullPathName());
    ASSERT_TRUE (getLogFile().getParentDirectory().createDirectory());
    // Writes to /dev/full fail with "No space left on device", so linking the log file to it makes
    // every write fail.
    ASSERT_TRUE (full.createSymbolicLink (getLogFile(), false));

    {
        MainComponent main;
        printToLog ("one more line\n");
        // A failed file write still reaches the in-memory capture.
        EXPECT_TRUE (capture.contains ("one more line\n"));
    }

    std::vector<juce::String> texts;
    for (const auto& message : dialogs.getMessages())
        if (message.title == "Log file")
        {
            EXPECT_EQ (message.icon, Dialogs::Icon::warning);
            texts.push_back (message.text);
        }
    // Many lines fail to write, yet only one box appears.
    ASSERT_EQ (texts.size(), (size_t) 1);
    EXPECT_EQ (texts[0], "The log file " + getLogFile().getFullPathName() + " cannot be written: No space left on device. Trellis goes on, but what it logs is missing from the file.");
}

TEST_F (MainComponentTest, LogFolderThatCannotBeCreatedIsReportedOnceAndTheWindowGoesOn)
{
    // The state folder's path is taken by a regular file.
    const TestFolder folder;
    // A regular file takes the path where the state folder would be created.
    const auto blocker = folder.getFile().getChildFile ("state");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const ScopedEnvironment state ("XDG_STATE_HOME", blocker.getFullPathName());

    {
        MainComponent main;
        // The start-up lines name the blocker's path even though the folder could not be made.
        EXPECT_TRUE (capture.contains (blocker.getFullPathName())); // the start-up lines went on
    }

    int boxes = 0;
    for (const auto& message : dialogs.getMessages())
        if (message.title == "Log file")
        {
            ++boxes;
            EXPECT_EQ (message.icon, Dialogs::Icon::warning);
            EXPECT_TRUE (message.text.contains (blocker.getFullPathName())) << message.text;
        }
    EXPECT_EQ (boxes, 1);
    // Removes the blocker so the test folder can be cleaned up.
    blocker.deleteFile();
}
