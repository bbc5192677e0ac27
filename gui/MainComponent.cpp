/*
 * The main window. It builds the controls, sends the log to a file and a text view, and starts the
 * loudspeaker list, whose callbacks add and remove DeviceComponent rows in a scrolling container.
 * Rows report link, profile, mute and retry changes, which are passed to the list by port name.
 * The global buttons switch mute, Vivorud and measurement modes for every loudspeaker, and a
 * firmware update runs behind a progress dialog. The destructor stops the list before it takes
 * down logging, the children and the look and feel.
 */
#include "gui/MainComponent.h"

#include "base/Log.h"
#include "base/ProgrammerLocator.h"
#include "device/LoudspeakerOperations.h"
#include "gui/Dialogs.h"
#include "gui/FirmwareProgressComponent.h"
#include "gui/LogView.h"
#include "gui/MeasurementModeTask.h"

#include <TrellisBinaryData.h>

#include <iostream>
#include <utility>

namespace
{

// Row i sits at y = i * rowHeight, so the container is rows.size() * rowHeight tall; three rows
// give 420.
constexpr int rowHeight = 140;
// Rows are never narrower than this, however narrow the container gets (see rowWidth).
constexpr int minimumRowWidth = 600;

// Shown in the viewport's place only while there are no rows.
constexpr const char* noLoudspeakerText =
    "No loudspeaker found.\n"
    "Plug a Calix 2 in by USB: its row appears here by itself.\n"
    "\"trellis-cli doctor\" checks whether you may open its port.\n"
    "To try Trellis without one: trellis-speaker-sim --dir /tmp/speakers --count 2 &\n"
    "then TRELLIS_SERIAL_DIR=/tmp/speakers trellis";

// Background colour when off and accent when toggled on, so each global mode shows whether it is
// active.
void styleGlobalButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, VireoAudio_LookAndFeel::background());
    button.setColour (juce::TextButton::buttonOnColourId, VireoAudio_LookAndFeel::accent());
}
} // namespace

MainComponent::MainComponent()
{
    // 1. Look and feel, here and as the default of every window the program opens.
    setLookAndFeel (&lookAndFeel);
    // The desktop default also reaches dialogs opened through Dialogs; the destructor resets it
    // only if it still points here.
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    // 2. Children, bottom of the z-order first.
    groupFactoryOnly = std::make_unique<juce::GroupComponent> ("groupFactoryOnly", "Factory Only");
    addAndMakeVisible (groupFactoryOnly.get());
    groupFactoryOnly->setTextLabelPosition (juce::Justification::centredLeft);
    // The group takes no clicks itself, so the log area it frames stays usable, while its own
    // children may still take them.
    groupFactoryOnly->setInterceptsMouseClicks (false, true);

    labelTitle = std::make_unique<juce::Label> ("labelTitle", "Trellis");
    addAndMakeVisible (labelTitle.get());
    labelTitle->setFont (juce::Font ("Arial", 25.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    labelTitle->setJustificationType (juce::Justification::centred);
    labelTitle->setEditable (false, false, false);
    labelTitle->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    labelTitle->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    textLog = std::make_unique<juce::TextEditor> ("textLog");
    addAndMakeVisible (textLog.get());
    textLog->setMultiLine (true, true);
    textLog->setReturnKeyStartsNewLine (true);
    textLog->setReadOnly (true);
    textLog->setScrollbarsShown (true);
    textLog->setCaretVisible (false);
    textLog->setPopupMenuEnabled (false);
    textLog->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    textLog->setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    textLog->setText (juce::String());

    textButtonMeasure = std::make_unique<juce::TextButton> ("textButtonMeasure");
    addAndMakeVisible (textButtonMeasure.get());
    textButtonMeasure->setButtonText ("Measurement Mode");
    textButtonMeasure->addListener (this);
    styleGlobalButton (*textButtonMeasure);

    textButtonFootswitch = std::make_unique<juce::TextButton> ("textButtonFootswitch");
    addAndMakeVisible (textButtonFootswitch.get());
    textButtonFootswitch->setButtonText ("Vivorud Mode");
    textButtonFootswitch->addListener (this);
    styleGlobalButton (*textButtonFootswitch);

    viewportMain = std::make_unique<juce::Viewport> ("viewportMain");
    addAndMakeVisible (viewportMain.get());

    textButtonMuteAll = std::make_unique<juce::TextButton> ("textButtonMuteAll");
    addAndMakeVisible (textButtonMuteAll.get());
    textButtonMuteAll->setButtonText ("Mute All");
    textButtonMuteAll->setTooltip ("Mute all loudspeakers");
    textButtonMuteAll->addListener (this);
    styleGlobalButton (*textButtonMuteAll);

    labelNoLoudspeaker.setName ("labelNoLoudspeaker");
    labelNoLoudspeaker.setText (noLoudspeakerText, juce::dontSendNotification);
    labelNoLoudspeaker.setJustificationType (juce::Justification::centred);
    labelNoLoudspeaker.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    labelNoLoudspeaker.setInterceptsMouseClicks (false, false);
    // Added hidden; updateNoLoudspeakerText decides whether it shows.
    addChildComponent (labelNoLoudspeaker);

    textButtonSetup.setName ("textButtonSetup");
    textButtonSetup.setButtonText ("Setup");
    textButtonSetup.setTooltip ("Save, restore and look back on the loudspeakers' setup");
    textButtonSetup.addListener (this);
    styleGlobalButton (textButtonSetup);
    addAndMakeVisible (textButtonSetup);

    // 3. The logo; an image that cannot be decoded stays invalid and is not drawn.
    logo = logoImage (logoScale);

    // 4. The log: the file first, then the view, then the start-up lines.
    fileLogger = createLogFileWriter();
    // The handler is set before the writer, so a failure while writing later still reaches a
    // dialog.
    setLogFileProblemHandler (&MainComponent::showLogFileProblem);
    setLogFileWriter (fileLogger.get());
    // The view comes after the file writer, so the start-up lines go to both.
    logView = std::make_unique<LogView> (*textLog);
    writeStartupLines();
    // Reports a problem from creating the writer, once a view exists to show it.
    reportLogFileProblem();

    // 5. The row container (rowContainer, a plain component) holds the device rows.
    rowContainer.setName ("rowContainer");

    // 6. Start-up device listing: a row for every loudspeaker already
    //    connected; from here on arrivals and removals come from the scan thread.
    loudspeakers.start();

    // 7. Show the container, 600 wide and 140 per row, in the viewport, which does not own it.
    rowContainer.setSize (minimumRowWidth, rows.size() * rowHeight);
    // After the size is set, because rowWidth() reads the container's width.
    layOutRows();
    // false: the viewport must not delete rowContainer, which is a member of this component.
    viewportMain->setViewedComponent (&rowContainer, false);
    viewportMain->setVisible (true);
    // Shows the hint if the start-up listing found no loudspeaker.
    updateNoLoudspeakerText();

    // 8. The firmware update needs the programmer; say so now if it is missing.
    checkProgrammer();

    // 9. Provisional size; the application sets the final one.
    setSize (600, 800);
}

MainComponent::~MainComponent()
{
    // 1. The scan thread and every session stop (they all end at once: the
    //    rows wait for them when they go); the list calls no row from here on.
    loudspeakers.shutDown();

    // 2. Nothing logs after this.
    setLogFileWriter (nullptr);
    setLogFileProblemHandler (nullptr);
    // Freed only after it is detached, so nothing writes into a deleted writer.
    fileLogger = nullptr;

    // 3. The children; the log view is unhooked from the log first.
    logView = nullptr;
    groupFactoryOnly = nullptr;
    labelTitle = nullptr;
    textLog = nullptr;
    textButtonMeasure = nullptr;
    textButtonFootswitch = nullptr;
    viewportMain = nullptr;
    textButtonMuteAll = nullptr;

    // 4. Windows opened later must not use the look and feel that is about to go.
    setLookAndFeel (nullptr);
    // Another component may have installed its own default since; only ours is cleared.
    if (&juce::Desktop::getInstance().getDefaultLookAndFeel() == &lookAndFeel)
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);

    // 5. The members follow: logo, the list, rowContainer, then the rows
    //    (whose sessions close their ports) and lookAndFeel last.
}

void MainComponent::setFactoryMode (bool factoryMode)
{
    textLog->setVisible (factoryMode);
    groupFactoryOnly->setVisible (factoryMode);
}

namespace
{
// The logo's box in logical pixels; logoImage scales it to physical pixels.
const juce::Rectangle<int> logoArea (256, 144);
} // namespace

// The file's image is 500 x 281; only a copy at the drawn size is kept.
juce::Image MainComponent::logoImage (float scale)
{
    const auto full = juce::ImageFileFormat::loadFrom (TrellisBinaryData::logo_png, TrellisBinaryData::logo_pngSize);
    if (! full.isValid())
        return {};

    // The centred placement keeps the aspect ratio. At scale 1, 500 x 281 fitted into 256 x 144
    // takes the smaller ratio, 0.512, giving 256 x 143.9, which rounds to 256 x 144. At scale 2
    // the result is 512 x 288.
    const auto fitted = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                            .appliedTo (full.getBounds().toFloat(), logoArea.toFloat() * scale);
    return full.rescaled (juce::roundToInt (fitted.getWidth()), juce::roundToInt (fitted.getHeight()), juce::Graphics::highResamplingQuality);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (VireoAudio_LookAndFeel::background());
    g.setColour (juce::Colours::black);

    // When the display's pixel scale changes, the logo is rescaled from the file so it stays
    // sharp.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Skipped for an invalid logo, so an image that cannot be decoded is not reloaded on every
    // paint.
    if (logo.isValid() && ! juce::approximatelyEqual (scale, logoScale))
    {
        logoScale = scale;
        logo = logoImage (scale);
    }

    if (logo.isValid())
        g.drawImageWithin (logo, getWidth() / 2 - logoArea.getWidth() / 2, -20, logoArea.getWidth(), logoArea.getHeight(), juce::RectanglePlacement::centred, false);
}

void MainComponent::resized()
{
    const auto w = getWidth();
    const auto titleWidth = proportionOfWidth (0.7988f);

    groupFactoryOnly->setBounds (10, 664, w - 20, 226);
    labelTitle->setBounds (w / 2 - titleWidth / 2 + 2, 110, titleWidth, 40);
    textLog->setBounds (20, 684, w - 40, 196);
    textButtonFootswitch->setBounds (22, 602, 135, 50);
    textButtonMeasure->setBounds (169, 602, 135, 50);
    viewportMain->setBounds (12, 160, w - 24, 430);
    labelNoLoudspeaker.setBounds (viewportMain->getBounds().reduced (24));
    // Right-aligned in the viewport, 12 in from its right edge (147 = 135 wide + 12), on the same
    // line as the mode buttons.
    textButtonMuteAll->setBounds (viewportMain->getX() + viewportMain->getWidth() - 147,
                                  textButtonFootswitch->getY(),
                                  135,
                                  50);
    // In the header's free top right corner, beside the logo.
    textButtonSetup.setBounds (viewportMain->getRight() - 100, 12, 100, 30);

    // The container is kept 24 narrower than the viewport, but rows still get at least 600: a
    // 600-wide window gives a 576 viewport and a 552 container, yet 600-wide rows.
    rowContainer.setSize (viewportMain->getWidth() - 24, rowContainer.getHeight());

    for (auto* row : rows)
        row->setBounds (0, row->getY(), rowWidth(), rowHeight);
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    // Read before any change: the code sets the toggle state itself without notification, so on is
    // the state being switched to.
    const bool on = ! button->getToggleState();
    if (button == &textButtonSetup)
    {
        setupMenu.show (textButtonSetup);
    }
    else if (button == textButtonMuteAll.get())
    {
        textButtonMuteAll->setToggleState (on, juce::dontSendNotification);
        // Both here and below, the button's state is set first and the list then applies the mode
        // to every loudspeaker.
        loudspeakers.setAllMuted (on);
    }
    else if (button == textButtonFootswitch.get())
    {
        textButtonFootswitch->setToggleState (on, juce::dontSendNotification);
        loudspeakers.setVivorudMode (on);
    }
    else if (button == textButtonMeasure.get())
    {
        textButtonMeasure->setToggleState (on, juce::dontSendNotification);
        // Each loudspeaker behind its modal progress window.
        loudspeakers.setMeasurementMode (on, [] (std::shared_ptr<LoudspeakerSession> session)
                                         { MeasurementModeTask::switchToMeasurementMode (std::move (session)); });
    }
}

void MainComponent::deviceFirmwareUpdate (DeviceComponent* row)
{
    auto content = std::make_unique<FirmwareProgressComponent> ("Programming Firmware...");
    // Taken before ownership of the content passes to the dialog options, so the progress callback
    // can still reach it.
    auto progress = content->getProgressSink();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content.release());
    options.dialogTitle = "Programming Firmware...";
    options.dialogBackgroundColour = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    options.componentToCentreAround = this;
    // Escape must not close the window while the programmer is running.
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;

    // The SafePointer becomes null once the window is deleted, so the completion callback can
    // check that it still exists.
    const juce::Component::SafePointer<juce::DialogWindow> dialog (Dialogs::get().launchDialogAsync (options));

    // First callback: progress values passed to the dialog's sink. Second: run when the update
    // ends.
    row->update_firmware ([progress] (double value)
                          { progress->store (value); },
                          [dialog, safeThis = juce::Component::SafePointer<MainComponent> (this)]
                          {
                              // Ending the modal state closes the window and deletes it.
                              if (dialog != nullptr)
                                  dialog->exitModalState (1234);
                              // The main component may be gone by the time the update ends, so it
                              // is checked before its list is called.
                              if (safeThis != nullptr)
                                  safeThis->loudspeakers.replayReportsSetAside();
                          });
}

//==============================================================================
void MainComponent::deviceConnected (juce::String devicePath)
{
    loudspeakers.deviceConnected (devicePath);
}

void MainComponent::deviceRemoved (juce::String devicePath)
{
    loudspeakers.deviceRemoved (devicePath);
}

LoudspeakerList::Member& MainComponent::loudspeakerAdded (const juce::String& port, std::shared_ptr<LoudspeakerSession> session)
{
    // rows owns the new row; the list gets it back as its Member.
    auto* row = rows.add (std::make_unique<DeviceComponent> (port));
    row->setSession (std::move (session));
    row->addListener (this);
    rowContainer.addAndMakeVisible (row);
    // The container grows to fit the new row before the rows are laid out again.
    rowContainer.setSize (rowContainer.getWidth(), rows.size() * rowHeight);
    layOutRows();
    updateNoLoudspeakerText();
    return *row;
}

void MainComponent::loudspeakerRemoved (const juce::String& port, bool firstConnectionFailed)
{
    // findRow returns nullptr when no row has that port.
    rows.removeObject (findRow (port));
    // The container keeps the height of an unplugged row until the next arrival.
    if (firstConnectionFailed)
        rowContainer.setSize (rowContainer.getWidth(), rows.size() * rowHeight);
    layOutRows();
    updateNoLoudspeakerText();
}

void MainComponent::updateNoLoudspeakerText()
{
    labelNoLoudspeaker.setVisible (rows.isEmpty());
}

//==============================================================================
void MainComponent::deviceLinkStatusChanged (DeviceComponent* row)
{
    // The row's state is forwarded to the list, keyed by its port name.
    loudspeakers.setLinked (row->getPortName(), row->isLinked());
}

void MainComponent::deviceProfileChanged (DeviceComponent* row)
{
    loudspeakers.slotTaken (row->getPortName());
}

void MainComponent::deviceMuteChanged (DeviceComponent* row)
{
    loudspeakers.muteTaken (row->getPortName());
}

void MainComponent::deviceRetryRequested (DeviceComponent* row)
{
    loudspeakers.retry (row->getPortName());
}

juce::Array<DeviceComponent*> MainComponent::getLinkGroup() const
{
    juce::Array<DeviceComponent*> linked;
    // Each linked member's path is mapped back to its row by port name.
    for (const auto& path : loudspeakers.getLinkGroup().getMembers())
        linked.add (findRow (path));
    return linked;
}

void MainComponent::layOutRows()
{
    // Placed by index, so removing a row moves the ones below it up and closes the gap.
    for (int i = 0; i < rows.size(); ++i)
        rows.getUnchecked (i)->setBounds (0, i * rowHeight, rowWidth(), rowHeight);
}

DeviceComponent* MainComponent::findRow (const juce::String& devicePath) const
{
    for (auto* row : rows)
        if (row->getPortName() == devicePath)
            return row;
    return nullptr;
}

int MainComponent::rowWidth() const
{
    // For example, a 552-wide container gives 600.
    return juce::jmax (minimumRowWidth, rowContainer.getWidth());
}

void MainComponent::reportLogFileProblem()
{
    // An empty string means the log file is working.
    const auto problem = describeLogFileProblem();
    if (problem.isNotEmpty())
        showLogFileProblem (problem);
}

void MainComponent::showLogFileProblem (const juce::String& problem)
{
    // Also written to stderr, since the dialog only appears once the message loop runs.
    std::cerr << problem.toStdString() << std::endl;
    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, "Log file", problem);
}

void MainComponent::checkProgrammer()
{
    // No message when a programmer is found.
    if (ProgrammerLocator::forThisProcess().findProgrammer().has_value())
        return;

    const juce::String install (ProgrammerLocator::installCommand);
    printToLog ("Avrdude not present: firmware updates need it. Install it with: " + install + "\n");
    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, "avrdude", "Avrdude not present.\n\nFirmware updates need it. Install it with:\n" + install);
}
