#include "gui/JuceDialogs.h"

#include "gui/UserSettings.h"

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
    return juce::MessageBoxIconType::NoIcon;
}

Dialogs* installedDialogs = nullptr;

// A chooser or prompt may be opened from a dialog (the firmware update's
// progress window stands while its file is chosen): it must come up above
// that dialog, where a window manager might otherwise leave it behind, and
// take the keyboard. Set before the window is first shown.
void keepInFront (juce::Component& window)
{
    window.setAlwaysOnTop (true);
}

std::optional<juce::File> chooseWithPlatformDialog (const juce::String& title, const juce::File& startFolder, const juce::String& patterns)
{
    juce::FileChooser chooser (title, startFolder, patterns);
    if (! chooser.browseForFileToOpen())
        return std::nullopt;
    return chooser.getResult();
}

// JUCE's own browser, used when neither zenity nor kdialog is installed.
std::optional<juce::File> chooseWithOwnDialog (const juce::String& title, const juce::File& startFolder, const juce::String& patterns)
{
    const juce::WildcardFileFilter filter (patterns, {}, title);
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        startFolder,
                                        &filter,
                                        nullptr);
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::AlertWindow::backgroundColourId);
    juce::FileChooserDialogBox box (title, {}, browser, false, background);
    keepInFront (box);
    box.centreWithDefaultSize (nullptr);

    // The modal loop shows the box, brings it to the front and gives it the keyboard.
    if (box.runModalLoop() == 0)
        return std::nullopt;
    return browser.getSelectedFile (0);
}
} // namespace

Dialogs& Dialogs::get()
{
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
    return juce::NativeMessageBox::showYesNoBox (juce::MessageBoxIconType::QuestionIcon, title, text) == 1;
}

std::optional<juce::File> JuceDialogs::chooseFileToOpen (const juce::String& title, const juce::String& patterns)
{
    // Each chooser opens in the folder it last showed a file from; the title tells them apart.
    auto* settings = UserSettings::getCurrent();
    const auto startFolder = settings != nullptr ? settings->getLastFolder (title) : juce::File();

    const auto result = juce::FileChooser::isPlatformDialogAvailable() ? chooseWithPlatformDialog (title, startFolder, patterns)
                                                                       : chooseWithOwnDialog (title, startFolder, patterns);
    if (! result.has_value())
        return std::nullopt;

    if (settings != nullptr)
        settings->setLastFolder (title, result->getParentDirectory());
    return result;
}

int JuceDialogs::runModalDialog (juce::DialogWindow::LaunchOptions& options)
{
    std::unique_ptr<juce::DialogWindow> window (options.create());
    keepInFront (*window);
    return window->runModalLoop();
}

bool JuceDialogs::runTask (juce::ThreadWithProgressWindow& task)
{
    return task.runThread();
}

juce::DialogWindow* JuceDialogs::launchDialogAsync (juce::DialogWindow::LaunchOptions& options)
{
    return options.launchAsync();
}
