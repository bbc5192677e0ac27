/*
 * Implements the Dialogs interface with JUCE's desktop windows. Message boxes are posted to the
 * message thread. File choosers use the platform dialog where one exists, otherwise JUCE's own
 * browser, and each reopens in the last folder used under its title.
 */
#pragma once

#include "gui/Dialogs.h"

// The dialogs as JUCE shows them on the desktop.
class JuceDialogs : public Dialogs
{
public:
    void showMessageAsync (Icon icon, const juce::String& title, const juce::String& text) override;
    bool confirmOkCancel (const juce::String& title, const juce::String& text) override;
    // True only when the box returns 1, the Yes button; any other result counts as No.
    bool confirmYesNo (const juce::String& title, const juce::String& text) override;
    std::optional<juce::File> chooseFileToOpen (const juce::String& title, const juce::String& patterns) override;
    std::optional<juce::File> chooseFileToSave (const juce::String& title, const juce::String& patterns) override;
    void showMenuAsync (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> chosen) override;
    int runModalDialog (juce::DialogWindow::LaunchOptions& options) override;
    bool runTask (juce::ThreadWithProgressWindow& task) override;
    juce::DialogWindow* launchDialogAsync (juce::DialogWindow::LaunchOptions& options) override;
};
