// The peer of the idle-window benchmark: a bare JUCE window of the application's size,
// one label and one button, built from the same JUCE modules and nothing else.
//   build/bin/trellis_bare_window_bench
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class BareContent : public juce::Component
{
public:
    // The content sets the 750 by 700 size the window takes on.
    BareContent()
    {
        label.setText ("A bare JUCE window", juce::dontSendNotification);
        addAndMakeVisible (label);
        addAndMakeVisible (button);
        setSize (750, 700);
    }

    void resized() override
    {
        label.setBounds (20, 20, 300, 30);
        button.setBounds (20, 70, 120, 30);
    }

private:
    juce::Label label;
    juce::TextButton button{ "Button" };
};

class BareWindow : public juce::DocumentWindow
{
public:
    BareWindow()
        : DocumentWindow ("Bare JUCE window",
                          juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                          DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        // With the second argument true the window sizes itself to the content, so the next line
        // centres it at that size.
        setContentOwned (new BareContent(), true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    // Closing asks the application to quit, and shutdown() then destroys the window.
    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bare JUCE window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    // True, so JUCE does not look for another running copy before starting this one.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<BareWindow>(); }
    // The window is destroyed here, before the application object goes.
    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<BareWindow> window;
};
} // namespace

START_JUCE_APPLICATION (BareWindowApplication)
