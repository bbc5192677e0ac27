#pragma once

#include "gui/VireoAudio_LookAndFeel.h"
#include "gui/FrequencyResponsePlot.h"
#include "profiles/SonaworksProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the "Load Sound Profile" dialog: a box of the file's profiles,
// a box of the chosen profile's channels, a line on the channel's sections, the
// frequency response of the chosen profile with the chosen channel in bold,
// OK and Cancel. The choice goes back through three variables owned by the
// creator, written only on OK.
class SoundProfileComponent : public juce::Component,
                              public juce::ComboBox::Listener,
                              public juce::Button::Listener
{
public:
    SoundProfileComponent (int* profileId, int* channelId, juce::String* profileName);
    ~SoundProfileComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged) override;
    void buttonClicked (juce::Button* buttonThatWasClicked) override;

    // The size the dialog grows to, so that the plot has room.
    static constexpr int dialogWidth = 640;
    static constexpr int dialogHeight = 480;

    // The dialog options of the upload flow around this content (owned by the
    // dialog); content smaller than the dialog's size grows to it.
    static void setDialogOptions (juce::DialogWindow::LaunchOptions& options,
                                  std::unique_ptr<SoundProfileComponent> content,
                                  juce::Component* centreAround);

    juce::ComboBox& getProfileBox() noexcept { return *comboBoxProfileName; }
    juce::ComboBox& getChannelBox() noexcept { return *comboBoxChannel; }
    juce::Button& getOkButton() noexcept { return *textButtonOk; }
    juce::Button& getCancelButton() noexcept { return *textButtonCancel; }
    juce::Label& getSectionsLabel() noexcept { return *labelSections; }
    FrequencyResponsePlot& getResponsePlot() noexcept { return *frequencyResponsePlot; }

    // The list the profile box's item ids point into; set by the creator after reading.
    juce::OwnedArray<SonaworksProfile>* profiles = nullptr;

private:
    void showProfile();
    void showChannel();
    void closeDialog (int result);

    VireoAudio_LookAndFeel lookAndFeel;
    SonaworksProfile* selectedProfile = nullptr;
    int* profileIdOut = nullptr;
    int* channelIdOut = nullptr;
    juce::String* profileNameOut = nullptr;

    std::unique_ptr<juce::Label> labelProfileName;
    std::unique_ptr<juce::Label> labelChannel;
    std::unique_ptr<juce::ComboBox> comboBoxProfileName;
    std::unique_ptr<juce::ComboBox> comboBoxChannel;
    std::unique_ptr<juce::Label> labelSections;
    std::unique_ptr<FrequencyResponsePlot> frequencyResponsePlot;
    std::unique_ptr<juce::TextButton> textButtonOk;
    std::unique_ptr<juce::TextButton> textButtonCancel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundProfileComponent)
};
