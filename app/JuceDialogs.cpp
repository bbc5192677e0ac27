/*
 * Provides the program's dialogs through JUCE's native message boxes, file chooser and dialog
 * windows. Dialogs::get returns the implementation passed to install, or a static JuceDialogs when
 * none is installed; install (nullptr) restores the default. The file chooser remembers, per
 * title, the folder of the last file chosen, in the current user settings.
 */
#include "app/JuceDialogs.h"

#include "app/UserSettings.h"

namespace
{
juce::MessageBoxIconType toJuceIcon (Dialogs::Icon icon)
{
    switch (icon)
    {
        case Dialogs::Icon::info:
            return juce::MessageBoxIconType::InfoIcon;
        case Dialogs::Icon::warning:
            return juce::MessageBoxIconType::WarningIcon;
        case Dialogs::Icon::question:
            return juce::MessageBoxIconType::QuestionIcon;
    }
    // Reached only for a value outside the enum's named icons.
    return juce::MessageBoxIconType::NoIcon;
}

Dialogs* installedDialogs = nullptr;
} // namespace

Dialogs& Dialogs::get()
{
    // Created on first use and kept for the program's lifetime, whether or not a replacement is
    // installed.
    static JuceDialogs juceDialogs;
    return installedDialogs != nullptr ? *installedDialogs : juceDialogs;
}

void Dialogs::install (Dialogs* dialogs)
{
    installedDialogs = dialogs;
}

void JuceDialogs::showMessageAsync (Icon icon, const juce::String& title, const juce::String& text)
{
    // Boxes may be asked for from task threads; they are always shown on the message thread.
    juce::MessageManager::callAsync ([icon, title, text]
                                     { juce::NativeMessageBox::showMessageBoxAsync (toJuceIcon (icon), title, text); });
}

bool JuceDialogs::confirmOkCancel (const juce::String& title, const juce::String& text)
{
    return juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, text);
}

bool JuceDialogs::confirmYesNo (const juce::String& title, const juce::String& text)
{
    // showYesNoBox returns 1 for yes, so any other result counts as no.
    return juce::NativeMessageBox::showYesNoBox (juce::MessageBoxIconType::QuestionIcon, title, text) == 1;
}

std::optional<juce::File> JuceDialogs::chooseFileToOpen (const juce::String& title, const juce::String& patterns)
{
    // Each chooser opens in the folder it last showed a file from; the title tells them apart.
    auto* settings = UserSettings::getCurrent();
    // Without user settings, the chooser starts from a default File and nothing is remembered.
    const auto startFolder = settings != nullptr ? settings->getLastFolder (title) : juce::File();

    juce::FileChooser chooser (title, startFolder, patterns);

    if (! chooser.browseForFileToOpen())
        return std::nullopt;

    const auto result = chooser.getResult();
    if (settings != nullptr)
        settings->setLastFolder (title, result.getParentDirectory());
    return result;
}

int JuceDialogs::runModalDialog (juce::DialogWindow::LaunchOptions& options)
{
    return options.runModal();
}

bool JuceDialogs::runTask (juce::ThreadWithProgressWindow& task)
{
    // In JUCE, runThread returns false when the user cancels the task.
    return task.runThread();
}

juce::DialogWindow* JuceDialogs::launchDialogAsync (juce::DialogWindow::LaunchOptions& options)
{
    return options.launchAsync();
}
