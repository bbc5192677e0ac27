/*
 * Builds the content of a dialog for picking a sound profile and one of its channels. The profile
 * box's item ids are 1-based positions in the `profiles` list that the creator sets. Choosing a
 * profile refills the channel box from that profile's first configuration. Each box change ends in
 * showChannel, which updates the response plot and the sections line, so both follow the two
 * boxes. OK writes the two selected ids and the profile's text through the pointers given to the
 * constructor and ends the enclosing dialog with 1; Cancel ends it with 0 and writes nothing.
 */
#include "gui/SoundProfileComponent.h"

#include "gui/VireoAudio_LookAndFeel.h"
#include "device/UploadLine.h"

namespace
{
// Shared styling of the two row captions.
void setUpLabel (juce::Label& label)
{
    label.setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false, false);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}

// Usual colour of the sections line; the second colour marks a channel that has more sections than
// the loudspeaker takes, or one that cannot be uploaded at all.
const juce::Colour sectionsTextColour (0xffa9a9a9);
const juce::Colour sectionLimitColour (0xffe8a33d);

// Wording of the sections line by count: zero and one have their own phrases. A count above
// UploadLine::maxSections also says how many will be sent, naming both numbers.
juce::String sectionCountText (int sections)
{
    if (sections == 0)
        return TRANS ("No biquad sections");
    if (sections == 1)
        return TRANS ("1 biquad section");
    if (sections <= UploadLine::maxSections)
        return juce::String (sections) + " " + TRANS ("biquad sections");

    return juce::String (sections) + " " + TRANS ("biquad sections: only the first") + " "
        + juce::String (UploadLine::maxSections) + " " + TRANS ("will be sent to the loudspeaker.");
}
} // namespace

SoundProfileComponent::SoundProfileComponent (int* profileId, int* channelId, juce::String* profileName)
{
    // The children take their colours from this component's own look-and-feel member, which the
    // destructor detaches again before the member goes away.
    setLookAndFeel (&lookAndFeel);

    labelProfileName = std::make_unique<juce::Label> ("labelProfileName", "Profile:");
    addAndMakeVisible (labelProfileName.get());
    setUpLabel (*labelProfileName);
    // The profile caption does not depend on the component's size, so it is placed once here;
    // everything else is placed in resized.
    labelProfileName->setBounds (12, 12, 100, 24);

    labelChannel = std::make_unique<juce::Label> ("labelChannel", "Channel:\n");
    addAndMakeVisible (labelChannel.get());
    setUpLabel (*labelChannel);

    comboBoxProfileName = std::make_unique<juce::ComboBox> ("comboBoxProfileName");
    comboBoxChannel = std::make_unique<juce::ComboBox> ("comboBoxChannel");
    // Both boxes report to comboBoxChanged; an empty selection shows no text.
    for (auto* box : { comboBoxProfileName.get(), comboBoxChannel.get() })
    {
        addAndMakeVisible (box);
        box->setEditableText (false);
        box->setJustificationType (juce::Justification::centredLeft);
        box->setTextWhenNothingSelected ({});
        box->setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
        box->addListener (this);
    }

    labelSections = std::make_unique<juce::Label> ("labelSections", juce::String());
    addAndMakeVisible (labelSections.get());
    labelSections->setFont (juce::Font (13.0f));
    labelSections->setJustificationType (juce::Justification::centredLeft);
    labelSections->setColour (juce::Label::textColourId, sectionsTextColour);

    frequencyResponsePlot = std::make_unique<FrequencyResponsePlot>();
    addAndMakeVisible (frequencyResponsePlot.get());
    // The plot draws the selected channel's curve in the look-and-feel's accent colour.
    frequencyResponsePlot->setColour (FrequencyResponsePlot::selectedCurveColourId, lookAndFeel.accentColour);

    textButtonOk = std::make_unique<juce::TextButton> ("textButtonOk");
    addAndMakeVisible (textButtonOk.get());
    textButtonOk->setButtonText (TRANS ("OK"));
    textButtonOk->addListener (this);

    textButtonCancel = std::make_unique<juce::TextButton> ("textButtonCancel");
    addAndMakeVisible (textButtonCancel.get());
    textButtonCancel->setButtonText (TRANS ("Cancel"));
    textButtonCancel->addListener (this);

    setSize (600, 400);

    // The pointers are kept, not read: they are written only on OK and must stay valid until then.
    profileIdOut = profileId;
    channelIdOut = channelId;
    profileNameOut = profileName;
}

SoundProfileComponent::~SoundProfileComponent()
{
    setLookAndFeel (nullptr);

    labelProfileName = nullptr;
    labelChannel = nullptr;
    comboBoxProfileName = nullptr;
    comboBoxChannel = nullptr;
    labelSections = nullptr;
    frequencyResponsePlot = nullptr;
    textButtonOk = nullptr;
    textButtonCancel = nullptr;
}

void SoundProfileComponent::paint (juce::Graphics& g)
{
    g.fillAll (VireoAudio_LookAndFeel::background());
}

void SoundProfileComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    labelChannel->setBounds (12, 48, 100, 24);
    // Boxes start after the 100-pixel captions and keep 18 pixels free on the right; at the
    // dialog's 640 width each box is 504 wide.
    comboBoxProfileName->setBounds (118, 12, w - 136, 24);
    comboBoxChannel->setBounds (118, 48, w - 136, 24);
    labelSections->setBounds (118, 76, w - 136, 20);
    // The plot fills the space between the sections line and the buttons; at 480 high it is 332
    // tall, and a very small component gives it height 0 rather than a negative one.
    frequencyResponsePlot->setBounds (12, 100, w - 24, juce::jmax (0, h - 148));
    // OK sits at the bottom right, and Cancel 162 pixels to its left.
    textButtonOk->setBounds (w - 174, h - 36, 150, 24);
    textButtonCancel->setBounds (w - 336, h - 36, 150, 24);
}

void SoundProfileComponent::comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged)
{
    // A new profile refills the channel box first, so the showChannel call that follows already
    // sees the new channels.
    if (comboBoxThatHasChanged == comboBoxProfileName.get())
        showProfile();

    showChannel();
}

void SoundProfileComponent::showProfile()
{
    // Emptied without notification, so no listener runs while selectedProfile is being replaced.
    comboBoxChannel->clear (juce::dontSendNotification);
    selectedProfile = nullptr;

    // The box's ids are positions in the list; an id past its end, or a
    // profile that no configuration names, offers no channels.
    const auto position = comboBoxProfileName->getSelectedId() - 1;
    // An unset list or no selection (id 0, position -1) leaves selectedProfile null, and the plot
    // receives that null as well.
    if (profiles != nullptr && juce::isPositiveAndBelow (position, profiles->size()))
        selectedProfile = (*profiles)[position];

    frequencyResponsePlot->setProfile (selectedProfile);

    // Without a configuration there are no channels to offer, and the channel box stays empty.
    if (selectedProfile == nullptr || selectedProfile->configurations.isEmpty())
        return;

    const auto& channels = selectedProfile->configurations.getFirst()->channels;
    // Channels without a type are skipped, but each item id stays its channel's position plus one,
    // so ids can have gaps: with types empty, "L", "R" the items get ids 2 and 3.
    for (int i = 0; i < channels.size(); ++i)
        if (channels[i]->type.isNotEmpty())
            comboBoxChannel->addItem (channels[i]->type, i + 1);

    // The selection takes effect at once; its notification comes later through comboBoxChanged and
    // runs showChannel again.
    comboBoxChannel->setSelectedId (1, juce::sendNotificationAsync);
}

// The plot and the sections line follow the channel box as it stands; its
// item ids are the channels' positions in the first configuration.
void SoundProfileComponent::showChannel()
{
    // Nothing selected gives id 0 and position -1.
    const auto position = comboBoxChannel->getSelectedId() - 1;
    frequencyResponsePlot->setSelectedChannel (position);

    const SonaworksProfile::Channel* channel = nullptr;
    // juce::OwnedArray::operator[] returns nullptr for an index out of range, so position -1 or an
    // id past the channels yields no channel and an empty line.
    if (selectedProfile != nullptr && ! selectedProfile->configurations.isEmpty())
        channel = selectedProfile->configurations.getFirst()->channels[position];

    if (channel == nullptr)
    {
        labelSections->setText ({}, juce::dontSendNotification);
        return;
    }

    // A coefficient fault outranks the count: the line names the fault in the warning colour.
    if (const auto fault = UploadLine::rangeFault (*channel))
    {
        labelSections->setText (TRANS ("Cannot be uploaded:") + " " + juce::String (*fault), juce::dontSendNotification);
        labelSections->setColour (juce::Label::textColourId, sectionLimitColour);
        return;
    }

    // A count above the limit is shown in the warning colour. Otherwise the normal colour is
    // restored, which an earlier fault or large count may have changed.
    const auto sections = channel->biquads.size();
    labelSections->setText (sectionCountText (sections), juce::dontSendNotification);
    labelSections->setColour (juce::Label::textColourId,
                              sections > UploadLine::maxSections ? sectionLimitColour : sectionsTextColour);
}

void SoundProfileComponent::buttonClicked (juce::Button* buttonThatWasClicked)
{
    // The ids are written as the boxes hold them: 1-based positions, or 0 when nothing is
    // selected; UploadTask::checkChoice checks such ids.
    if (buttonThatWasClicked == textButtonOk.get())
    {
        *profileIdOut = comboBoxProfileName->getSelectedId();
        *channelIdOut = comboBoxChannel->getSelectedId();
        *profileNameOut = comboBoxProfileName->getText();
        closeDialog (1);
    }
    else if (buttonThatWasClicked == textButtonCancel.get())
    {
        closeDialog (0);
    }
}

void SoundProfileComponent::closeDialog (int result)
{
    // Outside a DialogWindow, for example when the component is shown on its own, a click still
    // writes its results but closes nothing.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (result);
}

void SoundProfileComponent::setDialogOptions (juce::DialogWindow::LaunchOptions& options,
                                              std::unique_ptr<SoundProfileComponent> content,
                                              juce::Component* centreAround)
{
    // Content only grows: the constructor's 600 by 400 becomes 640 by 480, and a larger size is
    // kept. A null content is passed on as it is.
    if (content != nullptr)
        content->setSize (juce::jmax (content->getWidth(), dialogWidth), juce::jmax (content->getHeight(), dialogHeight));
    // The dialog options own the content from here.
    options.content.setOwned (content.release());
    options.dialogTitle = "Load Sound Profile";
    options.dialogBackgroundColour = VireoAudio_LookAndFeel::background();
    options.componentToCentreAround = centreAround;
    // Escape does not close the dialog.
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;
}
