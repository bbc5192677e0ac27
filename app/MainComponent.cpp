#include "app/MainComponent.h"

#include "app/Dialogs.h"
#include "app/Log.h"
#include "app/ProgrammerLocator.h"

#include <TrellisBinaryData.h>

namespace
{
const juce::Colour backgroundColour{ 0xff2f2f2f };
const juce::Colour buttonOffColour{ 0xff2f2f2f };
const juce::Colour buttonOnColour{ 0xff0e85c5 };

void styleGlobalButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, buttonOffColour);
    button.setColour (juce::TextButton::buttonOnColourId, buttonOnColour);
}
} // namespace

MainComponent::MainComponent()
{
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

    // 3. The logo; an image that cannot be decoded stays invalid and is not drawn.
    logo = juce::ImageCache::getFromMemory (TrellisBinaryData::logo_png, TrellisBinaryData::logo_pngSize);

    // 4. The log: the file first, then the view, then the start-up lines.
    fileLogger = createLogFileWriter();
    file_logger = fileLogger.get();
    logging = textLog.get();
    writeStartupLines();

    // 5. The row container (rowContainer, a plain component) holds the device rows.

    // 6. Start-up device listing: list_usb_com_devices() adds a row for every
    //    loudspeaker already connected and logs the listing.

    // 7. Show the container, 600 wide and 140 per row, in the viewport, which does not own it.
    rowContainer.setSize (600, 0);
    viewportMain->setViewedComponent (&rowContainer, false);
    viewportMain->setVisible (true);

    // 8. Register with usbScanThread and start it; arrivals and removals flow from here on.

    // 9. The firmware update needs the programmer; say so now if it is missing.
    checkProgrammer();

    // 10. Provisional size; the application sets the final one.
    setSize (600, 800);
}

MainComponent::~MainComponent()
{
    // 1. Stop usbScanThread and wait for it before anything else goes away.

    // 2. Nothing logs after this.
    file_logger = nullptr;
    fileLogger = nullptr;

    // 3. The children; the log view is unhooked from the log first.
    logging = nullptr;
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

    // 5. The members follow: logo, rowContainer, then the rows (which close their
    //    serial links) and lookAndFeel last.
}

void MainComponent::setFactoryMode (bool factoryMode)
{
    textLog->setVisible (factoryMode);
    groupFactoryOnly->setVisible (factoryMode);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (juce::Colours::black);

    if (logo.isValid())
        g.drawImageWithin (logo, getWidth() / 2 - 128, -20, 256, 144, juce::RectanglePlacement::centred, false);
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
    textButtonMuteAll->setBounds (viewportMain->getX() + viewportMain->getWidth() - 147,
                                  textButtonFootswitch->getY(),
                                  135,
                                  50);

    rowContainer.setSize (viewportMain->getWidth() - 24, rowContainer.getHeight());
    // Each row then spans x 0 at the larger of 600 and the container width, 140 high.
}

void MainComponent::buttonClicked (juce::Button*)
{
    // "Mute All", "Vivorud Mode" and "Measurement Mode" act on the device rows,
    // which arrive with the device list.
}

void MainComponent::checkProgrammer()
{
    if (! ProgrammerLocator::forThisProcess().findProgrammer().has_value())
        Dialogs::get().showMessageAsync (Dialogs::Icon::warning, "avrdude", "Avrdude not present.");
}
