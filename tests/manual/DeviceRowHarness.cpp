// Shows one device row per port given on the command line, stacked as in the
// main window's list, so rows can be tried by hand against speaker-sim:
//   build/bin/speaker-sim --dir /tmp/sim --count 2 &
//   build/bin/device-row-harness /tmp/sim/tty.usbmodemSIM1 /tmp/sim/tty.usbmodemSIM2
#include "base/Log.h"
#include "gui/DeviceComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class RowList : public juce::Component
{
public:
    explicit RowList (const juce::StringArray& ports)
    {
        for (const auto& port : ports)
        {
            auto row = std::make_unique<DeviceComponent> (port);
            row->setBounds (0, rows.size() * 140, 702, 140);
            auto* added = rows.add (row.release());
            addAndMakeVisible (added);
            // A loudspeaker whose handshake fails loses its row, as in the main window.
            added->connect (0, false, [this, safeRow = juce::Component::SafePointer<DeviceComponent> (added)] (bool show)
                            {
                                if (! show && safeRow != nullptr)
                                    rows.removeObject (safeRow.getComponent()); });
        }
        setSize (702, juce::jmax (140, rows.size() * 140));
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2f2f2f)); }

private:
    juce::OwnedArray<DeviceComponent> rows;
};

class Harness : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "device-row-harness"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> ("Device rows", juce::Colour (0xff2f2f2f), juce::DocumentWindow::closeButton);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (new RowList (getCommandLineParameterArray()), true);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setVisible (true);
        closer = std::make_unique<Closer> (*this);
        window->addKeyListener (closer.get());
    }

    void shutdown() override { window.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    // The window's close button and Escape quit.
    struct Closer : public juce::KeyListener
    {
        explicit Closer (Harness& h)
            : harness (h)
        {
        }
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            if (key != juce::KeyPress::escapeKey)
                return false;
            harness.systemRequestedQuit();
            return true;
        }
        Harness& harness;
    };

    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<Closer> closer;
};
} // namespace

START_JUCE_APPLICATION (Harness)
