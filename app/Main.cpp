#include "app/MainComponent.h"

#include <TrellisVersion.h>

#include <juce_gui_basics/juce_gui_basics.h>

class VireoControlApplication : public juce::JUCEApplication
{
public:
    VireoControlApplication() = default;
    ~VireoControlApplication() override = default;

    const juce::String getApplicationName() override { return "Vireo Audio Trellis"; }
    const juce::String getApplicationVersion() override { return TrellisVersion::text; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLine) override
    {
        factoryMode = commandLine.contains ("-f");

        auto window = std::make_unique<MainWindow> (getApplicationName());
        auto content = std::make_unique<MainComponent>();
        content->setFactoryMode (factoryMode);
        content->setSize (750, factoryMode ? 900 : 700);

        window->setContentOwned (content.release(), true);
        window->setName (getApplicationName() + " " + getApplicationVersion());
        window->setResizable (false, false);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setVisible (true);

        mainWindow = std::move (window);
    }

    void shutdown() override { mainWindow = nullptr; }

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override { quit(); }

    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name)
            : DocumentWindow (name,
                              juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
        }

        ~MainWindow() override = default;

        void closeButtonPressed() override { JUCEApplication::getInstance()->systemRequestedQuit(); }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
    bool factoryMode = false;
};

START_JUCE_APPLICATION (VireoControlApplication)
