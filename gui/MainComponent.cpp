#include "gui/MainComponent.h"

#include "base/Log.h"
#include "base/ProgrammerLocator.h"
#include "device/LoudspeakerOperations.h"
#include "gui/Dialogs.h"
#include "gui/FirmwareProgressComponent.h"
#include "gui/LogView.h"
#include "gui/MeasurementModeTask.h"
#include "serial/DeviceIdentity.h"
#include "serial/LoudspeakerPath.h"

#include <TrellisBinaryData.h>

#include <iostream>
#include <utility>

namespace
{

constexpr int rowHeight = 140;
constexpr int minimumRowWidth = 600;
// A loudspeaker reported by the scan thread gets this long to finish starting before it is opened.
constexpr int arrivalSettleDelayMs = 10000;
// Rows waiting for access to their port look again as often as the scan does.
constexpr int accessRetryPeriodMs = 3000;

constexpr const char* noLoudspeakerText =
    "No loudspeaker found.\n"
    "Plug a Calix 2 in by USB: its row appears here by itself.\n"
    "\"trellis-cli doctor\" checks whether you may open its port.\n"
    "To try Trellis without one: trellis-speaker-sim --dir /tmp/speakers --count 2 &\n"
    "then TRELLIS_SERIAL_DIR=/tmp/speakers trellis";

void styleGlobalButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, VireoAudio_LookAndFeel::background());
    button.setColour (juce::TextButton::buttonOnColourId, VireoAudio_LookAndFeel::accent());
}
} // namespace

MainComponent::MainComponent()
{
    accessRetryTimer.onTick = [this]
    { retryRowsWaitingForAccess(); };

    // 1. Look and feel, here and as the default of every window the program opens.
    setLookAndFeel (&lookAndFeel);
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    // 2. Children, bottom of the z-order first.
    groupFactoryOnly = std::make_unique<juce::GroupComponent> ("groupFactoryOnly", "Factory Only");
    addAndMakeVisible (groupFactoryOnly.get());
    groupFactoryOnly->setTextLabelPosition (juce::Justification::centredLeft);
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
    addChildComponent (labelNoLoudspeaker);

    // 3. The logo; an image that cannot be decoded stays invalid and is not drawn.
    logo = logoImage (logoScale);

    // 4. The log: the file first, then the view, then the start-up lines.
    fileLogger = createLogFileWriter();
    setLogFileProblemHandler (&MainComponent::showLogFileProblem);
    setLogFileWriter (fileLogger.get());
    logView = std::make_unique<LogView> (*textLog);
    writeStartupLines();
    reportLogFileProblem();

    // 5. The row container (rowContainer, a plain component) holds the device rows.
    rowContainer.setName ("rowContainer");

    // 6. Start-up device listing: a row for every loudspeaker already connected.
    list_usb_com_devices();

    // 7. Show the container, 600 wide and 140 per row, in the viewport, which does not own it.
    rowContainer.setSize (minimumRowWidth, rows.size() * rowHeight);
    layOutRows();
    viewportMain->setViewedComponent (&rowContainer, false);
    viewportMain->setVisible (true);
    updateNoLoudspeakerText();

    // 8. From here on arrivals and removals come from the scan thread.
    usbScanThread.addListener (this);
    usbScanThread.startThread (juce::Thread::Priority::normal);

    // 9. The firmware update needs the programmer; say so now if it is missing.
    checkProgrammer();

    // 10. Provisional size; the application sets the final one.
    setSize (600, 800);
}

MainComponent::~MainComponent()
{
    accessRetryTimer.stopTimer();

    // 1. Stop usbScanThread and wait for it before anything else goes away. Its
    //    pauses end on the exit request. Then every session is told to stop, so
    //    that they all end at once: the rows wait for them when they go.
    usbScanThread.stopThread (-1);
    usbScanThread.removeListener (this);
    for (auto* row : rows)
        row->stopSession();

    // 2. Nothing logs after this.
    setLogFileWriter (nullptr);
    setLogFileProblemHandler (nullptr);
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
    if (&juce::Desktop::getInstance().getDefaultLookAndFeel() == &lookAndFeel)
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);

    // 5. The members follow: logo, the scan thread, rowContainer, linkGroup, then
    //    the rows (whose sessions close their ports) and lookAndFeel last.
}

void MainComponent::setFactoryMode (bool factoryMode)
{
    textLog->setVisible (factoryMode);
    groupFactoryOnly->setVisible (factoryMode);
}

namespace
{
const juce::Rectangle<int> logoArea (256, 144);
} // namespace

// The file's image is 500 x 281; only a copy at the drawn size is kept.
juce::Image MainComponent::logoImage (float scale)
{
    const auto full = juce::ImageFileFormat::loadFrom (TrellisBinaryData::logo_png, TrellisBinaryData::logo_pngSize);
    if (! full.isValid())
        return {};

    const auto fitted = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                            .appliedTo (full.getBounds().toFloat(), logoArea.toFloat() * scale);
    return full.rescaled (juce::roundToInt (fitted.getWidth()), juce::roundToInt (fitted.getHeight()), juce::Graphics::highResamplingQuality);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (VireoAudio_LookAndFeel::background());
    g.setColour (juce::Colours::black);

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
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
    textButtonMuteAll->setBounds (viewportMain->getX() + viewportMain->getWidth() - 147,
                                  textButtonFootswitch->getY(),
                                  135,
                                  50);

    rowContainer.setSize (viewportMain->getWidth() - 24, rowContainer.getHeight());

    for (auto* row : rows)
        row->setBounds (0, row->getY(), rowWidth(), rowHeight);
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == textButtonMuteAll.get())
    {
        const bool mute = ! textButtonMuteAll->getToggleState();
        textButtonMuteAll->setToggleState (mute, juce::dontSendNotification);

        for (auto* row : rows)
        {
            // A row still connecting has no loudspeaker to mute yet.
            if (row->hasAccessProblem() || row->isConnecting())
                continue;

            row->textButtonMute.setToggleState (mute, juce::dontSendNotification);
            if (mute)
                row->mute_dsp();
            else
                row->unmute_dsp();
        }
    }
    else if (button == textButtonFootswitch.get())
    {
        const bool on = ! textButtonFootswitch->getToggleState();
        textButtonFootswitch->setToggleState (on, juce::dontSendNotification);

        for (auto* row : rows)
            if (row->toggleButtonLink.getToggleState() && ! row->isConnecting())
                row->zizozor_mode (on);
    }
    else if (button == textButtonMeasure.get())
    {
        const bool on = ! textButtonMeasure->getToggleState();
        textButtonMeasure->setToggleState (on, juce::dontSendNotification);

        if (on)
            switchRowsToMeasurementMode();
        else
            for (auto* row : rows)
                if (! row->hasAccessProblem() && ! row->isConnecting())
                    row->switch_profile (row->current_profile);
    }
}

void MainComponent::switchRowsToMeasurementMode()
{
    // One loudspeaker after another, each behind its modal progress window.
    // A row may go meanwhile (its loudspeaker unplugged); the session it was
    // switching stays until its window has closed.
    juce::Array<juce::Component::SafePointer<DeviceComponent>> toSwitch;
    for (auto* row : rows)
        if (! row->hasAccessProblem() && ! row->isConnecting())
            toSwitch.add (row);

    for (auto& row : toSwitch)
        if (row != nullptr)
            MeasurementModeTask::switchToMeasurementMode (row->getSession());
}

void MainComponent::deviceFirmwareUpdate (DeviceComponent* row)
{
    auto content = std::make_unique<FirmwareProgressComponent> ("Programming Firmware...");
    auto progress = content->getProgressSink();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content.release());
    options.dialogTitle = "Programming Firmware...";
    options.dialogBackgroundColour = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;

    const juce::Component::SafePointer<juce::DialogWindow> dialog (Dialogs::get().launchDialogAsync (options));

    row->update_firmware ([progress] (double value)
                          { progress->store (value); },
                          [dialog, safeThis = juce::Component::SafePointer<MainComponent> (this)]
                          {
                              // Ending the modal state closes the window and deletes it.
                              if (dialog != nullptr)
                                  dialog->exitModalState (1234);
                              if (safeThis != nullptr)
                                  safeThis->replayReportsSetAside();
                          });
}

void MainComponent::replayReportsSetAside()
{
    if (isAnyFirmwareUpdateInProgress())
        return;

    // The loudspeaker in its bootloader, and any other, may have gone, come
    // back as another device behind the same path, or arrived meanwhile.
    juce::StringArray stale;
    auto arrivals = std::exchange (arrivalsSetAside, {});
    for (auto* row : rows)
    {
        const auto identity = DeviceIdentity::of (row->device_path);
        if (identity == rowIdentities[row->device_path])
            continue;
        stale.add (row->device_path);
        if (identity.isNotEmpty())
            arrivals.addIfNotAlreadyThere (row->device_path);
    }

    for (const auto& path : stale)
        removeRow (path);

    bool added = false;
    for (const auto& path : arrivals)
    {
        if (findRow (path) == nullptr && isLoudspeakerPath (path) && DeviceIdentity::of (path).isNotEmpty())
        {
            addRow (path, arrivalSettleDelayMs);
            added = true;
        }
    }

    if (stale.isEmpty() && ! added)
        return;

    layOutRows();
    logDeviceListing();
}

//==============================================================================
void MainComponent::list_usb_com_devices()
{
    printToLog ("MainComponent::list_usb_com_devices()\n");

    // The rows appear in listing order at once and connect in parallel; the
    // listing is logged when the last of them has ended.
    for (const auto& path : listLoudspeakerPorts())
        if (findRow (path) == nullptr && addRow (path, 0) != nullptr)
            startupConnecting.add (path);

    layOutRows();
    logListingWhenStartupEnds();
}

void MainComponent::logListingWhenStartupEnds()
{
    if (startupConnecting.isEmpty() && ! startupListingLogged)
    {
        startupListingLogged = true;
        logDeviceListing();
    }
}

void MainComponent::deviceConnected (juce::String devicePath)
{
    printToLog ("deviceConnected() " + devicePath + "\n");

    // A loudspeaker in its bootloader comes and goes during programming; leave the rows alone.
    if (isAnyFirmwareUpdateInProgress())
    {
        arrivalsSetAside.addIfNotAlreadyThere (devicePath);
        return;
    }

    if (! isLoudspeakerPath (devicePath))
    {
        logDeviceListing();
        return;
    }

    // A device that replaced one under the same path: the old row goes first.
    if (findRow (devicePath) != nullptr)
        removeRow (devicePath);

    addRow (devicePath, arrivalSettleDelayMs);
    layOutRows();
}

void MainComponent::deviceRemoved (juce::String devicePath)
{
    printToLog ("deviceRemoved() " + devicePath + "\n");

    if (isAnyFirmwareUpdateInProgress())
        return;

    removeRow (devicePath);
    layOutRows();
    logDeviceListing();
}

void MainComponent::removeRow (const juce::String& devicePath)
{
    auto* row = findRow (devicePath);
    if (row == nullptr)
        return;

    if (linkGroup.contains (row))
    {
        linkGroup.removeAllInstancesOf (row);
        if (! linkGroup.isEmpty())
            linkGroup.getFirst()->set_master (true);
    }

    // An operation in flight ends with the port error; the row goes at once.
    row->stopSession();
    rows.removeObject (row);
    rowIdentities.erase (devicePath);

    startupConnecting.removeString (devicePath);
    updateNoLoudspeakerText();
    logListingWhenStartupEnds();
    updateAccessRetryTimer();
}

void MainComponent::updateNoLoudspeakerText()
{
    labelNoLoudspeaker.setVisible (rows.isEmpty());
}

//==============================================================================
void MainComponent::deviceLinkStatusChanged (DeviceComponent* row)
{
    if (row->toggleButtonLink.getToggleState())
    {
        if (! linkGroup.isEmpty())
        {
            auto* master = linkGroup.getFirst();
            row->set_master (false);

            const auto profileId = master->comboBoxProfiles.getSelectedId();
            const bool muted = master->textButtonMute.getToggleState();

            // The row switches its loudspeaker when this change reaches it.
            row->comboBoxProfiles.setSelectedId (profileId, juce::sendNotificationAsync);
            row->textButtonMute.setToggleState (muted, juce::dontSendNotification);
            if (muted)
                row->mute_dsp();
            else
                row->unmute_dsp();

            setFollowerControlsEnabled (*row, false);
        }
        else
        {
            row->set_master (true);
        }

        linkGroup.add (row);
    }
    else
    {
        row->set_master (false);
        setFollowerControlsEnabled (*row, true);
        linkGroup.removeAllInstancesOf (row);

        if (! linkGroup.isEmpty())
            linkGroup.getFirst()->set_master (true);
    }
}

void MainComponent::deviceProfileChanged (DeviceComponent* row)
{
    if (! row->is_master || linkGroup.isEmpty())
        return;

    const auto profileId = linkGroup.getFirst()->comboBoxProfiles.getSelectedId();

    for (auto* follower : linkGroup)
    {
        if (follower->is_master)
            continue;

        follower->comboBoxProfiles.setSelectedId (profileId, juce::sendNotificationAsync);
        follower->textButtonUpload.setEnabled (follower->comboBoxProfiles.getSelectedId() != 1);
    }
}

void MainComponent::deviceMuteChanged (DeviceComponent* row)
{
    if (! row->is_master || linkGroup.isEmpty())
        return;

    const bool muted = linkGroup.getFirst()->textButtonMute.getToggleState();

    for (auto* follower : linkGroup)
    {
        if (follower->is_master)
            continue;

        follower->textButtonMute.setToggleState (muted, juce::dontSendNotification);
        if (muted)
            follower->mute_dsp();
        else
            follower->unmute_dsp();
    }
}

//==============================================================================
DeviceComponent* MainComponent::addRow (const juce::String& devicePath, int settleDelayMs)
{
    auto* row = rows.add (std::make_unique<DeviceComponent>());
    rowIdentities[devicePath] = DeviceIdentity::of (devicePath);
    row->port_name = devicePath;
    row->device_path = devicePath;
    row->addListener (this);
    rowContainer.addAndMakeVisible (row);
    rowContainer.setSize (rowContainer.getWidth(), rows.size() * rowHeight);
    updateNoLoudspeakerText();

    // connect reports its own failures. A loudspeaker that fails its handshake
    // loses its row; one whose port this user may not open, or that another
    // program holds, keeps a row that says so and tries again.
    row->connect (settleDelayMs, false, [safeThis = juce::Component::SafePointer<MainComponent> (this), devicePath] (bool show)
                  {
                      if (safeThis != nullptr)
                          safeThis->rowConnected (devicePath, show); });
    return row;
}

void MainComponent::rowConnected (const juce::String& devicePath, bool show)
{
    const bool duringStartup = startupConnecting.contains (devicePath);
    startupConnecting.removeString (devicePath);

    if (! show)
    {
        // As if the row had never been added.
        removeRow (devicePath);
        layOutRows();
        rowContainer.setSize (rowContainer.getWidth(), rows.size() * rowHeight);
    }

    updateAccessRetryTimer();

    if (duringStartup)
        logListingWhenStartupEnds();
    else
        logDeviceListing();
}

void MainComponent::deviceRetryRequested (DeviceComponent* row)
{
    // The row's button is still in its click: the attempt, which may remove the row, runs afterwards.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MainComponent> (this), path = row->device_path]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->retryRow (path, false); });
}

void MainComponent::retryRow (const juce::String& devicePath, bool quiet)
{
    auto* row = findRow (devicePath);
    if (row == nullptr || ! row->hasAccessProblem() || row->isBusy())
        return;

    if (! quiet)
    {
        printToLog ("Retrying " + devicePath + "\n");
        LoudspeakerOperations::forgetRecentWarning (devicePath);
    }

    row->connect (0, quiet, [safeThis = juce::Component::SafePointer<MainComponent> (this), devicePath] (bool show)
                  {
                      if (safeThis != nullptr)
                          safeThis->rowRetried (devicePath, show); });
}

void MainComponent::rowRetried (const juce::String& devicePath, bool show)
{
    auto* row = findRow (devicePath);
    if (row == nullptr)
        return;

    if (! show)
    {
        // Opened, but the handshake failed: such a loudspeaker gets no row, as at its arrival.
        removeRow (devicePath);
        layOutRows();
        logDeviceListing();
    }
    else if (! row->hasAccessProblem())
    {
        logDeviceListing();
    }

    updateAccessRetryTimer();
}

void MainComponent::retryRowsWaitingForAccess()
{
    if (isAnyFirmwareUpdateInProgress())
        return;

    juce::StringArray waiting;
    for (auto* row : rows)
        if (row->hasAccessProblem() && row->mayHaveRegainedAccess())
            waiting.add (row->device_path);

    for (const auto& path : waiting)
        retryRow (path, true);
}

void MainComponent::updateAccessRetryTimer()
{
    const bool anyWaiting = std::any_of (rows.begin(), rows.end(), [] (const DeviceComponent* row)
                                         { return row->hasAccessProblem(); });
    if (! anyWaiting)
        accessRetryTimer.stopTimer();
    else if (! accessRetryTimer.isTimerRunning())
        accessRetryTimer.startTimer (accessRetryPeriodMs);
}

void MainComponent::layOutRows()
{
    for (int i = 0; i < rows.size(); ++i)
        rows.getUnchecked (i)->setBounds (0, i * rowHeight, rowWidth(), rowHeight);
}

void MainComponent::logDeviceListing()
{
    // Rows that are still connecting are not listed yet.
    printToLog ("devices:\n");
    for (auto* row : rows)
        if (! row->isConnecting())
            printToLog (row->device_path + "\n");
}

DeviceComponent* MainComponent::findRow (const juce::String& devicePath) const
{
    for (auto* row : rows)
        if (row->device_path == devicePath)
            return row;
    return nullptr;
}

bool MainComponent::isAnyFirmwareUpdateInProgress() const
{
    return std::any_of (rows.begin(), rows.end(), [] (const DeviceComponent* row)
                        { return row->firmware_update_in_progress; });
}

int MainComponent::rowWidth() const
{
    return juce::jmax (minimumRowWidth, rowContainer.getWidth());
}

void MainComponent::setFollowerControlsEnabled (DeviceComponent& row, bool enabled)
{
    row.comboBoxProfiles.setEnabled (enabled);
    row.textButtonMute.setEnabled (enabled);
    row.textButtonUpload.setEnabled (enabled);
    row.textButtonClearAllProfiles.setEnabled (enabled);
    row.textButtonFootswitch.setEnabled (enabled);
}

void MainComponent::reportLogFileProblem()
{
    const auto problem = describeLogFileProblem();
    if (problem.isNotEmpty())
        showLogFileProblem (problem);
}

void MainComponent::showLogFileProblem (const juce::String& problem)
{
    std::cerr << problem.toStdString() << std::endl;
    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, "Log file", problem);
}

void MainComponent::checkProgrammer()
{
    if (ProgrammerLocator::forThisProcess().findProgrammer().has_value())
        return;

    const juce::String install (ProgrammerLocator::installCommand);
    printToLog ("Avrdude not present: firmware updates need it. Install it with: " + install + "\n");
    Dialogs::get().showMessageAsync (Dialogs::Icon::warning, "avrdude", "Avrdude not present.\n\nFirmware updates need it. Install it with:\n" + install);
}
