#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "base/Log.h"
#include "gui/MainComponent.h"
#include "app/QuitSignalWatcher.h"
#include "base/UserInstanceLock.h"
#include "gui/UserSettings.h"
#include "gui/WindowPlacement.h"
#include "app/XEventQueuePump.h"

#include <TrellisVersion.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// Taken in main() before JUCE starts; held until the process ends.
std::unique_ptr<UserInstanceLock> instanceLock;
} // namespace

class VireoControlApplication : public juce::JUCEApplication
{
public:
    VireoControlApplication() = default;
    ~VireoControlApplication() override = default;

    const juce::String getApplicationName() override { return "Vireo Audio Trellis"; }
    const juce::String getApplicationVersion() override { return TrellisVersion::text; }
    // One copy per user is ensured by the lock taken in main(), not by JUCE's machine-wide lock.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        factoryMode = commandLine.contains ("-f");

        // First, so that a signal during start-up also ends in shutdown(); it is
        // handled once the event loop runs.
        quitSignals = std::make_unique<QuitSignalWatcher> ([this] (int signalNumber)
                                                           {
            printToLog ("Quitting on " + signalName (signalNumber) + ".\n");
            systemRequestedQuit(); });

        auto window = std::make_unique<MainWindow> (getApplicationName());
        auto content = std::make_unique<MainComponent>();
        content->setFactoryMode (factoryMode);
        content->setSize (750, factoryMode ? 900 : 700);

        // The log is open now, so the settings may report a file they could not read.
        settings = std::make_unique<UserSettings>();
        logInstanceLockProblem();

        window->setContentOwned (content.release(), true);
        window->setName (getApplicationName() + " " + getApplicationVersion());
        window->setResizable (false, false);
        placeWindow (*window);
        window->setVisible (true);

        mainWindow = std::move (window);
        xEventQueuePump = std::make_unique<XEventQueuePump> (*mainWindow);
        listenForLaterStarts();
    }

    void shutdown() override
    {
        quitSignals = nullptr;

        if (instanceLock != nullptr)
            instanceLock->stopListening();

        if (mainWindow != nullptr && settings != nullptr)
        {
            const auto position = mainWindow->getScreenPosition();
            settings->setWindowPosition ({ position.x, position.y });
        }

        xEventQueuePump = nullptr;
        mainWindow = nullptr;
        settings = nullptr;
    }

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
    void placeWindow (MainWindow& window)
    {
        std::optional<juce::Point<int>> remembered;
        if (const auto saved = settings->getWindowPosition())
            remembered = juce::Point<int> (saved->x, saved->y);

        const auto screens = juce::Desktop::getInstance().getDisplays().getRectangleList (true);
        const auto size = juce::Point<int> (window.getWidth(), window.getHeight());

        if (const auto position = WindowPlacement::restorablePosition (remembered, size, screens))
            window.setTopLeftPosition (*position);
        else
            window.centreWithSize (window.getWidth(), window.getHeight());
    }

    static juce::String signalName (int signalNumber)
    {
        return signalNumber == SIGTERM ? "SIGTERM" : signalNumber == SIGINT ? "SIGINT"
                                                                            : "signal " + juce::String (signalNumber);
    }

    void logInstanceLockProblem()
    {
        if (instanceLock != nullptr && instanceLock->getProblem().isNotEmpty())
            printToLog ("Single-instance lock: " + instanceLock->getProblem() + "\n");
    }

    // A later start of the same user hands its command line over and ends;
    // this window comes to the front instead.
    void listenForLaterStarts()
    {
        if (instanceLock == nullptr)
            return;

        juce::Component::SafePointer<MainWindow> window (mainWindow.get());

        // Called on the "instance listener" thread.
        instanceLock->startListening ([window] (const juce::String&)
                                      { juce::MessageManager::callAsync ([window]
                                                                         {
                if (window == nullptr)
                    return;
                window->setMinimised (false);
                window->toFront (true);
                printToLog ("Another start of Trellis brought this window to the front.\n"); }); });
    }

    std::unique_ptr<MainWindow> mainWindow;
    // Without it, a close request read by a repaint's round trip waits for the next mouse move.
    std::unique_ptr<XEventQueuePump> xEventQueuePump;
    std::unique_ptr<UserSettings> settings;
    std::unique_ptr<QuitSignalWatcher> quitSignals;
    bool factoryMode = false;
};

JUCE_CREATE_APPLICATION_DEFINE (VireoControlApplication)

namespace
{
juce::String quoteCommandLine (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String (argv[i]).quoted());
    return arguments.joinIntoString (" ");
}
} // namespace

// Looks at the command line and the user's instance lock before JUCE starts,
// so that --help, --version and a later start need no display; then checks
// that there is a display before JUCE needs one.
int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const CommandLine commandLine (arguments);
    const juce::String programName = "trellis";
    if (const auto status = commandLine.printAndGetExitStatus (programName, "Vireo Audio Trellis " + juce::String (TrellisVersion::text)))
        return *status;

    instanceLock = std::make_unique<UserInstanceLock>();
    switch (instanceLock->acquire())
    {
        case UserInstanceLock::Outcome::acquired:
            break;
        case UserInstanceLock::Outcome::heldElsewhere:
            if (instanceLock->notifyRunningInstance (quoteCommandLine (argc, argv)))
                std::cout << "Trellis is already running; its window was brought to the front\n";
            else
                std::cerr << programName << ": already running for this user, but it did not answer\n";
            return 0;
        case UserInstanceLock::Outcome::unavailable:
            std::cerr << programName << ": starting without the single-instance lock: "
                      << instanceLock->getProblem() << "\n";
            break;
    }

    if (const auto display = DisplayCheck::unopenableDisplay())
    {
        std::cerr << programName << ": cannot open display " << *display << "\n";
        instanceLock = nullptr;
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const auto status = juce::JUCEApplicationBase::main (argc, (const char**) argv);
    instanceLock = nullptr;
    return status;
}
